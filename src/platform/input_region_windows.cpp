#include "input_region.h"

#include <windows.h>

namespace rudidi {

unsigned char *input_region_alloc(int32_t size, int *error) {
    // A negative size would reach the call as a huge unsigned one; it is
    // refused here with the code the system gives for 0 bytes.
    if (size < 0) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // Committed pages come zero-filled. A request of 0 bytes goes to the
    // system, which refuses it with its own code (ERROR_INVALID_PARAMETER).
    void *region =
        VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (region == nullptr) {
        *error = static_cast<int>(GetLastError());
    }
    return static_cast<unsigned char *>(region);
}

// The reservation goes too, not only the pages (MEM_DECOMMIT would keep up
// to 2 GiB of address space reserved for each file dropped onto the
// program, until the process ends). MEM_RELEASE takes the whole region the
// allocation made, and refuses any size but 0 (ERROR_INVALID_PARAMETER).
void input_region_free(unsigned char *buffer, int32_t /*size*/) {
    VirtualFree(buffer, 0, MEM_RELEASE);
}

} // namespace rudidi
