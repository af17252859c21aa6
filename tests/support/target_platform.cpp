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

// This host's converter, natively: every field at its default.
const TargetPlatform LINUX{};

// A Linux build for another processor, run under qemu-user: the converter
// is the same program, but its system calls are made by qemu on this
// host's behalf.
TargetPlatform under_qemu() {
    TargetPlatform qemu = LINUX;
    qemu.key = "qemu";
    qemu.name = "Linux under qemu-user";
    qemu.no_call_supervision = "qemu-user makes the converter's system calls itself, for another "
                               "processor than the harness's filter knows";
    qemu.no_address_space_limit =
        "qemu-user cannot start under the row's limits: its own code buffer takes 128 MiB";
    qemu.no_process_tools = "valgrind and strace would watch qemu-user, not the converter";
    // qemu-user's report of the signal that ended the program it ran.
    qemu.emulator_line =
        "qemu: uncaught target signal [0-9]+ \\([^)\n]*\\) - (core dumped|exiting)\n";
    return qemu;
}

// This host's converter run under valgrind's memcheck (memcheck.sh): the
// same program and the same system, but valgrind's own address space
// comes first, and it takes a signal only once the system call it came in
// has returned.
TargetPlatform under_memcheck() {
    TargetPlatform memcheck = LINUX;
    memcheck.key = "memcheck";
    memcheck.name = "Linux under memcheck";
    // valgrind starts within 128 MiB, and then maps the buffer beside itself.
    memcheck.address_space_scale = 2;
    memcheck.no_signal_in_a_held_close =
        "valgrind takes a signal that comes in a close only once the close has returned, and "
        "the row's close never returns by itself";
    // Seen here: the run goes on to its end as if the signal never came.
    memcheck.no_stack_fault_signal = "valgrind does not pass SIGSTKFLT on to the program it runs";
    memcheck.no_last_real_time_signal =
        "valgrind keeps the last real-time signal for itself and never passes it on";
    memcheck.no_process_tools = "valgrind would watch valgrind";
    return memcheck;
}

// The numbers of the Windows C runtime's errno.h and of the system's error
// codes, which differ from Linux where POSIX leaves them open.
TargetPlatform windows_under_wine() {
    TargetPlatform windows = LINUX;
    windows.key = "Windows";
    windows.name = "Windows";
    windows.line_end = "\r\n";        // the console streams are in text mode
    windows.directory_error = 13;     // EACCES: the runtime refuses to open a directory at all
    windows.too_large_error = 132;    // EOVERFLOW
    windows.empty_buffer_error = 87;  // ERROR_INVALID_PARAMETER from VirtualAlloc
    windows.name_too_long_error = 38; // ENAMETOOLONG
    // The file size limit is this host's; under Wine a write past it fails
    // with ERROR_GEN_FAILURE, a code without an errno of its own, which the
    // runtime maps to EINVAL like every such code.
    windows.file_size_limit_error = 22;
    windows.no_read_fault = "the read fault is a Linux system call filter; Wine's own start-up "
                            "reads fail under it before the converter runs";
    windows.no_mount_faults = "Wine's server, which opens the converter's files, runs outside the "
                              "test's mount namespace and never sees the small file systems";
    // A Windows program has no SIGXFSZ to ignore; Wine's process would end
    // by it.
    windows.ignores_file_size_signal = false;
    // STATUS_CONTROL_C_EXIT (0xC000013A), of which a Linux parent sees the
    // low byte.
    windows.interrupted_status = 0x3a;
    windows.under_wine = true;
    windows.no_posix_signals = "a Windows program meets Ctrl+C alone: Wine ends at once on "
                               "SIGTERM, and has no SIGHUP to pass on";
    windows.no_stdin_path = "Windows has no /dev/stdin, and Wine shows it to a Windows program as "
                            "an empty file";
    windows.no_terminal_input = "a Windows program has no terminal device to open by a path";
    windows.no_fifo_output = "Wine never returns from a write to a FIFO whose reader has left";
    windows.no_call_supervision = "Wine's server makes part of the converter's calls, and Wine's "
                                  "own start-up makes the ones the filter holds";
    windows.no_address_space_limit =
        "Wine cannot start under an address-space limit small enough to refuse the buffer";
    windows.no_process_tools = "valgrind and strace would watch Wine, not the converter";
    windows.no_other_user = "Wine refuses a prefix that another user owns";
    windows.no_held_output = "";
    // Wine's client on its way out, when the process ends while one of its
    // threads still talks to the server.
    windows.emulator_line = "wine client error:[0-9]+: [^\n]*\n";
    return windows;
}

const TargetPlatform QEMU = under_qemu();
const TargetPlatform MEMCHECK = under_memcheck();
const TargetPlatform WINDOWS = windows_under_wine();

const TargetPlatform *const PLATFORMS[] = {&LINUX, &QEMU, &WINDOWS};

} // namespace

const TargetPlatform &target_platform() {
    const char *wrapper = std::getenv("RUDIDI_WRAPPER");
    if (wrapper != nullptr && std::strcmp(wrapper, MEMCHECK.key) == 0) {
        return MEMCHECK;
    }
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
