#include "conversion_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../conversion/record_file.h"
#include "../conversion/wav_output.h"
#include "../platform/input_file.h"
#include "../platform/memory_stream.h"
#include "../platform/page_buffer.h"

namespace {

// Sizes, offsets and counts are signed 32-bit throughout; a file of 2 GiB or
// more cannot be described by them and is refused as too large to open.
constexpr int64_t MAX_INPUT_SIZE = INT32_MAX;

// Each output is rendered whole into this block through a memory stream:
// header, frames, and the size patch seeking back over them, all without
// the file system. The finished file then goes out in one write, so that
// creating it and storing its bytes is all a record costs. One output is
// open at a time, so one block serves them all. The extra byte leaves room
// for the 0 a memory stream may store after its data.
unsigned char output_block[WAV_MAX_FILE_SIZE + 1];

// The memory stream's own buffer. It gathers the header, the patches and
// short runs, which would each cost a call into the stream's memory if
// unbuffered, and it holds the whole file of an empty train (1068 bytes),
// so the smallest outputs reach the block in one go at the size patch.
// It is no larger than that, because the stream hands whole buffers'
// worth of a long write straight on: most of a long run's bytes are
// copied once, from the constant run data into the block, and not twice.
constexpr int32_t STAGING_BUFFER_SIZE = 2048;
static_assert(STAGING_BUFFER_SIZE >= WAV_HEADER_SIZE + 2 * EDGE_FRAMES * FRAME_SIZE,
              "an empty train's file fits the buffer");
char staging_stream_buffer[STAGING_BUFFER_SIZE];

// Where the system has no memory streams, each output stream buffers its
// whole file instead, so that the header and the frames reach the file
// system in one call and the patch in a few more.
char output_stream_buffer[WAV_MAX_FILE_SIZE];

// The memory stream over output_block, or nullptr where there is none.
FILE *open_staging_stream() {
    FILE *staging = memory_stream_open(output_block, sizeof output_block);
    if (staging != nullptr) {
        setvbuf(staging, staging_stream_buffer, _IOFBF, sizeof staging_stream_buffer);
    }
    return staging;
}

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

// Renders the record's WAV file into `out`. Returns the file's length.
int32_t render_wav(FILE *out, RecordView record) {
    write_wav_header(out);
    const int32_t data_size = render_record(out, record);
    patch_wav_sizes(out, data_size);
    return WAV_HEADER_SIZE + data_size;
}

// Renders the file through the memory stream `staging` and writes it to the
// freshly created `out` in one call. Returns 0 or the error number.
int write_staged(FILE *staging, FILE *out, RecordView record) {
    rewind(staging);
    const int32_t length = render_wav(staging, record);
    if (fflush(staging) != 0 || ferror(staging) != 0) {
        return error_or_io(errno);
    }
    // Unbuffered, so the finished bytes are not copied once more on the way.
    setvbuf(out, nullptr, _IONBF, 0);
    fwrite(output_block, 1, static_cast<size_t>(length), out);
    return 0;
}

// Writes one record's WAV file to a freshly created stream and closes it;
// through `staging` unless that is nullptr.
int write_output(FILE *staging, FILE *out, RecordView record) {
    int error = 0;
    if (staging != nullptr) {
        error = write_staged(staging, out, record);
    } else {
        setvbuf(out, output_stream_buffer, _IOFBF, sizeof output_stream_buffer);
        render_wav(out, record);
    }
    const int closed = close_output(out);
    return error != 0 ? error : closed;
}

// An output name, "<path><number>.wav" with the number as "%02d" prints
// it. The path is the same for every record, so it is copied in once per
// run and each record writes only its number and the suffix: printing the
// whole name through snprintf for every file took about a fifth of the
// converter's own work for the file of an empty train.
struct OutputName {
    char text[OUTPUT_NAME_SIZE];
    size_t path_length;
};

constexpr char OUTPUT_SUFFIX[] = ".wav";

// The fewest digits a record number is written with.
constexpr int NUMBER_MIN_DIGITS = 2;

void start_output_name(OutputName *name, const char *path) {
    name->path_length = strlen(path);
    if (name->path_length < sizeof name->text) {
        memcpy(name->text, path, name->path_length);
    }
}

// Writes `number` (not negative) and the suffix after the path. False when
// the name with its terminator does not fit OUTPUT_NAME_SIZE; the name must
// then not be used.
bool finish_output_name(OutputName *name, int32_t number) {
    char digits[10]; // INT32_MAX has 10
    int count = 0;
    for (auto left = static_cast<uint32_t>(number); left > 0 || count < NUMBER_MIN_DIGITS;
         left /= 10) {
        digits[count++] = static_cast<char>('0' + left % 10);
    }
    if (name->path_length + static_cast<size_t>(count) + sizeof OUTPUT_SUFFIX > sizeof name->text) {
        return false;
    }
    char *at = name->text + name->path_length;
    while (count > 0) {
        *at++ = digits[--count];
    }
    memcpy(at, OUTPUT_SUFFIX, sizeof OUTPUT_SUFFIX);
    return true;
}

// Converts one record in use. Prints the failure and returns its status.
int convert_record(FILE *staging, OutputName *name, const char *path, int32_t number,
                   RecordView record) {
    if (!finish_output_name(name, number)) {
        printf("fopen error %s %d\n", path, ENAMETOOLONG);
        return EXIT_FAILED;
    }
    FILE *out = fopen(name->text, "wb");
    if (out == nullptr) {
        printf("fopen error %s %d\n", name->text, errno);
        return EXIT_FAILED;
    }
    const int error = write_output(staging, out, record);
    if (error != 0) {
        // An incomplete WAV would pass for a real one; leave none behind.
        remove(name->text);
        printf("fwrite error %s %d\n", name->text, error);
        return EXIT_FAILED;
    }
    return EXIT_CONVERTED;
}

// Converts every record in use, in file order, up to the first failure.
int convert_records(const char *path, const unsigned char *buffer, int32_t size) {
    FILE *staging = open_staging_stream();
    OutputName name;
    start_output_name(&name, path);
    const int32_t count = record_count(size);
    int status = EXIT_CONVERTED;
    for (int32_t index = 0; index < count && status == EXIT_CONVERTED; index++) {
        const RecordView record = record_at(buffer, size, index);
        if (record_in_use(record)) {
            status = convert_record(staging, &name, path, record_number(index), record);
        }
    }
    if (staging != nullptr) {
        fclose(staging);
    }
    return status;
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
