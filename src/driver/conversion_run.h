// One run of the converter, from the command line to the exit status: load
// the record file whole, walk its records, and have every record in use
// rendered into its own WAV file beside the input, or, with --list, only
// shown as a table. This is the only part that prints; everything below it
// reports failures as a status.
#ifndef RUDIDI_DRIVER_CONVERSION_RUN_H
#define RUDIDI_DRIVER_CONVERSION_RUN_H

#include <cstdint>

namespace rudidi {

// What the command line asks for. Only the first argument can be an
// option, and only in these spellings; any other is the input path, used
// as it stands. --list without a file asks for the usage line.
enum Request { REQUEST_USAGE, REQUEST_HELP, REQUEST_VERSION, REQUEST_LIST, REQUEST_CONVERSION };
Request request_of(int argc, char **argv);

// Carries out `request`, whichever it is (the usage line, the help, the
// version, a listing or a conversion), which request_of made of the same
// `argv`; returns the exit status (exit_status.h).
int run_request(Request request, char **argv);

// What went wrong, by the message printed for it.
enum RunFailure {
    FAILED_NOTHING,
    FAILED_OPEN_INPUT,      // fopen error errno
    FAILED_MEMORY,          // malloc error errno
    FAILED_READ,            // fread error errno
    FAILED_OUTPUT_NAME,     // fopen error path ENAMETOOLONG
    FAILED_CREATE_OUTPUT,   // fopen error output errno
    FAILED_WRITE_OUTPUT,    // fwrite error output errno
    FAILED_STANDARD_OUTPUT, // fwrite error errno, on standard error
};

// What the last run did, as far as it got: the line that a console window
// of the program's own shows after the run is made from it.
struct RunReport {
    int32_t size;          // the input's bytes, or -1 before it was measured
    int32_t records;       // the records the input has
    int32_t written;       // the outputs written
    int32_t first_written; // the numbers of the first and the last of them
    int32_t last_written;
    int32_t unused; // the records not in use, and the first of them
    int32_t first_unused;
    RunFailure failure;
    int error;             // the failure's error number
    int32_t failed_record; // the record whose output failed
};
const RunReport &last_run_report();

} // namespace rudidi

#endif
