# The example generator, run through the target's emulator where there is
# one (EMULATOR, a list, may be empty).
#   cmake [-DEMULATOR=<command>] -DGENERATOR=<program> -DEXPECTED=<file>
#         -DACTUAL=<file> -P compare_example.cmake
execute_process(COMMAND ${EMULATOR} ${GENERATOR} ${ACTUAL} RESULT_VARIABLE generated TIMEOUT 60)
if(NOT generated EQUAL 0)
  message(FATAL_ERROR "the example generator failed: ${generated}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${ACTUAL}
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} differs from what the generator makes now")
endif()
