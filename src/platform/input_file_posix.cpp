#include "input_file.h"

#include <sys/stat.h>

namespace rudidi {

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

} // namespace rudidi
