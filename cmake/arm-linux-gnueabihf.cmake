# Cross build for 32-bit ARMv7 Linux with hardware floating point (Debian
# armhf), run under qemu-user as a Cortex-A7, the core of the oldest board
# the package is for.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(RUDIDI_CROSS_TRIPLE arm-linux-gnueabihf)
set(RUDIDI_DEBIAN_ARCHITECTURE armhf)
set(RUDIDI_CROSS_EMULATOR qemu-arm -cpu cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
