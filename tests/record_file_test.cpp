// The record views: which records exist, where each ends, and how a slot is
// assembled, always within the bytes of the file.
#include "record_file.h"

#include <gtest/gtest.h>

#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "record_builder.h"
#include "table_case.h"

namespace {

using namespace rudidi;

struct FileSize {
    const char *name;
    int32_t file_size;
    int32_t records;
};
RUDIDI_CASE_PRINTS_ITS_NAME(FileSize)

const FileSize FILE_SIZES[] = {
    {"0 bytes", 0, 0},       {"1 byte", 1, 0},        {"1024 bytes", 1024, 0},
    {"1025 bytes", 1025, 1}, {"3072 bytes", 3072, 1}, {"3073 bytes", 3073, 2},
    {"5120 bytes", 5120, 2}, {"5121 bytes", 5121, 3}, {"INT32_MAX bytes", INT32_MAX, 1048576},
};

class CountsRecordsStartingBeforeTheEnd : public ::testing::TestWithParam<FileSize> {};

TEST_P(CountsRecordsStartingBeforeTheEnd, Case) {
    EXPECT_EQ(record_count(GetParam().file_size), GetParam().records);
}

RUDIDI_CASES(RecordCount, CountsRecordsStartingBeforeTheEnd, FILE_SIZES);

TEST(RecordAt, BoundsEachRecordByTheFileSize) {
    const fixture::Bytes file(1024 + 2048 + 10, 0);
    const auto size = static_cast<int32_t>(file.size());
    const RecordView first = record_at(file.data(), size, 0);
    const RecordView last = record_at(file.data(), size, 1);
    EXPECT_EQ(first.start, file.data() + 1024);
    EXPECT_EQ(first.available, 2048);
    EXPECT_EQ(last.start, file.data() + 3072);
    EXPECT_EQ(last.available, 10);
}

// Address space for a buffer of the largest file, reserved but never
// backed: pointers into it are valid, and no byte of it is ever read.
class ReservedRegion {
  public:
    explicit ReservedRegion(size_t size) : size_(size) {
#ifdef _WIN32
        start_ =
            static_cast<unsigned char *>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
#else
        void *region =
            mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        start_ = region == MAP_FAILED ? nullptr : static_cast<unsigned char *>(region);
#endif
    }
    ReservedRegion(const ReservedRegion &) = delete;
    ReservedRegion &operator=(const ReservedRegion &) = delete;
    ~ReservedRegion() {
        if (start_ != nullptr) {
#ifdef _WIN32
            VirtualFree(start_, 0, MEM_RELEASE);
#else
            munmap(start_, size_);
#endif
        }
    }
    const unsigned char *start() const {
        return start_;
    }

  private:
    unsigned char *start_ = nullptr;
    size_t size_;
};

TEST(RecordAt, LastRecordOfTheLargestFileStaysInside32Bits) {
    const ReservedRegion buffer(size_t{INT32_MAX});
    if (buffer.start() == nullptr) {
        GTEST_SKIP() << "this host cannot reserve 2 GiB of address space in one piece";
    }
    const RecordView last = record_at(buffer.start(), INT32_MAX, 1048575);
    EXPECT_EQ(last.start - buffer.start(), int64_t{2147482624});
    EXPECT_EQ(last.available, 1023);
    EXPECT_EQ(record_number(1048575), 1048576);
}

TEST(RecordInUse, AnyNonzeroFirstByteCounts) {
    fixture::Bytes file = fixture::record_file(3);
    file[fixture::record_offset(1)] = 0x01;
    file[fixture::record_offset(3)] = 0xff;
    // Record 2 is not in use even though its duration slots are full.
    fixture::put_record(file, 2, std::vector<int32_t>(511, 3480), 0);
    const auto size = static_cast<int32_t>(file.size());
    EXPECT_TRUE(record_in_use(record_at(file.data(), size, 0)));
    EXPECT_FALSE(record_in_use(record_at(file.data(), size, 1)));
    EXPECT_TRUE(record_in_use(record_at(file.data(), size, 2)));
}

TEST(RecordDuration, AssemblesSignedLittleEndianSlots) {
    fixture::Bytes file = fixture::record_file(2);
    fixture::put_record(file, 1, {1, 0x12345678, -1, INT32_MIN, INT32_MAX, 1048577});
    fixture::put_le32(file, fixture::record_offset(1) + 2044, 0x0a0b0c0d); // slot 511
    fixture::put_record(file, 2, {99});
    const RecordView record = record_at(file.data(), static_cast<int32_t>(file.size()), 0);
    EXPECT_EQ(record_duration(record, 1), 1);
    EXPECT_EQ(record_duration(record, 2), 0x12345678);
    EXPECT_EQ(record_duration(record, 3), -1);
    EXPECT_EQ(record_duration(record, 4), INT32_MIN);
    EXPECT_EQ(record_duration(record, 5), INT32_MAX);
    EXPECT_EQ(record_duration(record, 6), 1048577);
    EXPECT_EQ(record_duration(record, 7), 0);
    // The last slot ends at the end of the record, just before record 2's
    // in-use byte, which it must not pick up.
    EXPECT_EQ(record_duration(record, 511), 0x0a0b0c0d);
}

TEST(RecordDuration, BytesPastTheEndOfTheFileReadAsZero) {
    fixture::Bytes file = fixture::record_file(1);
    fixture::put_record(file, 1, {3480, 0x7f010203, 0x44332211});
    // Cut the file two bytes into slot 2: its two low bytes remain. The
    // buffer is exactly the file, so a read past it would be a fault.
    file.resize(1024 + 8 + 2);
    const RecordView record = record_at(file.data(), static_cast<int32_t>(file.size()), 0);
    EXPECT_EQ(record.available, 10);
    EXPECT_EQ(record_duration(record, 1), 3480);
    EXPECT_EQ(record_duration(record, 2), 0x0203);
    EXPECT_EQ(record_duration(record, 3), 0);
    EXPECT_EQ(record_duration(record, 511), 0);
}

TEST(RecordDuration, OneByteRecordHasAnEmptyList) {
    fixture::Bytes file(1025, 0);
    file[1024] = 7;
    const RecordView record = record_at(file.data(), 1025, 0);
    EXPECT_TRUE(record_in_use(record));
    EXPECT_EQ(record_duration(record, 1), 0);
}

} // namespace
