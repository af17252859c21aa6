# Makes or removes the Wine prefix that one run of the Windows tests shares.
#   cmake -DACTION=create|remove -DPREFIX=<folder> -DSERVER=<wineserver>
#         -DLOADER=<wine loader> -P wine_prefix.cmake
#
# Removing stops the prefix's server and its processes, and removes the
# prefix and the folder for the server's socket, which Debian's Wine makes
# as wine-XXXXXX in TMPDIR (or /tmp) and names in the prefix's file
# "wineserver". Making a prefix first removes what an interrupted run left.
#
# The server is started first and kept for a while after its last process,
# so that every case finds it running: a case that starts the converter
# under a file size limit must not start a server under that limit too.
# Wine's own processes get files, not this script's pipes, as their output:
# they outlive it, and a test ends only when its pipes close.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(SERVER_LINGER_SECONDS 60)

function(remove_prefix)
  # Stop the server and Wine's own processes first, so that nothing writes
  # into the folders any more.
  if(NOT EXISTS ${PREFIX})
    return()
  endif()
  execute_process(COMMAND ${SERVER} -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${SERVER} -w OUTPUT_QUIET ERROR_QUIET)
  if(EXISTS ${PREFIX}/wineserver)
    file(READ ${PREFIX}/wineserver socket_folder)
    string(STRIP "${socket_folder}" socket_folder)
    set(temporary /tmp)
    if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
      set(temporary $ENV{TMPDIR})
    endif()
    # Only a folder of the name Wine gives it, never a path the file could
    # make up.
    if(socket_folder MATCHES "^wine-[A-Za-z0-9]+$")
      file(REMOVE_RECURSE ${temporary}/${socket_folder})
    endif()
  endif()
  file(REMOVE_RECURSE ${PREFIX} ${PREFIX}.log)
endfunction()

if(ACTION STREQUAL "create")
  # A prefix left by an interrupted run may be half made; start afresh.
  remove_prefix()
  file(MAKE_DIRECTORY ${PREFIX})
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
