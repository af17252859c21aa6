# Makes or removes the Wine prefix that one run of the Windows tests shares.
#   cmake -DACTION=create|remove -DPREFIX=<folder> -DSERVER=<wineserver>
#         -DLOADER=<wine loader> [-DTEMPORARY=<folder>] -P wine_prefix.cmake
#
# TEMPORARY, when given, is the TMPDIR of every Wine process of the run,
# which must be the same for all of them, or a client would look for the
# server in vain and start another: Debian's Wine makes the server's socket
# folder there, as wine-XXXXXX, and names it in the prefix's file
# "wineserver". Without it, TMPDIR or /tmp.
#
# Removing stops the prefix's server and its processes, and removes the
# prefix, its socket folder and the temporary folder; it fails when a
# socket folder of the prefix is left in TMPDIR or /tmp all the same.
# Making a prefix first removes what an interrupted run left.
#
# The server is started first, before any test, and kept for a while after
# its last process, so that every case finds it running: no test starts
# Wine's server or its own processes (which would then count as the test's,
# and would run under the file-size limit of the test's converter). A run
# killed before its prefix is removed leaves them for that while, then
# they end by themselves. Wine's own processes get files, not this
# script's pipes, as their output: they outlive it, and a test ends only
# when its pipes close.
if(DEFINED TEMPORARY)
  set(ENV{TMPDIR} ${TEMPORARY})
endif()
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(SERVER_LINGER_SECONDS 60)

set(temporary_folders /tmp)
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  list(PREPEND temporary_folders $ENV{TMPDIR})
  list(REMOVE_DUPLICATES temporary_folders)
endif()

# The name of the server's folder in a socket folder, from the prefix's
# device and inode: "server-<device>-<inode>", both in hexadecimal.
function(server_folder_name result)
  execute_process(COMMAND stat -c "%D %i" ${PREFIX} OUTPUT_VARIABLE identity
    RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${result} "" PARENT_SCOPE)
  if(NOT failed AND identity MATCHES "^([0-9a-f]+) ([0-9]+)$")
    math(EXPR inode "${CMAKE_MATCH_2}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" inode ${inode})
    set(${result} "server-${CMAKE_MATCH_1}-${inode}" PARENT_SCOPE)
  endif()
endfunction()

function(remove_prefix)
  if(NOT EXISTS ${PREFIX})
    if(DEFINED TEMPORARY)
      file(REMOVE_RECURSE ${TEMPORARY})
    endif()
    return()
  endif()
  server_folder_name(server_folder)
  # Stop the server and Wine's own processes first, so that nothing writes
  # into the folders any more.
  execute_process(COMMAND ${SERVER} -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${SERVER} -w OUTPUT_QUIET ERROR_QUIET)
  if(EXISTS ${PREFIX}/wineserver)
    file(READ ${PREFIX}/wineserver socket_folder)
    string(STRIP "${socket_folder}" socket_folder)
    # Only a folder of the name Wine gives it, never a path the file could
    # make up.
    if(socket_folder MATCHES "^wine-[A-Za-z0-9]+$")
      foreach(folder IN LISTS temporary_folders)
        file(REMOVE_RECURSE ${folder}/${socket_folder})
      endforeach()
    endif()
  endif()
  file(REMOVE_RECURSE ${PREFIX} ${PREFIX}.log)
  if(DEFINED TEMPORARY)
    file(REMOVE_RECURSE ${TEMPORARY})
  endif()
  # Whatever socket folder of this prefix is still there was made where
  # the prefix's file did not say.
  if(server_folder)
    set(left)
    foreach(folder IN LISTS temporary_folders)
      file(GLOB found LIST_DIRECTORIES true ${folder}/wine-*/${server_folder})
      list(APPEND left ${found})
    endforeach()
    if(left)
      file(REMOVE_RECURSE ${left})
      string(REPLACE ";" "\n  " left "${left}")
      message(FATAL_ERROR "Wine left the prefix's socket folder behind:\n  ${left}")
    endif()
  endif()
endfunction()

if(ACTION STREQUAL "create")
  # A prefix left by an interrupted run may be half made; start afresh.
  remove_prefix()
  file(MAKE_DIRECTORY ${PREFIX})
  if(DEFINED TEMPORARY)
    file(MAKE_DIRECTORY ${TEMPORARY})
  endif()
  set(log ${PREFIX}.log)
  execute_process(COMMAND ${SERVER} -p${SERVER_LINGER_SECONDS}
    INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log})
  execute_process(COMMAND ${LOADER} wineboot -i RESULT_VARIABLE booted
    INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log})
  if(NOT booted EQUAL 0 OR NOT IS_DIRECTORY ${PREFIX}/drive_c/windows/system32)
    file(READ ${log} messages)
    message(FATAL_ERROR "wineboot -i in ${PREFIX} failed (${booted}):\n${messages}")
  endif()
elseif(ACTION STREQUAL "remove")
  remove_prefix()
else()
  message(FATAL_ERROR "ACTION must be create or remove, not '${ACTION}'")
endif()
