#include "run_summary.h"

#include <cstdio>

#include "../platform/console.h"
#include "exit_status.h"
#include "output_name.h"

namespace rudidi {
namespace {

// What a failure's message names between its first words and the number.
enum Named { NAMES_NOTHING, NAMES_INPUT, NAMES_OUTPUT };

struct Message {
    const char *words;
    Named named;
    bool on_standard_error; // the one stream left when standard output fails
};

Message message(RunFailure failure) {
    switch (failure) {
    case FAILED_OPEN_INPUT:
        return {"fopen error", NAMES_NOTHING, false};
    case FAILED_MEMORY:
        return {"malloc error", NAMES_NOTHING, false};
    case FAILED_READ:
        return {"fread error", NAMES_NOTHING, false};
    case FAILED_OUTPUT_NAME:
        return {"fopen error", NAMES_INPUT, false};
    case FAILED_CREATE_OUTPUT:
        return {"fopen error", NAMES_OUTPUT, false};
    case FAILED_WRITE_OUTPUT:
        return {"fwrite error", NAMES_OUTPUT, false};
    case FAILED_STANDARD_OUTPUT:
        return {"fwrite error", NAMES_NOTHING, true};
    case FAILED_NOTHING:
        break;
    }
    return {nullptr, NAMES_NOTHING, false};
}

// A message that names a path, then its error number. A console shows the
// path's characters as they are; anywhere else the bytes are printf's.
void print_path_line(FILE *stream, const char *words, const char *path, int error) {
    char before[32];
    char after[16];
    snprintf(before, sizeof before, "%s ", words);
    snprintf(after, sizeof after, " %d", error);
    if (!console_print_line(stream, before, path, after)) {
        fprintf(stream, "%s%s %d\n", before, path, error);
    }
}

// The message of the failure the summary records.
void print_failure(const RunSummary &summary) {
    const Message said = message(summary.failure);
    FILE *stream = said.on_standard_error ? stderr : stdout;
    const char *name = said.named == NAMES_INPUT ? summary.input : nullptr;
    char output[OUTPUT_NAME_SIZE];
    // An output that failed had a name that fitted.
    if (said.named == NAMES_OUTPUT &&
        format_output_name(output, summary.input, summary.failed_record)) {
        name = output;
    }
    if (name != nullptr) {
        print_path_line(stream, said.words, name, summary.error.number);
    } else {
        fprintf(stream, "%s %d\n", said.words, summary.error.number);
    }
}

} // namespace

RunSummary fresh_summary(const char *input) {
    RunSummary summary{};
    summary.input = input;
    summary.size = -1;
    summary.error = {0, PROBLEM_OTHER};
    return summary;
}

void note_written(RunSummary *summary, int32_t number) {
    if (summary->written == 0) {
        summary->first_written = number;
    }
    summary->last_written = number;
    summary->written++;
}

void note_unused(RunSummary *summary, int32_t number) {
    if (summary->unused == 0) {
        summary->first_unused = number;
    }
    summary->unused++;
}

int fail_run(RunSummary *summary, RunFailure failure, SystemError error, int32_t record) {
    summary->failure = failure;
    summary->error = error;
    summary->failed_record = record;
    print_failure(*summary);
    return failure == FAILED_MEMORY ? EXIT_NO_MEMORY : EXIT_FAILED;
}

const char *message_of(RunFailure failure) {
    return message(failure).words;
}

} // namespace rudidi
