#include "input_loading.h"

#include <cerrno>
#include <cstdio>

#include "../conversion/record_file.h"
#include "../platform/console.h"
#include "../platform/input_file.h"
#include "../platform/input_region.h"
#include "exit_status.h"

namespace rudidi {
namespace {

void print_progress_line(const char *path, int32_t size) {
    char after[16];
    snprintf(after, sizeof after, " :%d ", static_cast<int>(size));
    if (!console_print_line(stderr, "Input File ", path, after)) {
        fprintf(stderr, "Input File %s :", path);
        fprintf(stderr, "%d \n", static_cast<int>(size));
    }
}

// Opens the input and measures it. Returns number 0, or the error of the
// open, of a directory, of an input that cannot be measured (a pipe), or
// of a file too large for 32-bit sizes.
SystemError open_input(const char *path, FILE **in, int32_t *size) {
    SystemError error{0, PROBLEM_OTHER};
    *in = open_input_stream(path, &error);
    if (*in == nullptr) {
        return error;
    }
    const int64_t measured = stream_size(*in);
    if (measured < 0) {
        error = {ESPIPE, PROBLEM_PIPE};
    } else if (measured > MAX_RECORD_FILE_SIZE) {
        error = {EOVERFLOW, PROBLEM_TOO_LARGE};
    } else {
        *size = static_cast<int32_t>(measured);
    }
    if (error.number != 0) {
        fclose(*in);
        *in = nullptr;
    }
    return error;
}

// Reads the whole input into the buffer and closes it. A short read leaves
// the zero-filled rest as it is; only a read error is a failure.
SystemError read_input(FILE *in, unsigned char *buffer, int32_t size) {
    SystemError error{0, PROBLEM_OTHER};
    errno = 0;
    if (fread(buffer, static_cast<size_t>(size), 1, in) != 1 && ferror(in) != 0) {
        error = {last_error(), PROBLEM_DEVICE};
    }
    fclose(in);
    return error;
}

} // namespace

int load_input(RunSummary *summary, unsigned char **buffer, int32_t *size) {
    FILE *in = nullptr;
    const SystemError open_error = open_input(summary->input, &in, size);
    if (open_error.number != 0) {
        return fail_run(summary, FAILED_OPEN_INPUT, open_error);
    }
    summary->size = *size;
    print_progress_line(summary->input, *size);

    int code = 0;
    *buffer = input_region_alloc(*size, &code);
    if (*buffer == nullptr) {
        fclose(in);
        return fail_run(summary, FAILED_MEMORY, {code, PROBLEM_OTHER});
    }
    const SystemError read_error = read_input(in, *buffer, *size);
    if (read_error.number != 0) {
        input_region_free(*buffer, *size);
        *buffer = nullptr;
        return fail_run(summary, FAILED_READ, read_error);
    }
    return EXIT_SUCCEEDED;
}

} // namespace rudidi
