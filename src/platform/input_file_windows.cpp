#include "input_file.h"

namespace rudidi {

bool stream_is_directory(FILE * /*in*/) {
    // The C runtime refuses to open a directory at all (EACCES).
    return false;
}

int64_t stream_size(FILE *in) {
    _fseeki64(in, 0, SEEK_END);
    const int64_t size = _ftelli64(in);
    _fseeki64(in, 0, SEEK_SET);
    return size;
}

} // namespace rudidi
