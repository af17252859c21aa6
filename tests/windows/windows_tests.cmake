# The Windows build, tested on this host: the converter and the unit tests
# are cross-built with MinGW-w64 in a build tree of their own, and run under
# Wine. The end-to-end harness stays a program of this host; it starts the
# Windows converter through the Wine loader and expects Windows' own line
# endings and error numbers.
include(ExternalProject)
# The Windows build is configured when this one builds: its compiler is
# asked for here, so that configure names it.
include(${PROJECT_SOURCE_DIR}/cmake/missing_tools.cmake)
rudidi_require_program(x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
  "RUDIDI_WINDOWS_TESTS")

find_program(RUDIDI_WINE_LOADER NAMES wine64 wine HINTS /usr/lib/wine
  DOC "Wine's loader for 64-bit Windows programs")
find_program(RUDIDI_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine
  DOC "Wine's server, stopped at the end of a test run")
if(NOT RUDIDI_WINE_LOADER OR NOT RUDIDI_WINESERVER)
  message(FATAL_ERROR "RUDIDI_WINDOWS_TESTS needs Wine: apt-get install wine64")
endif()

set(windows_build ${CMAKE_BINARY_DIR}/windows)
set(windows_converter ${windows_build}/rudidi.exe)
set(windows_unit_tests ${windows_build}/tests/rudidi_unit_tests.exe)
set(windows_converter_without_manifest ${windows_build}/tests/rudidi_without_manifest.exe)
set(windows_file_holder ${windows_build}/tests/hold_file.exe)
set(windows_console_reader ${windows_build}/tests/console_reader.exe)
set(windows_explorer_launch ${windows_build}/tests/explorer/explorer.exe)
set(windows_hidden_explorer_launch ${windows_build}/tests/hidden-explorer/explorer.exe)
set(windows_no_window_launch ${windows_build}/tests/no_window_launch.exe)

