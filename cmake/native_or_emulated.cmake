# Decides how this host runs the programs of a cross build whose toolchain
# leaves it open (RUDIDI_CROSS_FALLBACK_EMULATOR): natively where this
# host's kernel runs them, else under that qemu-user. An x86-64 kernel may
# have been built without 32-bit support; there a static i386 program ends
# with "Exec format error" (and execute_process, through the C library's
# fall-back to /bin/sh, sees status 2), so any status but 0 counts as "does
# not run". It must be decided before the first target exists: targets take
# CMAKE_CROSSCOMPILING_EMULATOR when they are made.
#
# A kernel that hands such programs to qemu-user by itself (binfmt_misc)
# runs the "native" probe too; the build then names qemu-user as the
# emulator, so that the end-to-end harness knows the converter's calls are
# qemu's and skips the rows qemu cannot stage.
#
# RUDIDI_CROSS_RUN forces either choice on any host: native or emulated.
set(RUDIDI_CROSS_RUN auto CACHE STRING
  "How this host runs the cross build's programs: auto (probe), native or emulated")
set_property(CACHE RUDIDI_CROSS_RUN PROPERTY STRINGS auto native emulated)
set(RUDIDI_BINFMT_MISC_DIR /proc/sys/fs/binfmt_misc CACHE PATH
  "Where the kernel lists the interpreters it starts programs through")
mark_as_advanced(RUDIDI_BINFMT_MISC_DIR)

# The enabled binfmt_misc handler whose interpreter is qemu-user for the
# fallback's processor (qemu-i386, qemu-i386-static, or Debian's
# qemu-binfmt/i386-binfmt-P), or empty.
set(rudidi_binfmt_qemu "")
string(REGEX REPLACE "^qemu-" "" rudidi_fallback_cpu "${RUDIDI_CROSS_FALLBACK_EMULATOR}")
file(GLOB rudidi_binfmt_handlers "${RUDIDI_BINFMT_MISC_DIR}/*")
foreach(handler IN LISTS rudidi_binfmt_handlers)
  get_filename_component(name "${handler}" NAME)
  if(name STREQUAL "register" OR name STREQUAL "status")
    continue()
  endif()
  file(READ "${handler}" text)
  if(text MATCHES "^enabled\n" AND text MATCHES "\ninterpreter ([^\n]*qemu[^\n]*)\n")
    set(interpreter "${CMAKE_MATCH_1}")
    get_filename_component(interpreter_name "${interpreter}" NAME)
    if(interpreter_name MATCHES "(^|[-_])${rudidi_fallback_cpu}([-_]|$)")
      set(rudidi_binfmt_qemu "${name} (${interpreter})")
      break()
    endif()
  endif()
endforeach()

set(rudidi_emulated OFF)
if(RUDIDI_CROSS_RUN STREQUAL "native")
  set(rudidi_reason "RUDIDI_CROSS_RUN=native asks for it")
  if(rudidi_binfmt_qemu)
    string(APPEND rudidi_reason
      ", though binfmt_misc hands them to ${rudidi_binfmt_qemu}: the tests take them as qemu's")
  endif()
elseif(RUDIDI_CROSS_RUN STREQUAL "emulated")
  set(rudidi_emulated ON)
  set(rudidi_reason "RUDIDI_CROSS_RUN=emulated asks for it")
elseif(NOT RUDIDI_CROSS_RUN STREQUAL "auto")
  message(FATAL_ERROR "RUDIDI_CROSS_RUN=${RUDIDI_CROSS_RUN}: give auto, native or emulated")
elseif(rudidi_binfmt_qemu)
  set(rudidi_emulated ON)
  set(rudidi_reason "this host's kernel runs them only through binfmt_misc's ${rudidi_binfmt_qemu}")
else()
  set(rudidi_probe_dir ${CMAKE_BINARY_DIR}/native-probe)
  file(WRITE ${rudidi_probe_dir}/probe.cpp "int main() { return 0; }\n")
  try_compile(rudidi_probe_built ${rudidi_probe_dir}/build
    SOURCES ${rudidi_probe_dir}/probe.cpp
    COPY_FILE ${rudidi_probe_dir}/probe
    OUTPUT_VARIABLE rudidi_probe_log)
  if(NOT rudidi_probe_built)
    message(FATAL_ERROR "The cross compiler cannot build a probe program:\n${rudidi_probe_log}")
  endif()
  execute_process(COMMAND ${rudidi_probe_dir}/probe
    RESULT_VARIABLE rudidi_probe_status
    OUTPUT_QUIET ERROR_VARIABLE rudidi_probe_error
    TIMEOUT 60)
  string(STRIP "${rudidi_probe_error}" rudidi_probe_error)
  if(rudidi_probe_status STREQUAL "0")
    set(rudidi_reason "this host's kernel ran a probe program")
  else()
    set(rudidi_emulated ON)
    set(rudidi_reason "this host's kernel did not run a probe program (status ${rudidi_probe_status}")
    if(rudidi_probe_error)
      string(APPEND rudidi_reason ": ${rudidi_probe_error}")
    endif()
    string(APPEND rudidi_reason ")")
  endif()
endif()

# The tests' converter's system: set for a run under qemu-user however it
# came about (tests/CMakeLists.txt).
set(RUDIDI_CROSS_UNDER_QEMU OFF)
if(rudidi_emulated)
  set(RUDIDI_CROSS_EMULATOR ${RUDIDI_CROSS_FALLBACK_EMULATOR})
  include(${CMAKE_CURRENT_LIST_DIR}/cross_emulator.cmake)
  set(RUDIDI_CROSS_UNDER_QEMU ON)
  message(STATUS "${CMAKE_SYSTEM_PROCESSOR} programs run under ${RUDIDI_QEMU}: ${rudidi_reason}")
else()
  if(rudidi_binfmt_qemu)
    set(RUDIDI_CROSS_UNDER_QEMU ON)
  endif()
  message(STATUS "${CMAKE_SYSTEM_PROCESSOR} programs run natively: ${rudidi_reason}")
endif()
