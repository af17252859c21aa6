/*
 * Writes a block to the stream the platform's create_output opened.
 */
#include "output_file.h"

#include "output_stream.h"

namespace rudidi {

SystemError write_output(const unsigned char *bytes, size_t length) {
    FILE *stream = output_stream();
    // Cleared so that no earlier errno passes for this write's.
    errno = 0;
    if (fwrite(bytes, 1, length, stream) != length || ferror(stream) != 0) {
        return last_write_error();
    }
    return {0, PROBLEM_OTHER};
}

} // namespace rudidi
