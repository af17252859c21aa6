#include "run_outcome.h"

#include <cstdio>

#include "exit_status.h"
#include "output_name.h"

namespace rudidi {
namespace {

// The input by its file name: its path is on the progress line already,
// and would not fit the line beside the words. Both separators count, as
// they do on Windows, the one system that shows this line.
const char *file_name_of(const char *path) {
    const char *name = path;
    for (const char *at = path; *at != '\0'; at++) {
        if (*at == '\\' || *at == '/') {
            name = at + 1;
        }
    }
    return name;
}

// The names of the outputs written, "A", "A and B" or "A to B".
void format_written(char *names, size_t size, const char *name, const RunSummary &summary) {
    // A file name holds at most 255 UTF-16 units, 765 bytes of UTF-8: each
    // output's name fits, and two of them and a word fit the line.
    char first[OUTPUT_NAME_SIZE];
    char last[OUTPUT_NAME_SIZE];
    format_output_name(first, name, summary.first_written);
    format_output_name(last, name, summary.last_written);
    if (summary.written == 1) {
        snprintf(names, size, "%s", first);
    } else {
        snprintf(names, size, "%s %s %s", first, summary.written == 2 ? "and" : "to", last);
    }
}

void format_done(char *line, size_t size, const char *name, const RunSummary &summary) {
    if (summary.records == 0) {
        snprintf(line, size, "Done, but %s holds no record: no WAV file was written.", name);
        return;
    }
    if (summary.written == 0) {
        snprintf(line, size, "Done, but no record of %s is in use: no WAV file was written.", name);
        return;
    }
    char names[2 * OUTPUT_NAME_SIZE + 8];
    format_written(names, sizeof names, name, summary);
    char unused[96] = "";
    if (summary.unused == 1) {
        snprintf(unused, sizeof unused, "; record %d of %d is not in use",
                 static_cast<int>(summary.first_unused), static_cast<int>(summary.records));
    } else if (summary.unused > 1) {
        snprintf(unused, sizeof unused, "; %d records of %d are not in use",
                 static_cast<int>(summary.unused), static_cast<int>(summary.records));
    }
    snprintf(line, size, "Done: %d WAV file%s written beside %s, %s%s.",
             static_cast<int>(summary.written), summary.written == 1 ? "" : "s", name, names,
             unused);
}

// A sentence in plain words: `before`, the name it is about, and `after`;
// or, without a name, `before` alone (`after` null).
struct Words {
    const char *before;
    const char *after;
};

// The input could not be opened or measured: "fopen error errno".
Words open_input_words(FileProblem problem) {
    switch (problem) {
    case PROBLEM_MISSING:
        return {"", " does not exist"};
    case PROBLEM_FOLDER:
        return {"", " is a folder, not a file"};
    case PROBLEM_NOT_ALLOWED:
        return {"", " cannot be read: you may not read it"};
    case PROBLEM_HELD:
        return {"", " cannot be read: another program holds it open; close that program, "
                    "or copy the file"};
    case PROBLEM_BAD_NAME:
        return {"", " is not a name that can be opened; rename it with plain characters"};
    case PROBLEM_PIPE:
        return {"", " is a pipe, whose size cannot be measured"};
    case PROBLEM_TOO_LARGE:
        return {"", " is 2 GiB or larger, too large to convert"};
    default:
        return {"", " could not be opened"};
    }
}

// An output could not be created: "fopen error output errno".
Words create_output_words(FileProblem problem) {
    switch (problem) {
    case PROBLEM_FOLDER:
        return {"", " could not be written: a folder of that name is in the way"};
    case PROBLEM_NOT_ALLOWED:
        return {"", " could not be written: the folder or that file is read-only, or you may "
                    "not write there"};
    case PROBLEM_HELD:
        return {"", " could not be written: another program holds it open"};
    case PROBLEM_READ_ONLY_DISK:
        return {"", " could not be created: the disk is read-only"};
    case PROBLEM_DISK_FULL:
        return {"the disk is full, and ", " could not be created"};
    case PROBLEM_BAD_NAME:
        return {"", " is not a name that can be created; rename the input with plain "
                    "characters"};
    default:
        return {"", " could not be created"};
    }
}

// An output could not be written: "fwrite error output errno".
Words write_output_words(FileProblem problem) {
    switch (problem) {
    case PROBLEM_DISK_FULL:
        return {"the disk is full, and ", " was removed"};
    case PROBLEM_SIZE_LIMIT:
        return {"", " passed the limit on file sizes, and was removed"};
    case PROBLEM_DEVICE:
        return {"writing ", " failed, an error of the device; it was removed"};
    default:
        return {"", " could not be written, and was removed"};
    }
}

// The sentence for the failure the summary records.
Words failure_words(const RunSummary &summary) {
    switch (summary.failure) {
    case FAILED_OPEN_INPUT:
        return open_input_words(summary.error.problem);
    case FAILED_MEMORY:
        if (summary.size == 0) {
            return {"the file is empty", nullptr};
        }
        return {"there is no memory to spare for ", ", a file of this size"};
    case FAILED_READ:
        return {"reading ", " failed, an error of the device"};
    case FAILED_OUTPUT_NAME:
        return {"the WAV files' names would be longer than 1023 bytes; move ",
                " to a shorter path"};
    case FAILED_CREATE_OUTPUT:
        return create_output_words(summary.error.problem);
    case FAILED_WRITE_OUTPUT:
        return write_output_words(summary.error.problem);
    case FAILED_STANDARD_OUTPUT:
        return {"the text could not be written", nullptr};
    case FAILED_NOTHING:
        break;
    }
    return {"the run of ", " failed"};
}

void format_failed(char *line, size_t size, const char *name, const RunSummary &summary) {
    const Words words = failure_words(summary);
    // An output's failure is about the output.
    char output[OUTPUT_NAME_SIZE];
    const char *subject = name;
    if (summary.failure == FAILED_CREATE_OUTPUT || summary.failure == FAILED_WRITE_OUTPUT) {
        format_output_name(output, name, summary.failed_record);
        subject = output;
    }
    if (words.after == nullptr) {
        subject = "";
    }
    const char *const after = words.after != nullptr ? words.after : "";
    char message[64] = "";
    if (message_of(summary.failure) != nullptr) {
        snprintf(message, sizeof message, " (%s %d)", message_of(summary.failure),
                 summary.error.number);
    }
    char before_it[2 * OUTPUT_NAME_SIZE + 48] = "";
    if (summary.written > 0) {
        char names[2 * OUTPUT_NAME_SIZE + 8];
        format_written(names, sizeof names, name, summary);
        snprintf(before_it, sizeof before_it, "; %s %s written before it", names,
                 summary.written == 1 ? "was" : "were");
    }
    snprintf(line, size, "Failed: %s%s%s%s%s.", words.before, subject, after, message, before_it);
}

} // namespace

void format_outcome(char *line, size_t size, int status, const RunSummary &summary) {
    const char *name = file_name_of(summary.input != nullptr ? summary.input : "");
    if (status == EXIT_SUCCEEDED) {
        format_done(line, size, name, summary);
    } else {
        format_failed(line, size, name, summary);
    }
}

} // namespace rudidi
