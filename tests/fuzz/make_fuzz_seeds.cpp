// Writes the fuzz target's seed corpus into a folder: small record files
// made by the tests' own builder, one for each kind of train the rendering
// rules treat on its own, so fuzzing starts from every branch at once.
//
//   make_fuzz_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record_builder.h"

namespace {

using fixture::Bytes;

Bytes one_record(const std::vector<int32_t> &durations) {
    Bytes file = fixture::record_file(1);
    fixture::put_record(file, 1, durations);
    return file;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 1;
    }
    Bytes one_byte_record(1025, 0);
    one_byte_record[1024] = 1;
    Bytes first_and_third = fixture::record_file(3);
    fixture::put_record(first_and_third, 1, {348, 696, 1044});
    fixture::put_record(first_and_third, 2, {3480, 3480}, 0);
    fixture::put_record(first_and_third, 3, {3480, 696, 134552});
    Bytes cut_mid_slot = first_and_third;
    cut_mid_slot.resize(fixture::record_offset(3) + 14);
    const struct {
        const char *name;
        Bytes bytes;
    } seeds[] = {
        {"header-only", Bytes(1024, 0xff)},
        {"one-byte-record", one_byte_record},
        {"empty-train", one_record({})},
        {"short-and-negative", one_record({347, 348, 349, 695, -1, -348, -700, 3480, 3480})},
        {"longest-run", one_record({1048576, 1048577})},
        {"past-the-soft-limit", one_record(std::vector<int32_t>(511, 348000))},
        {"at-the-soft-limit",
         one_record({1048524, 1048524, 1048524, 1048524, 1048524, 58116, 348, 348})},
        {"full-list", one_record(std::vector<int32_t>(511, 348))},
        {"first-and-third", first_and_third},
        {"cut-mid-slot", cut_mid_slot},
    };
    for (const auto &seed : seeds) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        if (!fixture::write_file(path, seed.bytes)) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
