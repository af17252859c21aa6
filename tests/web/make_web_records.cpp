// Writes the record files the page's tests read, into FOLDER: a table of
// files that show every way a list ends and every way a file may end, a
// file of several hundred records that crosses the page's slices, one of
// several thousand records in use, the largest file there is (sparse),
// and seeded random files. With --entries it writes ENTRIES.DAT alone:
// more records in use than a zip holds without ZIP64. Each is laid out by
// the record builder from the record file rules alone.
//
//   make_web_records FOLDER [--entries]
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "record_builder.h"

namespace {

constexpr int32_t FRAME_TICKS = 348;
constexpr int32_t LONGEST = 0x100000;
constexpr size_t RANDOM_FILES = 24;

// Every way a list ends, and the values around each bound: a 0, a value
// just above the longest, all 511 slots, the size limit (also at slot 511),
// negative and
// sub-frame durations, in-use bytes other than 1, and numbers past 99.
fixture::Bytes list_ends() {
    fixture::Bytes file = fixture::record_file(3);
    fixture::put_record(file, 1, {FRAME_TICKS * 40, FRAME_TICKS * 40, 0, FRAME_TICKS});
    fixture::put_record(file, 2, {FRAME_TICKS, LONGEST + 1, FRAME_TICKS});
    fixture::put_record(file, 3, {LONGEST, LONGEST, FRAME_TICKS}, 0x80);
    fixture::put_record(file, 4, std::vector<int32_t>(511, FRAME_TICKS + 347));
    fixture::put_record(file, 5, std::vector<int32_t>(511, FRAME_TICKS * 1000));
    fixture::put_record(file, 6, {-1, 347, -LONGEST, FRAME_TICKS * 2, 1, 349}, 0xff);
    fixture::put_record(file, 7, {INT32_MIN, INT32_MAX});
    fixture::put_record(file, 8, std::vector<int32_t>(511, LONGEST));
    fixture::put_record(file, 9, fixture::limit_at_the_last_slot());
    fixture::put_record(file, 99, {FRAME_TICKS});
    fixture::put_record(file, 100, {FRAME_TICKS * 2, FRAME_TICKS});
    fixture::put_record(file, 101, {LONGEST - 1});
    return file;
}

// A trailing record cut short in the middle of a slot: its missing bytes
// read as 0.
fixture::Bytes cut_record() {
    fixture::Bytes file = fixture::record_file(2);
    fixture::put_record(file, 1, {FRAME_TICKS * 3});
    fixture::put_record(file, 2, std::vector<int32_t>(200, FRAME_TICKS * 2 + 5));
    file.resize(fixture::record_offset(2) + 4 * 100 + 2);
    return file;
}

// 1300 records, some in use on either side of each 512-record slice: the
// last record of each slice uses all 511 slots, and the last record of the
// file is cut short right after a record of 511 slots.
fixture::Bytes across_slices() {
    fixture::Bytes file = fixture::record_file(1300);
    for (size_t number = 1; number <= 1300; number += 7) {
        fixture::put_record(file, number, {FRAME_TICKS * static_cast<int32_t>(number % 50 + 1)});
    }
    for (size_t number : {511, 513, 1025}) {
        fixture::put_record(file, number, {FRAME_TICKS * 5, FRAME_TICKS * 6, FRAME_TICKS});
    }
    for (size_t number : {512, 1024, 1299}) {
        fixture::put_record(file, number,
                            std::vector<int32_t>(511, FRAME_TICKS + static_cast<int32_t>(number)));
    }
    fixture::put_record(file, 1300, std::vector<int32_t>(511, FRAME_TICKS * 3));
    file.resize(file.size() - 1000);
    return file;
}

// 812 records, every one in use with all 511 slots of one frame, the last
// cut short after the first byte of its slot 100: in the slice read before
// the last, at the same place, lay a whole record, but the bytes the last
// record lacks must read as 0 (its list ends at slot 101), not as what the
// reader's buffer or the module's held.
fixture::Bytes stale_tail() {
    constexpr size_t records = 812;
    fixture::Bytes file = fixture::record_file(records);
    for (size_t number = 1; number <= records; number++) {
        fixture::put_record(file, number, std::vector<int32_t>(511, FRAME_TICKS));
    }
    file.resize(fixture::record_offset(records) + 4 * 100 + 1);
    return file;
}

// 4000 records, 3429 of them in use (all but every 7th), each a short
// train of its own length: a table far longer than a screen.
fixture::Bytes many_records() {
    constexpr size_t records = 4000;
    fixture::Bytes file = fixture::record_file(records);
    for (size_t number = 1; number <= records; number++) {
        if (number % 7 != 0) {
            const auto slots = static_cast<int32_t>(number % 5 + 1);
            fixture::put_record(
                file, number,
                std::vector<int32_t>(static_cast<size_t>(slots), FRAME_TICKS * (slots + 1)));
        }
    }
    return file;
}

// 70000 records, every one in use with one short duration: a zip of their
// WAVs needs ZIP64 for its count.
constexpr size_t ENTRIES = 70000;
fixture::Bytes many_entries() {
    fixture::Bytes file = fixture::record_file(ENTRIES);
    for (size_t number = 1; number <= ENTRIES; number++) {
        fixture::put_record(file, number, {FRAME_TICKS * static_cast<int32_t>(number % 3 + 1)});
    }
    return file;
}

// The largest file there is, 2 GiB - 1 bytes, written sparse: its last two
// records in use, the last cut short after 1023 of its 2048 bytes, in its
// slot 255, whose missing high byte would have put it out of range.
constexpr long BIG_SIZE = 2147483647L;
constexpr size_t BIG_RECORDS = 1048576;

bool write_big(const std::string &path) {
    fixture::Bytes records(2 * fixture::RECORD_BYTES, 0);
    records[0] = 1;
    records[fixture::RECORD_BYTES] = 1;
    for (size_t slot = 1; slot <= 511; slot++) {
        fixture::put_le32(records, 4 * slot, FRAME_TICKS * 2);
        fixture::put_le32(records, fixture::RECORD_BYTES + 4 * slot, FRAME_TICKS * 3);
    }
    fixture::put_le32(records, fixture::RECORD_BYTES + 4 * 255, 0x01000000 | FRAME_TICKS * 5);
    const long start = static_cast<long>(fixture::record_offset(BIG_RECORDS - 1));
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const auto length = static_cast<size_t>(BIG_SIZE - start);
    const bool written = std::fseek(out, start, SEEK_SET) == 0 &&
                         std::fwrite(records.data(), 1, length, out) == length;
    return std::fclose(out) == 0 && written;
}

int32_t random_duration(std::mt19937 &random) {
    switch (random() % 8) {
    case 0:
        return 0;
    case 1:
        return static_cast<int32_t>(random());
    case 2:
        return LONGEST + static_cast<int32_t>(random() % 3) - 1;
    case 3:
        return -static_cast<int32_t>(random() % LONGEST);
    default:
        return static_cast<int32_t>(random() % (FRAME_TICKS * 400));
    }
}

// Seeded: the same seed gives the same file on every run and every host.
fixture::Bytes random_file(uint32_t seed) {
    std::mt19937 random(seed);
    const size_t records = 1 + random() % 300;
    fixture::Bytes file = fixture::record_file(records);
    for (size_t number = 1; number <= records; number++) {
        if (random() % 3 == 0) {
            continue;
        }
        std::vector<int32_t> durations(random() % 512);
        for (int32_t &duration : durations) {
            duration = random() % 16 == 0 ? random_duration(random)
                                          : static_cast<int32_t>(random() % (FRAME_TICKS * 60));
        }
        fixture::put_record(file, number, durations,
                            static_cast<unsigned char>(1 + random() % 255));
    }
    if (random() % 2 == 0) {
        file.resize(fixture::HEADER_BYTES + 1 + random() % (file.size() - fixture::HEADER_BYTES));
    }
    return file;
}

} // namespace

