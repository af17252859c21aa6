// What the driver must know of the input before it trusts it: a stream
// open for reading that is neither a directory nor a pipe, and its size in
// 64 bits, so that a file too large for the converter's 32-bit sizes is
// recognised instead of misread (long is 32 bits on Windows, so plain
// ftell cannot tell).
#ifndef RUDIDI_PLATFORM_INPUT_FILE_H
#define RUDIDI_PLATFORM_INPUT_FILE_H

#include <cstdint>
#include <cstdio>

namespace rudidi {

// Opens `path` for binary reading. Returns the stream, or nullptr with the
// error number in *error: the open's own, EISDIR for a directory, or
// ESPIPE for a pipe or a FIFO, whose size cannot be measured. The open
// never waits: a FIFO without a writer is refused at once like any other.
FILE *open_input_stream(const char *path, int *error);

// Seeks to the end, reports the position as the size and seeks back to the
// start. A stream that cannot seek reports -1.
int64_t stream_size(FILE *in);

} // namespace rudidi

#endif
