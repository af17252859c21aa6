// What the driver must know of the input before it trusts it: a stream
// open for reading that is neither a directory nor a pipe, and its size in
// 64 bits, so that a file too large for the converter's 32-bit sizes is
// recognised instead of misread (long is 32 bits on Windows, so plain
// ftell cannot tell).
#ifndef RUDIDI_PLATFORM_INPUT_FILE_H
#define RUDIDI_PLATFORM_INPUT_FILE_H

#include <cstdint>
#include <cstdio>

#include "error_number.h"

namespace rudidi {

// Opens `path` for binary reading. Returns the stream, or nullptr with the
// error in *error: the open's own number (on Windows EACCES for a folder,
// which the runtime refuses to open, and for a file another program holds),
// or EISDIR for a directory and ESPIPE for a pipe or a FIFO, whose size
// cannot be measured; and what it means, a folder, a file held, a pipe or
// the rest. The open never waits: a FIFO without a writer is refused at
// once like any other.
FILE *open_input_stream(const char *path, SystemError *error);

// Seeks to the end, reports the position as the size and seeks back to the
// start. A stream that cannot seek reports -1.
int64_t stream_size(FILE *in);

} // namespace rudidi

#endif
