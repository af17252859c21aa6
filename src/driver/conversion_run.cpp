#include "conversion_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../conversion/record_file.h"
#include "../conversion/wav_output.h"
#include "../platform/command_line.h"
#include "../platform/input_file.h"
#include "../platform/interruption.h"
#include "../platform/page_buffer.h"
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

// An error number for a failure the stream reported without setting errno.
// errno is cleared before every call whose number is printed, so that the
// number is that call's own and not one left over from an earlier call.
int error_or_io(int error) {
    return error != 0 ? error : EIO;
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
        error = error_or_io(errno);
    }
    fclose(in);
    return error;
}

// Builds the record's whole WAV file in the block.
void render_wav(OutputBlock *file, RecordView record) {
    write_wav_header(file);
    const int32_t data_size = render_record(file, record);
    patch_wav_sizes(file, data_size);
}

// Writes the finished file to the freshly created output and closes it; a
// file that does not close complete is discarded. Returns 0, or the error
// number of the write or close that failed.
int write_output(FILE *out, const OutputBlock *file) {
    // Unbuffered, so the bytes go from the block to the file in one write
    // and are not copied into the stream's buffer on the way.
    setvbuf(out, nullptr, _IONBF, 0);
    const auto length = static_cast<size_t>(file->length);
    errno = 0;
    if (fwrite(file->bytes, 1, length, out) != length || ferror(out) != 0) {
        const int error = error_or_io(errno);
        // An incomplete WAV would pass for a real one; leave none behind.
        output_discarded(out);
        return error;
    }
    output_closing(out);
    errno = 0;
    if (fclose(out) != 0) {
        const int error = error_or_io(errno);
        output_discarded_after_close();
        return error;
    }
    output_closed();
    return 0;
}

// Converts one record in use. Prints the failure and returns its status.
int convert_record(const char *path, int32_t number, RecordView record) {
    if (!format_output_name(output_name, path, number)) {
        printf("fopen error %s %d\n", path, ENAMETOOLONG);
        return EXIT_FAILED;
    }
    // Built before the file is created, so that the file exists unfinished
    // only for the one write.
    render_wav(&output_block, record);
    output_creating(output_name);
    errno = 0;
    FILE *out = fopen(output_name, "wb");
    const int open_error = error_or_io(errno);
    output_created(out);
    if (out == nullptr) {
        printf("fopen error %s %d\n", output_name, open_error);
        return EXIT_FAILED;
    }
    const int error = write_output(out, &output_block);
    if (error != 0) {
        printf("fwrite error %s %d\n", output_name, error);
        return EXIT_FAILED;
    }
    return EXIT_CONVERTED;
}

// Converts every record in use, in file order, up to the first failure.
int convert_records(const char *path, const unsigned char *buffer, int32_t size) {
    const int32_t count = record_count(size);
    int status = EXIT_CONVERTED;
    for (int32_t index = 0; index < count && status == EXIT_CONVERTED; index++) {
        const RecordView record = record_at(buffer, size, index);
        if (record_in_use(record)) {
            status = convert_record(path, record_number(index), record);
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
        fprintf(stderr, "fwrite error %d\n", error_or_io(errno));
        return EXIT_FAILED;
    }
    return EXIT_CONVERTED;
}

// Opens, measures and reads the input whole into a buffer of its size,
// printing the progress line once it is measured. Prints the failure and
// returns its status; on success the caller owns the buffer.
int load_input(const char *path, unsigned char **buffer, int32_t *size) {
    FILE *in = nullptr;
    int error = open_input(path, &in, size);
    if (error != 0) {
        printf("fopen error %d\n", error);
        return EXIT_FAILED;
    }
    fprintf(stderr, "Input File %s :", path);
    fprintf(stderr, "%d \n", *size);

    *buffer = page_buffer_alloc(*size, &error);
    if (*buffer == nullptr) {
        fclose(in);
        printf("malloc error %d\n", error);
        return EXIT_NO_MEMORY;
    }
    error = read_input(in, *buffer, *size);
    if (error != 0) {
        printf("fread error %d\n", error);
        page_buffer_free(*buffer, *size);
        *buffer = nullptr;
        return EXIT_FAILED;
    }
    return EXIT_CONVERTED;
}

// Shows the records of the input as a table, and writes nothing else.
int list_input(const char *path) {
    unsigned char *buffer = nullptr;
    int32_t size = 0;
    int status = load_input(path, &buffer, &size);
    if (status == EXIT_CONVERTED) {
        errno = 0;
        status = list_records(path, buffer, size, &output_block);
        page_buffer_free(buffer, size);
    }
    return status == EXIT_CONVERTED ? finish_standard_output() : status;
}

// Converts every record in use of the input.
int convert_input(const char *path) {
    // Only a conversion writes files, so only it has outputs for an
    // interruption to deal with.
    watch_interruptions();
    unsigned char *buffer = nullptr;
    int32_t size = 0;
    int status = load_input(path, &buffer, &size);
    if (status == EXIT_CONVERTED) {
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

int run_conversion(int argc, char **argv) {
    switch (request_of(argc, argv)) {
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
