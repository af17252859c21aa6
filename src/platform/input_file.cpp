#include "input_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace rudidi {

#ifdef _WIN32

bool stream_is_directory(FILE *) {
    // The C runtime refuses to open a directory at all (EACCES).
    return false;
}

int64_t stream_size(FILE *in) {
    _fseeki64(in, 0, SEEK_END);
    const int64_t size = _ftelli64(in);
    _fseeki64(in, 0, SEEK_SET);
    return size;
}

#else

bool stream_is_directory(FILE *in) {
    struct stat status {};
    return fstat(fileno(in), &status) == 0 && S_ISDIR(status.st_mode);
}

int64_t stream_size(FILE *in) {
    fseeko(in, 0, SEEK_END);
    const int64_t size = ftello(in);
    fseeko(in, 0, SEEK_SET);
    return size;
}

#endif

} // namespace rudidi
