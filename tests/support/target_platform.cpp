#include "target_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A cross build names the system its converter runs as here.
#ifndef RUDIDI_BUILT_TARGET_SYSTEM
#define RUDIDI_BUILT_TARGET_SYSTEM ""
#endif

namespace fixture {
namespace {

const TargetPlatform LINUX = {
    "Linux",
    "Linux",
    "\n",  // the console streams end lines in LF alone
    21,    // EISDIR: the converter checks the open stream itself
    75,    // EOVERFLOW
    22,    // EINVAL, as mmap gives for a length of 0
    36,    // ENAMETOOLONG
    27,    // EFBIG
    "",    // the read fault reaches the converter's own read
    "",    // and the small file systems its files
    true,  // it ignores SIGXFSZ itself
    -1,    // a run ended by Ctrl+C ends by the signal
    false, // runs natively
    "",    // every signal reaches it
    "",    // /dev/stdin is the path of its standard input
    "",    // it opens a FIFO as this host does
    "",    // and a terminal
    "",    // and writes one
    "",    // its calls are this host's own
    "",    // its buffer is mapped under the process's limit
    "",    // valgrind and strace run it
    "",    // it may run as any user
    "a file that another process holds open can be removed here",
    "",
};

// A Linux build for another processor, run under qemu-user: the converter
// is the same program, but its system calls are made by qemu on this
// host's behalf.
const TargetPlatform QEMU = {
    "qemu",
    "Linux under qemu-user",
    "\n",
    21,
    75,
    22,
    36,
    27,
    "",
    "",
    true,
    -1,
    false,
    "",
    "",
    "",
    "",
    "",
    "qemu-user makes the converter's system calls itself, for another processor than the "
    "harness's filter knows",
    "qemu-user cannot start under the row's limits: its own code buffer takes 128 MiB",
    "valgrind and strace would watch qemu-user, not the converter",
    "",
    "a file that another process holds open can be removed here",
    // qemu-user's report of the signal that ended the program it ran.
    "qemu: uncaught target signal [0-9]+ \\([^)\n]*\\) - (core dumped|exiting)\n",
};

// The numbers of the Windows C runtime's errno.h and of the system's error
// codes, which differ from Linux where POSIX leaves them open.
const TargetPlatform WINDOWS = {
    "Windows",
    "Windows",
    "\r\n", // the console streams are in text mode
    13,     // EACCES: the runtime refuses to open a directory at all
    132,    // EOVERFLOW
    87,     // ERROR_INVALID_PARAMETER from VirtualAlloc
    38,     // ENAMETOOLONG
    // The file size limit is this host's; under Wine a write past it fails
    // with ERROR_GEN_FAILURE, a code without an errno of its own, which the
    // runtime maps to EINVAL like every such code.
    22,
    "the read fault is a Linux system call filter; Wine's own start-up "
    "reads fail under it before the converter runs",
    "Wine's server, which opens the converter's files, runs outside the "
    "test's mount namespace and never sees the small file systems",
    // A Windows program has no SIGXFSZ to ignore; Wine's process would end
    // by it.
    false,
    // STATUS_CONTROL_C_EXIT (0xC000013A), of which a Linux parent sees the
    // low byte.
    0x3a,
    true,
    "a Windows program meets Ctrl+C alone: Wine ends at once on SIGTERM, "
    "and has no SIGHUP to pass on",
    "Windows has no /dev/stdin, and Wine shows it to a Windows program as "
    "an empty file",
    "",
    "a Windows program has no terminal device to open by a path",
    "Wine never returns from a write to a FIFO whose reader has left",
    "Wine's server makes part of the converter's calls, and Wine's own "
    "start-up makes the ones the filter holds",
    "Wine cannot start under an address-space limit small enough to refuse the buffer",
    "valgrind and strace would watch Wine, not the converter",
    "Wine refuses a prefix that another user owns",
    "",
    // Wine's client on its way out, when the process ends while one of its
    // threads still talks to the server.
    "wine client error:[0-9]+: [^\n]*\n",
};

const TargetPlatform *const PLATFORMS[] = {&LINUX, &QEMU, &WINDOWS};

} // namespace

const TargetPlatform &target_platform() {
    const char *system = std::getenv("RUDIDI_TARGET_SYSTEM");
    if (system == nullptr || *system == 0) {
        system = RUDIDI_BUILT_TARGET_SYSTEM;
    }
    if (*system == 0) {
        return LINUX;
    }
    for (const TargetPlatform *platform : PLATFORMS) {
        if (std::strcmp(system, platform->key) == 0) {
            return *platform;
        }
    }
    // Expecting this host's values of another system would fail every case
    // for the wrong reason.
    std::fprintf(stderr, "RUDIDI_TARGET_SYSTEM=%s: neither Linux, qemu nor Windows\n", system);
    std::abort();
}

std::string console_line(const std::string &text) {
    return text + target_platform().line_end;
}

} // namespace fixture
