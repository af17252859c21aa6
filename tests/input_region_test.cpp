// The input buffer's memory, seen from inside the process: a region of the
// file's size, zero-filled, refused for 0 bytes with the system's own code,
// and given back whole, so that its addresses are free again. Windows'
// VirtualFree with MEM_DECOMMIT would leave the region reserved (up to
// 2 GiB for every file dropped onto the program); VirtualQuery tells. The
// converter's own release is watched by strace too (buffer_release_test).
#include <gtest/gtest.h>

#include <cstdint>

#include "../src/platform/input_region.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const int EMPTY_REQUEST_ERROR = ERROR_INVALID_PARAMETER;

// Whether any part of the process's address space is still taken at
// `address`: committed, or only reserved.
bool is_taken(const unsigned char *address) {
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(address, &region, sizeof region) == sizeof region &&
           region.State != MEM_FREE;
}
#else
const int EMPTY_REQUEST_ERROR = EINVAL;

// Whether the page of `address` is mapped: mincore refuses an unmapped one
// with ENOMEM.
bool is_taken(const unsigned char *address) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void *>(start), 1, &resident) == 0 || errno != ENOMEM;
}
#endif

// Three odd megabytes: no other allocation of the test is so large.
constexpr int32_t SIZE = 3 * 1024 * 1024 + 5;

TEST(InputRegion, GivesAZeroFilledRegionAndTakesItBackWhole) {
    int error = 0;
    unsigned char *buffer = rudidi::input_region_alloc(SIZE, &error);
    ASSERT_NE(buffer, nullptr) << "error " << error;
    bool zero = true;
    for (int32_t at = 0; at < SIZE; at++) {
        zero = zero && buffer[at] == 0;
    }
    EXPECT_TRUE(zero);
    buffer[SIZE - 1] = 1;
    EXPECT_TRUE(is_taken(buffer));
    EXPECT_TRUE(is_taken(buffer + SIZE - 1));
    rudidi::input_region_free(buffer, SIZE);
    EXPECT_FALSE(is_taken(buffer));
    EXPECT_FALSE(is_taken(buffer + SIZE - 1));
}

TEST(InputRegion, RefusesAnEmptyRequestWithTheSystemsCode) {
    int error = 0;
    EXPECT_EQ(rudidi::input_region_alloc(0, &error), nullptr);
    EXPECT_EQ(error, EMPTY_REQUEST_ERROR);
}

} // namespace
