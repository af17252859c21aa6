// Runs the built converter as its users do: a fresh process in a given
// folder, no standard input, standard output and standard error captured,
// and optionally under a fault the test wants it to meet.
#ifndef RUDIDI_TESTS_CONVERTER_PROCESS_H
#define RUDIDI_TESTS_CONVERTER_PROCESS_H

#include <string>
#include <vector>

namespace fixture {

struct Faults {
    // Largest file the process may write (RLIMIT_FSIZE), 0 for none;
    // SIGXFSZ is ignored so that a write past it fails with EFBIG.
    long long file_size_limit = 0;
    // Every read of 4096 bytes or more fails with EIO (a seccomp filter):
    // the input read does, while the loader's small reads still work.
    bool fail_large_reads = false;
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

} // namespace fixture

#endif
