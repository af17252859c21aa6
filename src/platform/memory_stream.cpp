#include "memory_stream.h"

#ifdef _WIN32

FILE *memory_stream_open(unsigned char *, size_t) {
    // The C runtime has no stream over memory.
    return nullptr;
}

#else

FILE *memory_stream_open(unsigned char *block, size_t size) {
    return fmemopen(block, size, "wb");
}

#endif
