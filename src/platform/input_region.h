// The input buffer's memory, straight from the system's page allocator: one
// zero-filled, readable and writable region, or nothing. On Windows this is
// VirtualAlloc/VirtualFree and the code from GetLastError; elsewhere an
// anonymous mapping with the same contract and errno as the code.
#ifndef RUDIDI_PLATFORM_INPUT_REGION_H
#define RUDIDI_PLATFORM_INPUT_REGION_H

#include <cstdint>

namespace rudidi {

// Returns a zero-filled region of `size` bytes, or nullptr with the system's
// own error code in *error. A request of 0 bytes is always refused.
unsigned char *input_region_alloc(int32_t size, int *error);

// Gives back a region that input_region_alloc returned for the same size,
// whole: afterwards its addresses are free for any other use.
void input_region_free(unsigned char *buffer, int32_t size);

} // namespace rudidi

#endif
