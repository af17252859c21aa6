// Writes the record files that put the module's slice listing at its
// edges, into FOLDER. The page reads a file in slices of 512 records
// (1 MiB); these files hold records whose last slot is a slice's last four
// bytes, records on either side of each slice's edge, numbers past 99 and
// 999, a file that ends exactly at a slice's end and one that ends one
// byte after it, and a cut record right after a long one at the same place
// in its slice as a long record of the slice before, so that bytes left in
// the slice buffer from the earlier slice would show. Laid out by the
// record builder from the record file rules alone.
//
//   make_slice_records FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "record_builder.h"

namespace {

constexpr size_t SLICE = 512;
constexpr int32_t FRAME_TICKS = 348;

// 510 one-frame runs and a last slot of ten frames: a reader that lost the
// slot's bytes would end the list at slot 511 with a 0 instead.
std::vector<int32_t> last_slot_counts() {
    std::vector<int32_t> durations(510, FRAME_TICKS);
    durations.push_back(FRAME_TICKS * 10);
    return durations;
}

// Every slot of a long list, each run two frames.
std::vector<int32_t> long_list() {
    return std::vector<int32_t>(511, FRAME_TICKS * 2 + 1);
}

// Three slices, the last one cut short inside record 1101.
fixture::Bytes slice_edges() {
    fixture::Bytes file = fixture::record_file(1101);
    for (size_t number : {1, 99, 100, 101, 999, 1000, 1001}) {
        fixture::put_record(file, number, {FRAME_TICKS * static_cast<int32_t>(number % 7 + 1)});
    }
    fixture::put_record(file, SLICE - 1, fixture::limit_at_the_last_slot());
    fixture::put_record(file, SLICE, last_slot_counts());
    fixture::put_record(file, SLICE + 1, long_list(), 0x80);
    fixture::put_record(file, 2 * SLICE, last_slot_counts());
    fixture::put_record(file, 2 * SLICE + 1, std::vector<int32_t>(511, 1000 * FRAME_TICKS));
    // Record 589 lies where 1101 does in its slice (the 77th record).
    fixture::put_record(file, SLICE + 77, long_list());
    fixture::put_record(file, 1100, long_list());
    // Slot 300 of record 1101 keeps its low two bytes (700 ticks, two
    // frames); whole, it would be 0x50000 + 700 ticks.
    std::vector<int32_t> cut(400, FRAME_TICKS * 3);
    cut[299] = 0x50000 + 700;
    fixture::put_record(file, 1101, cut, 0xff);
    file.resize(fixture::record_offset(1101) + 4 * 300 + 2);
    return file;
}

// Exactly two slices: the file's last byte is the last slot's.
fixture::Bytes whole_slices() {
    fixture::Bytes file = fixture::record_file(2 * SLICE);
    for (size_t number : {size_t{1}, SLICE, SLICE + 1, 2 * SLICE}) {
        fixture::put_record(file, number, last_slot_counts());
    }
    return file;
}

// One slice and then one byte: record 513 is its in-use byte alone.
fixture::Bytes one_byte_past() {
    fixture::Bytes file = fixture::record_file(SLICE);
    fixture::put_record(file, SLICE, last_slot_counts());
    file.push_back(0x01);
    return file;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_slice_records FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    const fixture::NamedFiles files = {
        {"EDGES.DAT", slice_edges()},
        {"WHOLE.DAT", whole_slices()},
        {"PAST.DAT", one_byte_past()},
    };
    const std::string failed = fixture::write_files(folder, files);
    if (!failed.empty()) {
        std::perror(failed.c_str());
        return 1;
    }
    return 0;
}
