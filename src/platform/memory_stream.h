// A stream of the standard library over a caller's block of memory: it
// writes, seeks and buffers like a file stream, but every byte stays in the
// block. The driver renders each output into one and hands the finished
// bytes to the file in a single write, so that seeking back to patch the
// size fields costs no trip to the file system.
#ifndef RUDIDI_PLATFORM_MEMORY_STREAM_H
#define RUDIDI_PLATFORM_MEMORY_STREAM_H

#include <cstddef>
#include <cstdio>

// Opens a stream for binary writing over the `size` bytes at `block`, or
// returns nullptr where the system has no such streams; the caller then
// writes to the file stream itself. A write that would pass the end of the
// block fails, and the stream may store a 0 byte just after what it holds.
FILE *memory_stream_open(unsigned char *block, size_t size);

#endif
