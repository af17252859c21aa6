#include "input_file.h"

#include <cerrno>
#include <io.h>
#include <windows.h>

#include "error_number.h"
#include "file_error_windows.h"

namespace rudidi {

FILE *open_input_stream(const char *path, SystemError *error) {
    errno = 0;
    FILE *in = fopen(path, "rb");
    if (in == nullptr) {
        *error = open_error(path);
        return nullptr;
    }
    // A named pipe may seek here, and would then measure as 0 bytes; it is
    // refused by its kind instead, as on other systems. NUL and the console
    // are character devices, read as files.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
    if (GetFileType(handle) == FILE_TYPE_PIPE) {
        fclose(in);
        *error = {ESPIPE, PROBLEM_PIPE};
        return nullptr;
    }
    *error = {0, PROBLEM_OTHER};
    return in;
}

int64_t stream_size(FILE *in) {
    _fseeki64(in, 0, SEEK_END);
    const int64_t size = _ftelli64(in);
    _fseeki64(in, 0, SEEK_SET);
    return size;
}

} // namespace rudidi
