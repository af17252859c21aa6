# Cross build for 64-bit IBM Z Linux (Debian s390x), the big-endian host of
# the tests, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(RUDIDI_CROSS_TRIPLE s390x-linux-gnu)
set(RUDIDI_DEBIAN_ARCHITECTURE s390x)
set(RUDIDI_CROSS_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
