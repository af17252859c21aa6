# Cross build for 64-bit ARM Linux (Debian arm64), run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(RUDIDI_CROSS_TRIPLE aarch64-linux-gnu)
set(RUDIDI_DEBIAN_ARCHITECTURE arm64)
set(RUDIDI_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
