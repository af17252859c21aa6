# The browser drivers of the page's tests (package.json's devDependencies),
# installed by npm ci from the committed lock file into NODE_DIR at
# configure, and only where those tests can run (RUDIDI_WEB_BROWSER_SKIP
# empty): the page and its zip bundle no npm package and need none of
# them. An install that matches the lock file is kept. Where npm ci fails
# (no network, the registry out of reach), configure goes on, npm's output
# is kept in NODE_DIR/npm-ci.log, and RUDIDI_WEB_BROWSER_SKIP says why the
# tests that drive a browser skip; the page, its zip and the other tests
# build and run. Takes RUDIDI_NPM, NODE_DIR and the web folder WEB_SOURCE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${WEB_SOURCE}/package.json ${WEB_SOURCE}/package-lock.json)
if(NOT RUDIDI_WEB_BROWSER_SKIP)
  set(npm_log ${NODE_DIR}/npm-ci.log)
  file(SHA256 ${WEB_SOURCE}/package-lock.json wanted_lock)
  set(installed_lock "")
  if(EXISTS ${NODE_DIR}/node_modules/.package-lock.json AND EXISTS ${NODE_DIR}/package-lock.json)
    file(SHA256 ${NODE_DIR}/package-lock.json installed_lock)
  endif()
  if(NOT installed_lock STREQUAL wanted_lock)
    message(STATUS "npm ci: the tests' browser drivers, into ${NODE_DIR}")
    file(COPY ${WEB_SOURCE}/package.json ${WEB_SOURCE}/package-lock.json DESTINATION ${NODE_DIR})
    execute_process(COMMAND ${RUDIDI_NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
      WORKING_DIRECTORY ${NODE_DIR} RESULT_VARIABLE npm_status
      OUTPUT_VARIABLE npm_output ERROR_VARIABLE npm_output)
    file(WRITE ${npm_log} "${npm_output}")
    if(NOT npm_status EQUAL 0)
      file(REMOVE_RECURSE ${NODE_DIR}/node_modules)
      # npm names the failure on its line "npm error code ..." (npm 7 and
      # later say "error", npm 6 "ERR!").
      set(npm_code "status ${npm_status}")
      if(npm_output MATCHES "npm (error|ERR!) code ([A-Za-z0-9_]+)")
        set(npm_code "${CMAKE_MATCH_2}")
      endif()
      # No semicolon: the reason is one argument of a test's command.
      set(RUDIDI_WEB_BROWSER_SKIP "npm ci could not install the tests' browser drivers from the npm registry (${npm_code}, see ${npm_log})" CACHE INTERNAL "")
      message(STATUS "npm ci failed (${npm_code}, see ${npm_log}): the page and its zip build, "
        "and the tests that drive a browser will skip")
    endif()
  endif()
endif()
