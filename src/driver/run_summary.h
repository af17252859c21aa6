// What a run did, as far as it got, and the one way it fails: the failure
// is recorded in the summary and its message printed from that record, in
// one call, so that no path can print a failure without recording it or
// record one it did not print. The line that a console window of the
// program's own shows after the run (run_outcome.h) is made from it.
#ifndef RUDIDI_DRIVER_RUN_SUMMARY_H
#define RUDIDI_DRIVER_RUN_SUMMARY_H

#include <cstdint>

#include "../platform/error_number.h"

namespace rudidi {

// What went wrong, by the message printed for it.
enum RunFailure {
    FAILED_NOTHING,
    FAILED_OPEN_INPUT,      // fopen error errno
    FAILED_MEMORY,          // malloc error code
    FAILED_READ,            // fread error errno
    FAILED_OUTPUT_NAME,     // fopen error path ENAMETOOLONG
    FAILED_CREATE_OUTPUT,   // fopen error output errno
    FAILED_WRITE_OUTPUT,    // fwrite error output errno
    FAILED_STANDARD_OUTPUT, // fwrite error errno, on standard error
};

struct RunSummary {
    const char *input;     // the input's path as given, or null for none
    int32_t size;          // the input's bytes, or -1 before it was measured
    int32_t records;       // the records the input has
    int32_t written;       // the outputs written
    int32_t first_written; // the numbers of the first and the last of them
    int32_t last_written;
    int32_t unused; // the records not in use, and the first of them
    int32_t first_unused;
    RunFailure failure;
    SystemError error;     // the failure's error
    int32_t failed_record; // the record whose output, or its name, failed
};

// A summary of a run of `input` that has done nothing yet.
RunSummary fresh_summary(const char *input);

// A record's output was written whole, or the record is not in use.
void note_written(RunSummary *summary, int32_t number);
void note_unused(RunSummary *summary, int32_t number);

// Records `failure` with `error` (and `record`, for an output's failure)
// in the summary, prints its message from what was recorded, and returns
// the exit status it ends the run with.
int fail_run(RunSummary *summary, RunFailure failure, SystemError error, int32_t record = 0);

// The first words of the message of `failure` ("fopen error"), or null.
const char *message_of(RunFailure failure);

} // namespace rudidi

#endif
