#include "input_region.h"

#include <cerrno>
#include <sys/mman.h>

namespace rudidi {

unsigned char *input_region_alloc(int32_t size, int *error) {
    // mmap refuses a length of 0 with EINVAL; saying so here keeps that
    // true on every system, and keeps a negative size away from the call.
    if (size <= 0) {
        *error = EINVAL;
        return nullptr;
    }
    void *region = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        *error = errno;
        return nullptr;
    }
    return static_cast<unsigned char *>(region);
}

void input_region_free(unsigned char *buffer, int32_t size) {
    munmap(buffer, static_cast<size_t>(size));
}

} // namespace rudidi
