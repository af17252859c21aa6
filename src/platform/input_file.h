// What the driver must know of the open input stream before it trusts it:
// whether it is a directory, and its size in 64 bits, so that a file too
// large for the converter's 32-bit sizes is recognised instead of misread
// (long is 32 bits on Windows, so plain ftell cannot tell).
#ifndef RUDIDI_PLATFORM_INPUT_FILE_H
#define RUDIDI_PLATFORM_INPUT_FILE_H

#include <cstdint>
#include <cstdio>

namespace rudidi {

// True when the stream was opened on a directory. Some systems open a
// directory for reading and only fail on the first read.
bool stream_is_directory(FILE *in);

// Seeks to the end, reports the position as the size and seeks back to the
// start. A stream that cannot seek reports -1.
int64_t stream_size(FILE *in);

} // namespace rudidi

#endif
