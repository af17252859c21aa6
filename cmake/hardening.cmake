# The hardening a Debian package gets from dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all, plus stack clash protection:
# a canary in every function with a local array, checked string and memory
# calls where the compiler knows the buffer's size, format strings that
# must be literals, relocations made read-only and bound at start-up, and
# a position-independent program for address space randomisation.
#
# Control-flow marking (-fcf-protection) is left out: the C library's
# start-up objects that every program links carry no such marking, so the
# finished program would not have it anyway.
#
# Linux and other ELF systems only. The sanitizer and fuzz builds bring
# their own instrumentation and are left alone; MinGW's linker has no -z
# options, and its executables get ASLR and DEP from their PE flags.
include(CheckPIESupported)

option(RUDIDI_HARDEN "Build with the hardening flags of a Debian package (ELF systems)" ON)

if(RUDIDI_HARDEN AND NOT WIN32 AND NOT APPLE AND NOT RUDIDI_SANITIZE AND NOT RUDIDI_BUILD_FUZZ
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(
    -fstack-protector-strong
    -fstack-clash-protection
    -Wformat
    -Werror=format-security)
  # The checked calls need the optimiser's knowledge of buffer sizes; an
  # unoptimised build would only be warned that it gets none.
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  check_pie_supported(LANGUAGES CXX)
endif()