int main(int argc, char **argv) {
    const bool entries = argc == 3 && std::string(argv[2]) == "--entries";
    if (argc != 2 && !entries) {
        std::fprintf(stderr, "usage: make_web_records FOLDER [--entries]\n");
        return 1;
    }
    const std::string folder = argv[1];
    if (entries) {
        const std::string path = folder + "/ENTRIES.DAT";
        if (!fixture::write_file(path, many_entries())) {
            std::perror(path.c_str());
            return 1;
        }
        return 0;
    }
    fixture::NamedFiles files = {
        {"ENDS.DAT", list_ends()},
        {"CUT.DAT", cut_record()},
        {"SLICES.DAT", across_slices()},
        {"STALE.DAT", stale_tail()},
        {"HEADER.DAT", fixture::Bytes(fixture::HEADER_BYTES, 0x5a)},
        {"ONEBYTE.DAT", fixture::Bytes(fixture::HEADER_BYTES + 1, 1)},
        {"NONE.DAT", fixture::record_file(40)},
        {"MANY.DAT", many_records()},
    };
    for (uint32_t seed = 1; seed <= RANDOM_FILES; seed++) {
        files.emplace_back("RANDOM" + std::to_string(seed) + ".DAT", random_file(seed));
    }
    if (!write_big(folder + "/BIG.DAT")) {
        std::perror("BIG.DAT");
        return 1;
    }
    const std::string failed = fixture::write_files(folder, files);
    if (!failed.empty()) {
        std::perror(failed.c_str());
        return 1;
    }
    return 0;
}
