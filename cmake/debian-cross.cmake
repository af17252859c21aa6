# What the toolchain files of the Linux cross builds share: Debian's cross
# compiler for RUDIDI_CROSS_TRIPLE, headers and libraries from its tree
# /usr/<triple> only, and the programs that run during the build from this
# host. A toolchain file sets, before including this one:
#
#   CMAKE_SYSTEM_PROCESSOR       the target's processor, as uname -m names it
#   RUDIDI_CROSS_TRIPLE          the GNU triple of Debian's cross compiler
#   RUDIDI_DEBIAN_ARCHITECTURE   the Debian architecture its packages carry
#   RUDIDI_CROSS_EMULATOR        how this host runs its programs: a qemu-user
#                                command as a list, or empty where they run
#                                natively or where the build decides
#   RUDIDI_CROSS_FALLBACK_EMULATOR
#                                where the build decides: the qemu-user
#                                command for a host whose kernel does not
#                                run the target's programs itself
#                                (cmake/native_or_emulated.cmake)
#   RUDIDI_CROSS_STATIC          ON where the programs are linked statically
set(CMAKE_SYSTEM_NAME Linux)

include(${CMAKE_CURRENT_LIST_DIR}/missing_tools.cmake)
# Debian's cross compilers are g++-<triple>, with "_" as "-".
string(REPLACE "_" "-" rudidi_cross_package "g++-${RUDIDI_CROSS_TRIPLE}")
rudidi_require_program(${RUDIDI_CROSS_TRIPLE}-g++ ${rudidi_cross_package}
  "The ${CMAKE_SYSTEM_PROCESSOR} build")
set(CMAKE_CXX_COMPILER ${RUDIDI_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${RUDIDI_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(RUDIDI_CROSS_EMULATOR)
  include(${CMAKE_CURRENT_LIST_DIR}/cross_emulator.cmake)
endif()
