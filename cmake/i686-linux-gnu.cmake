# Cross build for 32-bit x86 Linux (Debian i386). Its programs are linked
# statically and run natively on this x86-64 host: qemu-i386 hangs in the
# child of a dynamically linked program's fork.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RUDIDI_CROSS_TRIPLE i686-linux-gnu)
set(RUDIDI_DEBIAN_ARCHITECTURE i386)
set(RUDIDI_CROSS_EMULATOR "")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(RUDIDI_CROSS_STATIC ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
