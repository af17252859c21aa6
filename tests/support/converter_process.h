// Runs the built converter as its users do: a fresh process in a given
// folder, no standard input, standard output and standard error captured,
// and optionally under a fault the test wants it to meet.
#ifndef RUDIDI_TESTS_CONVERTER_PROCESS_H
#define RUDIDI_TESTS_CONVERTER_PROCESS_H

#include <functional>
#include <string>
#include <vector>

namespace fixture {

struct Faults {
    // Largest file the process may write (RLIMIT_FSIZE), 0 for none;
    // SIGXFSZ is ignored so that a write past it fails with EFBIG.
    long long file_size_limit = 0;
    // A file every read of which fails with EIO, wherever the process has
    // it open; reads of anything else (the loader's, a sanitizer runtime's)
    // go through untouched. Empty for none.
    std::string fail_reads_of;
    // Called in the test process while the converter waits just before it
    // creates output number n (1, 2, ...): the moment to change the world
    // under it between two outputs.
    std::function<void(int n)> before_output;
};

struct Outcome {
    int status = -1; // exit status, or -1 when the process did not exit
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
