// What the converter prints depends on the system it was built for: the
// console's line ending and a few error numbers differ between this host and
// Windows. RUDIDI_TARGET_SYSTEM names the converter's system when it is not
// this host's ("Windows" for a Windows build run under Wine, "qemu" for a
// Linux build of another processor run under qemu-user, which a cross
// build compiles in); RUDIDI_WRAPPER names a program this host's converter
// runs under ("memcheck" for valgrind's memcheck). The end-to-end tests then
// expect that system's own values, and skip, with the reason, the rows
// whose fault cannot be staged there.
#ifndef RUDIDI_TESTS_TARGET_PLATFORM_H
#define RUDIDI_TESTS_TARGET_PLATFORM_H

#include <string>

namespace fixture {

// Each field's default is this host's, Linux natively; a variant overrides
// its own by name (target_platform.cpp).
struct TargetPlatform {
    // The value of RUDIDI_TARGET_SYSTEM (or RUDIDI_WRAPPER), and the name a
    // skip gives.
    const char *key = "Linux";
    const char *name = "Linux";
    // The console streams' line ending.
    const char *line_end = "\n";
    // errno after opening a directory, for reading or for writing.
    int directory_error = 21;
    // errno for an input of 2 GiB or more (EOVERFLOW).
    int too_large_error = 75;
    // The system's own code for a refused request of 0 bytes.
    int empty_buffer_error = 22;
    // errno for an output name that does not fit (ENAMETOOLONG).
    int name_too_long_error = 36;
    // errno after a write past the process's file size limit.
    int file_size_limit_error = 27;
    // Whether the seccomp read fault reaches the converter's own read;
    // empty when it does, else why it cannot.
    const char *no_read_fault = "";
    // Whether the rows that mount small file systems, or change one under
    // the running converter, reach it; empty when they do, else why not.
    const char *no_mount_faults = "";
    // Whether the converter's process sets SIGXFSZ aside itself, so that a
    // passed file-size limit is a write error; where it cannot, its parent
    // ignores the signal for it.
    bool ignores_file_size_signal = true;
    // The exit status of a run ended by Ctrl+C (SIGINT), or -1 where the
    // process ends by the signal itself.
    int interrupted_status = -1;
    // Whether the converter runs under Wine, whose own ways of starting
    // and ending a process show in a run interrupted at a random moment.
    bool under_wine = false;
    // Why the rows with this host's other signals (SIGTERM, SIGHUP) cannot
    // run; empty where they can.
    const char *no_posix_signals = "";
    // Why a pipe cannot be given as the input by the path /dev/stdin;
    // empty where it can.
    const char *no_stdin_path = "";
    // Why a FIFO without a writer cannot be given as the input; empty
    // where it can.
    const char *no_fifo_without_writer = "";
    // Why a terminal cannot be given as the input by its path; empty where
    // it can.
    const char *no_terminal_input = "";
    // Why a FIFO at an output's name cannot be written by the converter
    // and read here; empty where it can.
    const char *no_fifo_output = "";
    // Why the harness cannot hold or fail the converter's system calls one
    // by one; empty where it can, if the kernel can.
    const char *no_call_supervision = "";
    // Why a limit on the address space cannot refuse the input buffer;
    // empty where it can.
    const char *no_address_space_limit = "";
    // How many times the address-space row's limits are raised, for what
    // runs the converter (valgrind) beside the buffer: 1 for none.
    int address_space_scale = 1;
    // Why a signal cannot wake the converter out of a close that the
    // harness holds; empty where it can.
    const char *no_signal_in_a_held_close = "";
    // Why SIGSTKFLT cannot reach the converter; empty where it can.
    const char *no_stack_fault_signal = "";
    // Why the last real-time signal (SIGRTMAX) cannot reach the converter;
    // empty where it can.
    const char *no_last_real_time_signal = "";
    // Why valgrind and strace cannot watch the converter; empty where they
    // can.
    const char *no_process_tools = "";
    // Why the converter cannot be run as another user; empty where it can,
    // if the tests run as root.
    const char *no_other_user = "";
    // Why no other process can keep an output from being removed while it
    // holds it open; empty where one can (Windows, without delete sharing).
    const char *no_held_output = "a file that another process holds open can be removed here";
    // A regular expression for a line the emulator prints of its own on the
    // converter's standard error, which the harness takes out; empty for
    // none.
    const char *emulator_line = "";
};

const TargetPlatform &target_platform();

// Skips the test where the converter's system cannot stage its fault, with
// the reason (a TargetPlatform field) when it is not empty. A skip for the
// platform, not for a missing tool, so it holds under RUDIDI_REQUIRE_TOOLS.
#define RUDIDI_SKIP_WHERE(reason)                                                                  \
    do {                                                                                           \
        if (*(reason) != 0) {                                                                      \
            GTEST_SKIP() << "not on " << fixture::target_platform().name << ": " << (reason);      \
        }                                                                                          \
    } while (0)

// One console line as the converter's system ends it.
std::string console_line(const std::string &text);

} // namespace fixture

#endif
