# Runs the target's programs on this host through qemu-user: CTest and the
# test discovery run them through CMAKE_CROSSCOMPILING_EMULATOR, and the
# end-to-end harness starts the converter through it too. -L points qemu at
# the target's loader and libraries. Takes RUDIDI_CROSS_EMULATOR, the qemu
# command as a list, and RUDIDI_CROSS_TRIPLE.
list(GET RUDIDI_CROSS_EMULATOR 0 rudidi_qemu)
find_program(RUDIDI_QEMU ${rudidi_qemu} DOC "qemu-user for the target")
if(NOT RUDIDI_QEMU)
  message(FATAL_ERROR "The ${CMAKE_SYSTEM_PROCESSOR} build runs its programs under ${rudidi_qemu}: "
    "apt-get install qemu-user")
endif()
set(rudidi_qemu_options ${RUDIDI_CROSS_EMULATOR})
list(REMOVE_AT rudidi_qemu_options 0)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RUDIDI_QEMU} ${rudidi_qemu_options}
  -L /usr/${RUDIDI_CROSS_TRIPLE})
