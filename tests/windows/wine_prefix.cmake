# Makes or removes the Wine prefix that one run of the Windows tests shares.
#   cmake -DACTION=create|remove -DPREFIX=<folder> -DLOADER=<wine loader>
#         -DSERVER=<wineserver> -P wine_prefix.cmake
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
if(ACTION STREQUAL "create")
  # A prefix left by an interrupted run may be half made; start afresh.
  execute_process(COMMAND ${SERVER} -k OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${LOADER} wineboot -i RESULT_VARIABLE booted
    OUTPUT_QUIET ERROR_VARIABLE boot_messages)
  if(NOT booted EQUAL 0 OR NOT EXISTS ${PREFIX}/drive_c)
    message(FATAL_ERROR "wineboot -i in ${PREFIX} failed (${booted}):\n${boot_messages}")
  endif()
elseif(ACTION STREQUAL "remove")
  # Stop the server first, so that nothing writes into the folder any more.
  execute_process(COMMAND ${SERVER} -k OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE_RECURSE ${PREFIX})
else()
  message(FATAL_ERROR "ACTION must be create or remove, not '${ACTION}'")
endif()