ExternalProject_Add(rudidi_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${windows_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DRUDIDI_BUILD_TESTS=ON
  INSTALL_COMMAND ""
  # Its own build decides what is out of date.
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${windows_converter} ${windows_unit_tests} ${windows_converter_without_manifest}
    ${windows_file_holder} ${windows_console_reader} ${windows_explorer_launch}
    ${windows_hidden_explorer_launch} ${windows_no_window_launch})
add_dependencies(rudidi_end_to_end_tests rudidi_windows)

# One Wine prefix for the whole test run, made fresh before the first test
# and removed after the last, with its server started before the first test
# and kept running to the last (wine_prefix.cmake): no test starts one, so
# none of Wine's own processes is a test's, and none runs under a test's
# file-size limit. Wine keeps its server's socket folder in TMPDIR, here a
# folder of the build tree, so that a run killed before the prefix is
# removed leaves nothing in /tmp.
set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
set(wine_temporary ${CMAKE_BINARY_DIR}/wine-tmp)
# A fixed locale, so that Wine's ANSI code page is the Western one whatever
# the host's, and file names reach this host's file system in UTF-8.
set(wine_environment WINEPREFIX=${wine_prefix} WINEDEBUG=-all LC_ALL=C.UTF-8
  TMPDIR=${wine_temporary})
set(wine_prefix_script ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.cmake)
foreach(action IN ITEMS create remove)
  add_test(NAME windows.wine_prefix_${action}
    COMMAND ${CMAKE_COMMAND} -DACTION=${action} -DPREFIX=${wine_prefix}
      -DTEMPORARY=${wine_temporary} -DLOADER=${RUDIDI_WINE_LOADER} -DSERVER=${RUDIDI_WINESERVER}
      -P ${wine_prefix_script})
endforeach()
set_tests_properties(windows.wine_prefix_create PROPERTIES
  FIXTURES_SETUP wine_prefix TIMEOUT ${RUDIDI_TOOL_TIMEOUT})
set_tests_properties(windows.wine_prefix_remove PROPERTIES
  FIXTURES_CLEANUP wine_prefix TIMEOUT ${RUDIDI_TOOL_TIMEOUT})

add_test(NAME windows.unit_tests COMMAND ${RUDIDI_WINE_LOADER} ${windows_unit_tests})
set_tests_properties(windows.unit_tests PROPERTIES
  ENVIRONMENT "${wine_environment}" FIXTURES_REQUIRED wine_prefix TIMEOUT 60)

add_test(NAME windows.non_ansi_path_needs_the_manifest
  COMMAND ${CMAKE_COMMAND} -DLOADER=${RUDIDI_WINE_LOADER}
    -DCONVERTER=${windows_converter_without_manifest}
    -DINPUT=${PROJECT_SOURCE_DIR}/examples/KRX.DAT
    -DFOLDER=${RUDIDI_TEST_SCRATCH}/without-manifest
    -P ${CMAKE_CURRENT_LIST_DIR}/needs_manifest.cmake)
set_tests_properties(windows.non_ansi_path_needs_the_manifest PROPERTIES
  ENVIRONMENT "${wine_environment}" FIXTURES_REQUIRED "wine_prefix;scratch"
  TIMEOUT ${RUDIDI_ROW_TIMEOUT})

# The end-to-end cases once more, with the Windows converter.
set(end_to_end_environment
  ${wine_environment}
  RUDIDI_TEST_SCRATCH=${RUDIDI_TEST_SCRATCH}
  RUDIDI_EMULATOR=${RUDIDI_WINE_LOADER}
  RUDIDI_EXECUTABLE=${windows_converter}
  RUDIDI_FILE_HOLDER=${windows_file_holder}
  RUDIDI_TARGET_SYSTEM=Windows)
rudidi_discover_variant(windows "${end_to_end_environment}" "wine_prefix;scratch")
rudidi_set_random_rows(windows_end_to_end_tests)

# rudidi.exe as a Windows user meets it: started by Explorer (a launcher
# of the tests' named explorer.exe) in a console of its own on a
# pseudo-terminal, it says how each run ended and waits for a key; started
# with CREATE_NO_WINDOW, with no parent, in cmd, with a stream redirected,
# or in the non-interactive console of start /wait it prints and ends as
# it always did.
find_program(RUDIDI_PYTHON NAMES python3 DOC "Python 3, for the console runs under Wine")
if(NOT RUDIDI_PYTHON)
  message(FATAL_ERROR "RUDIDI_WINDOWS_TESTS needs python3 for the console runs: "
    "apt-get install python3")
endif()
set(console_runs ${CMAKE_CURRENT_LIST_DIR}/console_runs.py)
execute_process(
  COMMAND ${RUDIDI_PYTHON} -c "import sys; sys.path.insert(0, sys.argv[1]); import console_runs; print(';'.join(sorted(console_runs.CASES)))" ${CMAKE_CURRENT_LIST_DIR}
  OUTPUT_VARIABLE console_cases OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE listed)
if(NOT listed EQUAL 0 OR console_cases STREQUAL "")
  message(FATAL_ERROR "cannot list the cases of ${console_runs}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${console_runs})
foreach(case ${console_cases})
  add_test(NAME windows.console.${case}
    COMMAND ${RUDIDI_PYTHON} ${console_runs} ${case}
      --wine ${RUDIDI_WINE_LOADER} --converter ${windows_converter}
      --reader ${windows_console_reader}
      --explorer ${windows_explorer_launch} --no-window ${windows_no_window_launch}
      --hidden-explorer ${windows_hidden_explorer_launch} --holder ${windows_file_holder}
      --example ${PROJECT_SOURCE_DIR}/examples/KRX.DAT
      --work ${RUDIDI_TEST_SCRATCH}/console-runs --cmake ${CMAKE_COMMAND}
      --outputs-check ${PROJECT_SOURCE_DIR}/tests/package/example_outputs.cmake)
  set_tests_properties(windows.console.${case} PROPERTIES
    ENVIRONMENT "${wine_environment}" FIXTURES_REQUIRED "wine_prefix;scratch"
    TIMEOUT ${RUDIDI_ROW_TIMEOUT})
endforeach()
