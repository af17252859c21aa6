#include "run_outcome.h"

#include <cerrno>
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

void format_done(char *line, size_t size, const char *name, const RunReport &report) {
    if (report.written == 0) {
        snprintf(line, size, "Done, but no record of %s is in use: no WAV file was written.", name);
        return;
    }
    // A file name holds at most 255 UTF-16 units, 765 bytes of UTF-8: each
    // output's name fits, and two of them and a word fit the line.
    char first[OUTPUT_NAME_SIZE];
    char last[OUTPUT_NAME_SIZE];
    format_output_name(first, name, report.first_written);
    format_output_name(last, name, report.last_written);
    char names[2 * OUTPUT_NAME_SIZE + 8];
    if (report.written == 1) {
        snprintf(names, sizeof names, "%s", first);
    } else {
        snprintf(names, sizeof names, "%s %s %s", first, report.written == 2 ? "and" : "to", last);
    }
    char unused[96] = "";
    if (report.unused == 1) {
        snprintf(unused, sizeof unused, "; record %d of %d is not in use",
                 static_cast<int>(report.first_unused), static_cast<int>(report.records));
    } else if (report.unused > 1) {
        snprintf(unused, sizeof unused, "; %d records of %d are not in use",
                 static_cast<int>(report.unused), static_cast<int>(report.records));
    }
    snprintf(line, size, "Done: %d WAV file%s written beside %s, %s%s.",
             static_cast<int>(report.written), report.written == 1 ? "" : "s", name, names, unused);
}

// A sentence in plain words: `before`, the name it is about, and `after`;
// or, without a name, `before` alone (`after` null).
struct Words {
    const char *before;
    const char *after;
};

// The input could not be opened or measured: "fopen error errno".
Words open_input_words(int error) {
    switch (error) {
    case ENOENT:
        return {"", " does not exist"};
    case EACCES:
        return {"", " cannot be read: it is a folder, or you may not read it"};
#ifdef EISDIR
#if EISDIR != EACCES
    case EISDIR:
        return {"", " is a folder, not a file"};
#endif
#endif
    case EINVAL:
        return {"", " is not a name that this Windows takes; rename it with plain characters"};
    case ESPIPE:
        return {"", " is a pipe, whose size cannot be measured"};
    case EOVERFLOW:
        return {"", " is 2 GiB or larger, too large to convert"};
    default:
        return {"", " could not be opened"};
    }
}

// An output could not be created: "fopen error output errno".
Words create_output_words(int error) {
    switch (error) {
    case EACCES:
        return {"", " could not be written: the folder or that file is read-only, or another "
                    "program holds it"};
    case ENOSPC:
        return {"the disk is full, and ", " could not be created"};
    default:
        return {"", " could not be created"};
    }
}

// An output could not be written: "fwrite error output errno".
Words write_output_words(int error) {
    switch (error) {
    case ENOSPC:
        return {"the disk is full, and ", " was removed"};
    case EINVAL:
        return {"writing ", " failed, an error of the device; it was removed"};
    default:
        return {"", " could not be written, and was removed"};
    }
}

// The sentence for the failure, and the message's first words (null for
// none).
Words failure_words(const RunReport &report, const char **message) {
    *message = "fopen error";
    switch (report.failure) {
    case FAILED_OPEN_INPUT:
        return open_input_words(report.error);
    case FAILED_MEMORY:
        *message = "malloc error";
        if (report.size == 0) {
            return {"the file is empty", nullptr};
        }
        return {"there is no memory to spare for ", ", a file of this size"};
    case FAILED_READ:
        *message = "fread error";
        return {"reading ", " failed, an error of the device"};
    case FAILED_OUTPUT_NAME:
        return {"the WAV files' names would be longer than 1023 bytes; move ",
                " to a shorter path"};
    case FAILED_CREATE_OUTPUT:
        return create_output_words(report.error);
    case FAILED_WRITE_OUTPUT:
        *message = "fwrite error";
        return write_output_words(report.error);
    case FAILED_STANDARD_OUTPUT:
        *message = "fwrite error";
        return {"the text could not be written", nullptr};
    case FAILED_NOTHING:
        break;
    }
    *message = nullptr;
    return {"the run of ", " failed"};
}

void format_failed(char *line, size_t size, const char *name, const RunReport &report) {
    const char *message = nullptr;
    const Words words = failure_words(report, &message);
    // An output's failure is about the output.
    char output[OUTPUT_NAME_SIZE];
    const char *subject = name;
    if (report.failure == FAILED_CREATE_OUTPUT || report.failure == FAILED_WRITE_OUTPUT) {
        format_output_name(output, name, report.failed_record);
        subject = output;
    }
    if (words.after == nullptr) {
        subject = "";
    }
    const char *const after = words.after != nullptr ? words.after : "";
    if (message == nullptr) {
        snprintf(line, size, "Failed: %s%s%s.", words.before, subject, after);
    } else {
        snprintf(line, size, "Failed: %s%s%s (%s %d).", words.before, subject, after, message,
                 report.error);
    }
}

} // namespace

void format_outcome(char *line, size_t size, const char *path, int status,
                    const RunReport &report) {
    const char *name = file_name_of(path);
    if (status == EXIT_SUCCEEDED) {
        format_done(line, size, name, report);
    } else {
        format_failed(line, size, name, report);
    }
}

} // namespace rudidi
