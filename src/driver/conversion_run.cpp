#include "conversion_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../conversion/record_file.h"
#include "../conversion/wav_output.h"
#include "../platform/command_line.h"
#include "../platform/console.h"
#include "../platform/error_number.h"
#include "../platform/input_file.h"
#include "../platform/output_file.h"
#include "../platform/page_buffer.h"
#include "exit_status.h"
#include "output_name.h"
#include "record_listing.h"
#include "version.h"

namespace rudidi {
namespace {

// Each output is built whole in this block and then written in one call, so
// the size patch costs no seek on the file. One output is open at a time,
// so one block serves them all.
OutputBlock output_block;

// The name of the output being written. It outlives each call, since an
// interruption may have to discard the file while it is open.
char output_name[OUTPUT_NAME_SIZE];

// What this run did, for the line a console window of the program's own
// shows after it. Noted beside each message, never printed here.
RunReport report;

void report_failure(RunFailure failure, int error) {
    report.failure = failure;
    report.error = error;
}

// A message that names a path, then its error number. A console shows the
// path's characters as they are; anywhere else the bytes are printf's.
void print_path_line(FILE *stream, const char *before, const char *path, int error) {
    char after[16];
    snprintf(after, sizeof after, " %d", error);
    if (!console_print_line(stream, before, path, after)) {
        fprintf(stream, "%s%s %d\n", before, path, error);
    }
}

void print_progress_line(const char *path, int32_t size) {
    char after[16];
    snprintf(after, sizeof after, " :%d ", static_cast<int>(size));
    if (!console_print_line(stderr, "Input File ", path, after)) {
        fprintf(stderr, "Input File %s :", path);
        fprintf(stderr, "%d \n", static_cast<int>(size));
    }
}

// Opens the input and measures it. Returns 0, or the error number of the
// open, of a directory, of an input that cannot be measured (a pipe), or of
// a file too large for 32-bit sizes.
int open_input(const char *path, FILE **in, int32_t *size) {
    int error = 0;
    *in = open_input_stream(path, &error);
    if (*in == nullptr) {
        return error;
    }
    const int64_t measured = stream_size(*in);
    if (measured < 0) {
        error = ESPIPE;
    } else if (measured > MAX_RECORD_FILE_SIZE) {
        error = EOVERFLOW;
    } else {
        *size = static_cast<int32_t>(measured);
    }
    if (error != 0) {
        fclose(*in);
        *in = nullptr;
    }
    return error;
}

// Reads the whole input into the buffer and closes it. A short read leaves
// the zero-filled rest as it is; only a read error is a failure.
int read_input(FILE *in, unsigned char *buffer, int32_t size) {
    int error = 0;
    errno = 0;
    if (fread(buffer, static_cast<size_t>(size), 1, in) != 1 && ferror(in) != 0) {
        error = last_error();
    }
    fclose(in);
    return error;
}

// Writes the finished file to the freshly created output in one write and
// closes it; a file that does not close complete is discarded. Returns 0,
// or the error number of the write or close that failed.
int write_whole(const OutputBlock *file) {
    int error = write_output(file->bytes, static_cast<size_t>(file->length));
    if (error == 0) {
        error = finish_output();
    }
    if (error != 0) {
        // An incomplete WAV would pass for a real one; leave none behind.
        discard_output();
    }
    return error;
}

// Converts one record in use. Prints the failure and returns its status.
int convert_record(const char *path, int32_t number, RecordView record) {
    report.failed_record = number;
    if (!format_output_name(output_name, path, number)) {
        print_path_line(stdout, "fopen error ", path, ENAMETOOLONG);
        report_failure(FAILED_OUTPUT_NAME, ENAMETOOLONG);
        return EXIT_FAILED;
    }
    // Built before the file is created, so that the file exists unfinished
    // only for the one write.
    render_wav_file(&output_block, record);
    const int open_error = create_output(output_name);
    if (open_error != 0) {
        print_path_line(stdout, "fopen error ", output_name, open_error);
        report_failure(FAILED_CREATE_OUTPUT, open_error);
        return EXIT_FAILED;
    }
    const int error = write_whole(&output_block);
    if (error != 0) {
        print_path_line(stdout, "fwrite error ", output_name, error);
        report_failure(FAILED_WRITE_OUTPUT, error);
        return EXIT_FAILED;
    }
    return EXIT_SUCCEEDED;
}

// A record's output was written whole, or the record is not in use.
void note_written(int32_t number) {
    if (report.written == 0) {
        report.first_written = number;
    }
    report.last_written = number;
    report.written++;
}

void note_unused(int32_t number) {
    if (report.unused == 0) {
        report.first_unused = number;
    }
    report.unused++;
}

// Converts every record in use, in file order, up to the first failure.
int convert_records(const char *path, const unsigned char *buffer, int32_t size) {
    const int32_t count = record_count(size);
    report.records = count;
    int status = EXIT_SUCCEEDED;
    for (int32_t index = 0; index < count && status == EXIT_SUCCEEDED; index++) {
        const RecordView record = record_at(buffer, size, index);
        if (record_in_use(record)) {
            status = convert_record(path, record_number(index), record);
            if (status == EXIT_SUCCEEDED) {
                note_written(record_number(index));
            }
        } else {
            note_unused(record_number(index));
        }
    }
    return status;
}

// The help: what the program does, where its outputs go, and how to
// convert many files, since only the first argument counts.
void print_help() {
    printf("Usage: rudidi FILE\n"
           "       rudidi --list FILE\n"
           "       rudidi %s | --version\n"
           "\n"
           "Converts every record in use of the record file FILE into a PCM WAV file\n"
           "(48000 Hz, 16-bit, two identical channels) in which its pulse train becomes\n"
           "a square wave.\n"
           "\n"
           "The outputs go beside FILE and are named after it: its path, the record\n"
           "number with at least two digits, and .wav. KRX.DAT gives KRX.DAT01.wav,\n"
           "KRX.DAT02.wav and so on. An output that exists already, and may be\n"
           "written, is replaced.\n"
           "\n"
           "With --list, nothing is written: for every record in use one line tells\n"
           "its number, the slots its list uses, how the list ends, the data bytes\n"
           "and seconds of its sound, whether it is silent, and its output's name.\n"
           "\n"
           "Only the first argument is read; further ones are ignored. To convert\n"
           "many files, run it once for each:\n"
           "%s",
           HELP_OPTIONS, HELP_SYSTEM_LINES);
}

// Standard output, once everything is printed to it: the text of an option
// must reach it whole. Where it cannot (a full disk), standard error is the
// only stream left to say so. errno is cleared before the text is printed,
// since an unbuffered stream fails at the print and not at the flush.
// Returns the exit status.
int finish_standard_output() {
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        const int error = last_error();
        fprintf(stderr, "fwrite error %d\n", error);
        report_failure(FAILED_STANDARD_OUTPUT, error);
        return EXIT_FAILED;
    }
    return EXIT_SUCCEEDED;
}

// Opens, measures and reads the input whole into a buffer of its size,
// printing the progress line once it is measured. Prints the failure and
// returns its status; on success the caller owns the buffer.
int load_input(const char *path, unsigned char **buffer, int32_t *size) {
    FILE *in = nullptr;
    int error = open_input(path, &in, size);
    if (error != 0) {
        printf("fopen error %d\n", error);
        report_failure(FAILED_OPEN_INPUT, error);
        return EXIT_FAILED;
    }
    report.size = *size;
    print_progress_line(path, *size);

    *buffer = page_buffer_alloc(*size, &error);
    if (*buffer == nullptr) {
        fclose(in);
        printf("malloc error %d\n", error);
        report_failure(FAILED_MEMORY, error);
        return EXIT_NO_MEMORY;
    }
    error = read_input(in, *buffer, *size);
    if (error != 0) {
        printf("fread error %d\n", error);
        report_failure(FAILED_READ, error);
        page_buffer_free(*buffer, *size);
        *buffer = nullptr;
        return EXIT_FAILED;
    }
    return EXIT_SUCCEEDED;
}

// Shows the records of the input as a table, and writes nothing else.
int list_input(const char *path) {
    unsigned char *buffer = nullptr;
    int32_t size = 0;
    int status = load_input(path, &buffer, &size);
    if (status == EXIT_SUCCEEDED) {
        errno = 0;
        status = list_records(path, buffer, size, &output_block);
        page_buffer_free(buffer, size);
    }
    return status == EXIT_SUCCEEDED ? finish_standard_output() : status;
}

// Converts every record in use of the input.
int convert_input(const char *path) {
    // Only a conversion writes files, so only it has outputs for an
    // interruption to deal with.
    watch_interruptions();
    unsigned char *buffer = nullptr;
    int32_t size = 0;
    int status = load_input(path, &buffer, &size);
    if (status == EXIT_SUCCEEDED) {
        status = convert_records(path, buffer, size);
        page_buffer_free(buffer, size);
    }
    return status;
}

} // namespace

Request request_of(int argc, char **argv) {
    const bool list = argc >= 2 && strcmp(argv[1], "--list") == 0;
    if (argc < 2 || (list && argc < 3)) {
        return REQUEST_USAGE;
    }
    if (list) {
        return REQUEST_LIST;
    }
    if (asks_for_help(argv[1])) {
        return REQUEST_HELP;
    }
    return strcmp(argv[1], "--version") == 0 ? REQUEST_VERSION : REQUEST_CONVERSION;
}

const RunReport &last_run_report() {
    return report;
}

int run_request(Request request, char **argv) {
    report = RunReport{};
    report.size = -1;
    switch (request) {
    case REQUEST_USAGE:
        printf("RUDIDI  KRX.DAT\n");
        return EXIT_FAILED;
    case REQUEST_LIST:
        return list_input(argv[2]);
    case REQUEST_HELP:
        errno = 0;
        print_help();
        return finish_standard_output();
    case REQUEST_VERSION:
        errno = 0;
        printf("rudidi %s\n%s\n", VERSION, COPYRIGHT);
        return finish_standard_output();
    case REQUEST_CONVERSION:
        break;
    }
    return convert_input(argv[1]);
}

} // namespace rudidi
