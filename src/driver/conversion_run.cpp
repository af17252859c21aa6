#include "conversion_run.h"

#include <cerrno>
#include <cstdio>

#include "../conversion/record_file.h"
#include "../conversion/wav_output.h"
#include "../platform/input_file.h"
#include "../platform/page_buffer.h"

namespace {

// Sizes, offsets and counts are signed 32-bit throughout; a file of 2 GiB or
// more cannot be described by them and is refused as too large to open.
constexpr int64_t MAX_INPUT_SIZE = INT32_MAX;

// Each output stream buffers its whole file, so that the header, the frames
// and the size patch reach the file system in a handful of calls. One output
// is open at a time, so one buffer serves them all.
char output_stream_buffer[WAV_MAX_FILE_SIZE];

// An error number for a failure the stream reported without setting errno.
int error_or_io(int error) {
    return error != 0 ? error : EIO;
}

// Opens the input and measures it. Returns 0, or the error number of the
// open, of a directory, or of a file too large for 32-bit sizes.
int open_input(const char *path, FILE **in, int32_t *size) {
    *in = fopen(path, "rb");
    if (*in == nullptr) {
        return errno;
    }
    int error = 0;
    if (stream_is_directory(*in)) {
        error = EISDIR;
    } else {
        const int64_t measured = stream_size(*in);
        if (measured > MAX_INPUT_SIZE) {
            error = EOVERFLOW;
        }
        // A stream that cannot seek measures -1; the buffer request for it
        // is refused like that of an empty file.
        *size = static_cast<int32_t>(measured < 0 ? -1 : measured);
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
    fread(buffer, static_cast<size_t>(size), 1, in);
    const int error = ferror(in) != 0 ? error_or_io(errno) : 0;
    fclose(in);
    return error;
}

// Flushes and closes an output. Returns 0, or the error number of the first
// write, flush or close that failed.
int close_output(FILE *out) {
    int error = 0;
    if (fflush(out) != 0 || ferror(out) != 0) {
        error = error_or_io(errno);
    }
    if (fclose(out) != 0 && error == 0) {
        error = error_or_io(errno);
    }
    return error;
}

// Writes one record's WAV file to a freshly created stream and closes it.
int write_output(FILE *out, RecordView record) {
    setvbuf(out, output_stream_buffer, _IOFBF, sizeof output_stream_buffer);
    write_wav_header(out);
    const int32_t data_size = render_record(out, record);
    patch_wav_sizes(out, data_size);
    return close_output(out);
}

// Builds "<path><number>.wav". False when it does not fit OUTPUT_NAME_SIZE;
// the name is then cut short inside the buffer and must not be used.
bool format_output_name(char (&name)[OUTPUT_NAME_SIZE], const char *path, int32_t number) {
    const int length = snprintf(name, sizeof name, "%s%02d.wav", path, number);
    return length >= 0 && length < OUTPUT_NAME_SIZE;
}

// Converts one record in use. Prints the failure and returns its status.
int convert_record(const char *path, int32_t number, RecordView record) {
    char name[OUTPUT_NAME_SIZE];
    if (!format_output_name(name, path, number)) {
        printf("fopen error %s %d\n", path, ENAMETOOLONG);
        return EXIT_FAILED;
    }
    FILE *out = fopen(name, "wb");
    if (out == nullptr) {
        printf("fopen error %s %d\n", name, errno);
        return EXIT_FAILED;
    }
    const int error = write_output(out, record);
    if (error != 0) {
        // An incomplete WAV would pass for a real one; leave none behind.
        remove(name);
        printf("fwrite error %s %d\n", name, error);
        return EXIT_FAILED;
    }
    return EXIT_CONVERTED;
}

// Converts every record in use, in file order, up to the first failure.
int convert_records(const char *path, const unsigned char *buffer, int32_t size) {
    const int32_t count = record_count(size);
    for (int32_t index = 0; index < count; index++) {
        const RecordView record = record_at(buffer, size, index);
        if (!record_in_use(record)) {
            continue;
        }
        const int status = convert_record(path, record_number(index), record);
        if (status != EXIT_CONVERTED) {
            return status;
        }
    }
    return EXIT_CONVERTED;
}

} // namespace

int run_conversion(int argc, char **argv) {
    if (argc < 2) {
        printf("RUDIDI  KRX.DAT\n");
        return EXIT_FAILED;
    }
    const char *path = argv[1];

    FILE *in = nullptr;
    int32_t size = 0;
    int error = open_input(path, &in, &size);
    if (error != 0) {
        printf("fopen error %d\n", error);
        return EXIT_FAILED;
    }
    fprintf(stderr, "Input File %s :", path);
    fprintf(stderr, "%d \n", size);

    unsigned char *buffer = page_buffer_alloc(size, &error);
    if (buffer == nullptr) {
        fclose(in);
        printf("malloc error %d\n", error);
        return EXIT_NO_MEMORY;
    }
    error = read_input(in, buffer, size);
    if (error != 0) {
        printf("fread error %d\n", error);
    }
    const int status = error != 0 ? EXIT_FAILED : convert_records(path, buffer, size);
    page_buffer_free(buffer, size);
    return status;
}
