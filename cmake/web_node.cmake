# Which node each part of the page needs, said in one line with the node
# that RUDIDI_NODE is. The page and its zip need node 18, Debian 12's own:
# npm ci, the module's inliner, and the node:test checks of the module and
# of the zip's contents. The tests that drive a browser need the node that
# their packages (package.json's devDependencies) ask for in the lock
# file's "engines"; under an older node they skip, with
# RUDIDI_WEB_BROWSER_SKIP as their reason (empty where they can run).
set(page_node 18)
execute_process(COMMAND ${RUDIDI_NODE} --version OUTPUT_VARIABLE node_version
  RESULT_VARIABLE node_status OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^v" "" node_version "${node_version}")
if(NOT node_status EQUAL 0 OR NOT node_version MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "${RUDIDI_NODE} --version gave no version: ${node_version}")
endif()
if(node_version VERSION_LESS page_node)
  message(FATAL_ERROR "node ${node_version}: the page needs node ${page_node} or later "
    "(on Debian 12: apt-get install nodejs npm)")
endif()
file(READ ${PROJECT_SOURCE_DIR}/web/package.json package_json)
file(READ ${PROJECT_SOURCE_DIR}/web/package-lock.json lock_json)
string(JSON test_packages LENGTH "${package_json}" devDependencies)
math(EXPR last_test_package "${test_packages} - 1")
set(tests_node ${page_node})
set(tests_asking)
foreach(index RANGE ${last_test_package})
  string(JSON name MEMBER "${package_json}" devDependencies ${index})
  string(JSON range ERROR_VARIABLE no_range GET "${lock_json}" packages node_modules/${name}
    engines node)
  if(no_range)
    continue()
  endif()
  if(NOT range MATCHES "^>= *([0-9]+(\\.[0-9]+)*)$")
    message(FATAL_ERROR "The lock file's ${name} asks for node \"${range}\", "
      "which this file does not read")
  endif()
  set(asked ${CMAKE_MATCH_1})
  if(asked VERSION_GREATER page_node)
    string(JSON version GET "${lock_json}" packages node_modules/${name} version)
    list(APPEND tests_asking "${name} ${version}")
    if(asked VERSION_GREATER tests_node)
      set(tests_node ${asked})
    endif()
  endif()
endforeach()
string(REPLACE ";" ", " tests_asking "${tests_asking}")
if(node_version VERSION_LESS tests_node)
  # No semicolon: the reason is one argument of a test's command.
  string(CONCAT browser_skip "the tests' browser drivers need node ${tests_node} "
    "(${tests_asking}, see docs/web.md), and configure found node ${node_version}")
  message(STATUS "node ${node_version}: the page and its zip build; the tests that drive a "
    "browser need node ${tests_node} (${tests_asking}) and will skip")
else()
  set(browser_skip "")
  message(STATUS "node ${node_version}: the page and its zip build (they need node ${page_node}), "
    "and the tests that drive a browser run (they need node ${tests_node}: ${tests_asking})")
endif()
set(RUDIDI_WEB_BROWSER_SKIP "${browser_skip}" CACHE INTERNAL "")
