# The page's folder as a developer opens it (build/web/web/page/): every
# file that index.html links to or loads is there beside it, README.txt
# among them, and so is the example its "Try the example" button names,
# the bundled examples/KRX.DAT itself.
#   cmake -DPAGE=FOLDER -DEXAMPLE=examples/KRX.DAT -P page_folder.cmake
file(READ ${PAGE}/index.html page)
string(REGEX MATCHALL "(href|src)=\"[^\"]+\"" references "${page}")
if(NOT references)
  message(FATAL_ERROR "index.html links to nothing: the check reads nothing")
endif()
set(missing)
foreach(reference IN LISTS references)
  string(REGEX REPLACE "^(href|src)=\"([^\"#?]*).*$" "\\2" name "${reference}")
  if(name MATCHES "^[a-z]+:" OR name STREQUAL "")
    continue()
  endif()
  if(NOT EXISTS ${PAGE}/${name})
    list(APPEND missing ${name})
  endif()
endforeach()
if(NOT page MATCHES "href=\"README.txt\"")
  message(FATAL_ERROR "index.html no longer links to README.txt: this check is out of date")
endif()
if(missing)
  message(FATAL_ERROR "index.html names what its folder does not hold: ${missing}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXAMPLE} ${PAGE}/examples/KRX.DAT
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${PAGE}/examples/KRX.DAT is missing or not the bundled example")
endif()
