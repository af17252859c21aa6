// Runs the built converter as its users do: a fresh process in a given
// folder, no standard input, standard output and standard error captured,
// and optionally under a fault the test wants it to meet.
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
    // Sent this many microseconds after the converter was started...
    long long after_us = -1;
    // ...or while the converter is held in the create of output n (1, 2,
    // ...), or in its n-th write or close of an output file, until the
    // signal has been sent. A held write is never let go: the signal must
    // end it.
    Step step = NONE;
    int output = 0;
};

struct Faults {
    // Largest file the process may write (RLIMIT_FSIZE), 0 for none.
    long long file_size_limit = 0;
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
    Interruption interruption;
};

struct Outcome {
    int status = -1; // exit status, or -1 when the process did not exit
    int signal = 0;  // the signal that ended the process, or 0
    std::string out;
    std::string err;
};

// The converter's command: RUDIDI_EXECUTABLE from the environment, or the
// one this build made; RUDIDI_EMULATOR, when set, is put before it.
std::vector<std::string> converter_command();

Outcome run_converter(const std::vector<std::string> &args, const std::string &folder,
                      const Faults &faults = {});

// Runs `command` (its first word an absolute path) like run_converter: for
// running the converter under a tool of the test's choosing.
Outcome run_command(const std::vector<std::string> &command, const std::string &folder,
                    const Faults &faults = {});

} // namespace fixture

#endif
