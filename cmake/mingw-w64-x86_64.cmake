# Cross build for 64-bit Windows with MinGW-w64 on a Linux host. The posix
# flavour of the compilers is the one with the full C++ thread support that
# GoogleTest expects; the programs themselves use none of it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RUDIDI_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/missing_tools.cmake)
rudidi_require_program(${RUDIDI_MINGW_TRIPLE}-g++-posix g++-mingw-w64-x86-64-posix
  "The Windows build")
set(CMAKE_C_COMPILER ${RUDIDI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RUDIDI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RUDIDI_MINGW_TRIPLE}-windres)

# Headers and libraries come from the target's tree only; programs that run
# during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${RUDIDI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
