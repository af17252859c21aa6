// What the command line asks for, and carrying it out: the usage line, the
// help, the version, a listing or a conversion. This is where a run's text
// is printed and its status decided; everything below the driver reports
// a failure as a status and an error.
#ifndef RUDIDI_DRIVER_REQUEST_H
#define RUDIDI_DRIVER_REQUEST_H

#include "run_summary.h"

namespace rudidi {

// Only the first argument can be an option, and only in these spellings;
// any other is the input path, used as it stands. --list without a file
// asks for the usage line.
enum Request { REQUEST_USAGE, REQUEST_HELP, REQUEST_VERSION, REQUEST_LIST, REQUEST_CONVERSION };
Request request_of(int argc, char **argv);

// How a run ended: its exit status (exit_status.h), and what it did.
struct RunResult {
    int status;
    RunSummary summary;
};

// Carries out `request`, which request_of made of the same `argv`.
RunResult run_request(Request request, char **argv);

} // namespace rudidi

#endif
