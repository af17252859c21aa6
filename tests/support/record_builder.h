// Record files for the tests and the bundled example, laid out byte by byte
// from the record file rules: a 1024-byte header, then 2048-byte records
// whose byte 0 marks them in use and whose slot j holds a little-endian
// 32-bit duration at offset 4 * j.
#ifndef RUDIDI_TESTS_RECORD_BUILDER_H
#define RUDIDI_TESTS_RECORD_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

constexpr size_t HEADER_BYTES = 1024;
constexpr size_t RECORD_BYTES = 2048;

using Bytes = std::vector<unsigned char>;

inline void put_le32(Bytes &file, size_t at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; i++) {
        file[at + i] = static_cast<unsigned char>(bits >> (8 * i) & 0xff);
    }
}

// A file of `records` empty records (none in use).
inline Bytes record_file(size_t records) {
    return Bytes(HEADER_BYTES + RECORD_BYTES * records, 0);
}

inline size_t record_offset(size_t number) {
    return HEADER_BYTES + RECORD_BYTES * (number - 1);
}

// Marks record `number` (1-based) in use with `in_use_byte` and stores the
// durations from slot 1 on. The file grows to hold the record if needed.
inline void put_record(Bytes &file, size_t number, const std::vector<int32_t> &durations,
                       unsigned char in_use_byte = 1) {
    const size_t at = record_offset(number);
    if (file.size() < at + RECORD_BYTES) {
        file.resize(at + RECORD_BYTES, 0);
    }
    file[at] = in_use_byte;
    for (size_t slot = 1; slot <= durations.size(); slot++) {
        put_le32(file, at + 4 * slot, durations[slot - 1]);
    }
}

// 510 runs of 29 frames (10092 ticks) leave the data at 512 + 510 * 116 =
// 59672 bytes, within the limit; slot 511, a mark of 1000 frames, passes it
// as the list ends.
inline std::vector<int32_t> limit_at_the_last_slot() {
    std::vector<int32_t> durations(510, 10092);
    durations.push_back(348000);
    return durations;
}

// A file that ends just after record 1's in-use byte: its list reads as 0,
// an empty train.
inline Bytes one_byte_record() {
    Bytes file(HEADER_BYTES + 1, 0);
    file[HEADER_BYTES] = 0x80;
    return file;
}

// Every byte of the file at `path`, or none where it cannot be read.
inline std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Bytes read_bytes(const std::string &path) {
    const std::string text = read_text(path);
    return {text.begin(), text.end()};
}

inline bool write_file(const std::string &path, const Bytes &bytes) {
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    // An empty vector may have no data at all, and fwrite must not be given
    // a null pointer even for 0 bytes.
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// Record files by name.
using NamedFiles = std::vector<std::pair<std::string, Bytes>>;

// Writes each file into `folder`: the path of the first that could not be
// written, or "" where all were.
inline std::string write_files(const std::string &folder, const NamedFiles &files) {
    for (const auto &file : files) {
        const std::string path = folder + "/" + file.first;
        if (!write_file(path, file.second)) {
            return path;
        }
    }
    return "";
}

} // namespace fixture

#endif
