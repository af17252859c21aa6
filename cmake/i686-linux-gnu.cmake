# Cross build for 32-bit x86 Linux (Debian i386). Its programs are linked
# statically, so that qemu-i386 can run them where this host's kernel does
# not: it hangs in the child of a dynamically linked program's fork. Whether
# they run natively or under qemu-i386 is decided once the compiler is known
# (cmake/native_or_emulated.cmake): an x86-64 kernel may lack 32-bit
# support.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RUDIDI_CROSS_TRIPLE i686-linux-gnu)
set(RUDIDI_DEBIAN_ARCHITECTURE i386)
set(RUDIDI_CROSS_EMULATOR "")
set(RUDIDI_CROSS_FALLBACK_EMULATOR qemu-i386)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(RUDIDI_CROSS_STATIC ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
