// Runs the built converter as its users do: a fresh process in a given
// folder, no standard input, standard output and standard error captured,
// and optionally under a fault the test wants it to meet.
//
// Each run has a PID namespace of its own, made by a helper forked from the
// test process (which itself never enters one): the run's init, the first
// process there, starts the converter, reports how it ended and every
// process still running below it a grace period later, and ends; the
// kernel then ends whatever is left, and does so too when the test process
// dies, since the helper and the init die with it. A run that leaves a
// process running fails, naming it. Wine runs have no namespace (Wine's
// server signals its clients by the ids they see), nor any run where none
// can be made (qemu-user without root): there the init is the subreaper
// and kills what it names, once.
//
// Every run has a deadline (RUDIDI_RUN_DEADLINE seconds, 60 unless set;
// ctest sets it longer for the runs under valgrind, from valgrind's
// start-up measured when the tests start). Past it the init is killed, and
// with it the run, the run is reported as a failure, "did not finish
// within N s", the run's folder is emptied, and every later run of the
// same test fails at once. The converter runs in a process group of its
// own, sees no descriptor of the test's beyond the standard three, starts
// with every signal at its default, writes no core file and no file larger
// than 64 MiB; it is signalled through a pidfd.
// Every run but a Wine run has a temporary folder of its own as TMPDIR,
// `<folder>.tmp`, writable by the run's user and removed after the run, so
// that a tool the converter runs under (valgrind) never meets another
// run's temporary files.
#ifndef RUDIDI_TESTS_CONVERTER_PROCESS_H
#define RUDIDI_TESTS_CONVERTER_PROCESS_H

#include <functional>
#include <string>
#include <vector>

namespace fixture {

// A signal for the converter during its run.
struct Interruption {
    // Where in an output's life the signal comes.
    enum Step { NONE, CREATE, WRITE, CLOSE };

    int signal = 0; // 0 for none
    // Sent this many microseconds after the converter was started, or after
    // `once` first holds (asked every millisecond, up to the deadline)...
    long long after_us = -1;
    std::function<bool()> once;
    // ...or while the converter is held in the create of output n (1, 2,
    // ...), or in its n-th write or close of an output file. The signal
    // then cuts the call short, as it cuts short a create that waits for a
    // FIFO's reader or a lease's holder: the call stays held until the
    // signal has woken the converter out of it, and a create or close that
    // the converter then makes again is let go, a write never is. Or, with
    // `runs_to_its_end`, the call goes on to its end before the converter
    // takes the signal, as every call on a local disk does: it is let go
    // once the signal is pending.
    Step step = NONE;
    int output = 0;
    bool runs_to_its_end = false;
};

struct Faults {
    // Largest file the process may write (RLIMIT_FSIZE), 0 for none.
    long long file_size_limit = 0;
    // Largest address space the process may map (RLIMIT_AS), 0 for none.
    long long address_space_limit = 0;
    // Signals the converter inherits as ignored; every other signal it
    // starts with at its default, as from an interactive shell.
    std::vector<int> ignored_signals;
    // A file every read of which fails with EIO, wherever the process has
    // it open; reads of anything else (the loader's, a sanitizer runtime's)
    // go through untouched. Empty for none.
    std::string fail_reads_of;
    // A file whose reads are held until before_read has run, once per read.
    std::string hold_reads_of;
    std::function<void()> before_read;
    // Called in the test process while the converter waits just before it
    // creates output n (1, 2, ...): the moment to change the world under it
    // between two outputs.
    std::function<void(int n)> before_output;
    // The close of output n (1, 2, ...) fails with EIO, 0 for none.
    int fail_close_of_output = 0;
    // Called in the test process while the converter is held in the close
    // of output n, before that close fails or goes on.
    std::function<void(int n)> before_close;
    // The user and group id the converter runs as, -1 for the test's own.
    int user = -1;
    // Variables added to the converter's environment, as "NAME=value".
    std::vector<std::string> environment;
    Interruption interruption;
};

struct Outcome {
    int status = -1; // exit status, or -1 when the process did not exit
    int signal = 0;  // the signal that ended the process, or 0
    bool timed_out = false;
    std::string out;
    std::string err;
};

// The converter's command: RUDIDI_EXECUTABLE from the environment, or the
// one this build made; RUDIDI_EMULATOR, when set, is put before it, and
// otherwise the emulator of a cross build, when it has one.
std::vector<std::string> converter_command();

Outcome run_converter(const std::vector<std::string> &args, const std::string &folder,
                      const Faults &faults = {});

// Runs `command` (its first word an absolute path) like run_converter: for
// running the converter under a tool of the test's choosing.
Outcome run_command(const std::vector<std::string> &command, const std::string &folder,
                    const Faults &faults = {});

// Why the converter's system calls cannot be held or failed one by one
// (the supervised faults above) here, or an empty string where they can.
const char *why_calls_cannot_be_held();

// Why a held call cannot be let run to its end with a signal pending
// (Interruption::runs_to_its_end) here, or an empty string where it can.
const char *why_calls_cannot_run_to_their_end();

// Why a run here cannot have a PID namespace of its own, which ends what
// it leaves running, or an empty string where it can.
const char *no_pid_namespace();

// A command kept running beside the converter, such as a process that
// holds a file open. Started in `folder`; ready once it has printed a line.
struct Companion {
    int pid = -1;
    int input = -1; // its standard input; closing it asks it to end
};

Companion start_companion(const std::vector<std::string> &command, const std::string &folder);
// Ends it: closes its input, and kills it if it has not ended within the
// run deadline. Returns whether it ended by itself with status 0.
bool stop_companion(Companion *companion);

} // namespace fixture

#endif
