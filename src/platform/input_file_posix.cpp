#include "input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error_number.h"

namespace rudidi {
namespace {

// The error number of the input's kind, or 0 for one that may be read as
// a file: a regular file or a device.
int kind_error(int fd) {
    struct stat status {};
    errno = 0;
    if (fstat(fd, &status) != 0) {
        return last_error();
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    if (S_ISFIFO(status.st_mode)) {
        return ESPIPE;
    }
    return 0;
}

// Reads through `fd` wait for data again, as a stream expects.
int clear_nonblocking(int fd) {
    errno = 0;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return last_error();
    }
    return 0;
}

} // namespace

FILE *open_input_stream(const char *path, SystemError *error) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever
    // if none comes. The flag stays on the descriptor after the open, so
    // it is cleared once the input is known to be a file.
    errno = 0;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = last_system_error();
        return nullptr;
    }
    int number = kind_error(fd);
    if (number == 0) {
        number = clear_nonblocking(fd);
    }
    FILE *in = nullptr;
    if (number == 0) {
        errno = 0;
        in = fdopen(fd, "rb");
        if (in == nullptr) {
            number = last_error();
        }
    }
    if (in == nullptr) {
        close(fd);
    }
    *error = system_error(number);
    return in;
}

int64_t stream_size(FILE *in) {
    fseeko(in, 0, SEEK_END);
    const int64_t size = ftello(in);
    fseeko(in, 0, SEEK_SET);
    return size;
}

} // namespace rudidi
