#include "page_buffer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/mman.h>
#endif

namespace rudidi {

#ifdef _WIN32

unsigned char *page_buffer_alloc(int32_t size, int *error) {
    // A negative size would reach the call as a huge unsigned one; it is
    // refused here with the code the system gives for 0 bytes.
    if (size < 0) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // Committed pages come zero-filled. A request of 0 bytes goes to the
    // system, which refuses it with its own code (ERROR_INVALID_PARAMETER).
    void *region = VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_COMMIT, PAGE_READWRITE);
    if (region == nullptr) {
        *error = static_cast<int>(GetLastError());
    }
    return static_cast<unsigned char *>(region);
}

void page_buffer_free(unsigned char *buffer, int32_t size) {
    VirtualFree(buffer, static_cast<SIZE_T>(size), MEM_DECOMMIT);
}

#else

unsigned char *page_buffer_alloc(int32_t size, int *error) {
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

void page_buffer_free(unsigned char *buffer, int32_t size) {
    munmap(buffer, static_cast<size_t>(size));
}

#endif

} // namespace rudidi
