// The record file: a 1024-byte header the converter never interprets, then
// records of 2048 bytes each, laid end to end. This header owns that layout
// and the three views the rest of the converter reads it through: how many
// records exist, one record's in-use byte, and one duration slot of a record.
//
// Every view is bounded by the file size, not by the record size: a trailing
// record may be cut short by the end of the file, and the bytes it is missing
// read as 0. A view never reads outside the bytes of the file it was made from.
#ifndef RUDIDI_CONVERSION_RECORD_FILE_H
#define RUDIDI_CONVERSION_RECORD_FILE_H

#include <cstdint>

namespace rudidi {

// File layout.
constexpr int32_t RECORD_FILE_HEADER_SIZE = 1024;
constexpr int32_t RECORD_SIZE = 2048;

// Sizes, offsets and counts are signed 32-bit throughout; a file of 2 GiB or
// more cannot be described by them and is refused by every front end.
constexpr int64_t MAX_RECORD_FILE_SIZE = INT32_MAX;

// Record layout. Byte 0 says whether the record holds a train, bytes 1 to 3
// are unused, and slot j (1 ... 511) is a signed 32-bit duration at offset
// 4 * j. There is no slot 0 because the first four bytes are taken, so the
// list has 511 slots and the last one ends exactly at the end of the record.
constexpr int32_t RECORD_IN_USE_OFFSET = 0;
constexpr int32_t DURATION_SLOT_SIZE = 4;
constexpr int32_t MAX_DURATIONS = 511;

// Durations count ticks of the recorder's clock; 348 of them make one output
// frame. A slot above MAX_DURATION (signed) ends the list, as does a 0.
constexpr int32_t TICKS_PER_FRAME = 348;
constexpr int32_t MAX_DURATION = 0x100000;

// One record of the input buffer. `start` points at the record's first byte;
// `available` is how many of its RECORD_SIZE bytes lie inside the file
// (1 ... RECORD_SIZE), so a view of a cut-short trailing record still knows
// where the real bytes end.
struct RecordView {
    const unsigned char *start;
    int32_t available;
};

// Number of records that start before the end of a file of `file_size`
// bytes; 0 for a file of 1024 bytes or fewer.
inline int32_t record_count(int32_t file_size) {
    if (file_size <= RECORD_FILE_HEADER_SIZE) {
        return 0;
    }
    // Written so that no intermediate value exceeds file_size: rounding up
    // with "+ RECORD_SIZE - 1" would overflow near 2 GiB.
    return (file_size - RECORD_FILE_HEADER_SIZE - 1) / RECORD_SIZE + 1;
}

// View of record `index` (0-based, below record_count(file_size)) of the
// buffer that holds a file of `file_size` bytes.
inline RecordView record_at(const unsigned char *buffer, int32_t file_size, int32_t index) {
    // The start of record index < record_count() is below file_size, so it
    // fits 32 bits; it is computed in 64 bits so that no caller can make the
    // product overflow on the way there.
    const int64_t offset = RECORD_FILE_HEADER_SIZE + int64_t{RECORD_SIZE} * index;
    const int64_t left = int64_t{file_size} - offset;
    RecordView view;
    view.start = buffer + offset;
    view.available = static_cast<int32_t>(left < RECORD_SIZE ? left : RECORD_SIZE);
    return view;
}

// Record number shown in the output name: records count from 1, and records
// not in use still take their number.
inline int32_t record_number(int32_t index) {
    return index + 1;
}

// Byte `offset` of the record, or 0 where the file ended before it.
inline unsigned char record_byte(RecordView record, int32_t offset) {
    return offset < record.available ? record.start[offset] : 0;
}

inline bool record_in_use(RecordView record) {
    return record_byte(record, RECORD_IN_USE_OFFSET) != 0;
}

// Four little-endian bytes as an unsigned 32-bit value.
inline uint32_t le32_bits(const unsigned char *at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Slot `slot` (1 ... MAX_DURATIONS) of the record's duration list, assembled
// byte by byte from little-endian storage.
inline int32_t record_duration(RecordView record, int32_t slot) {
    const int32_t at = DURATION_SLOT_SIZE * slot;
    uint32_t bits = 0;
    if (at + DURATION_SLOT_SIZE <= record.available) {
        // Every slot of a record that the file holds whole: no byte needs
        // its own bound test, which keeps the renderer's loop short.
        bits = le32_bits(record.start + at);
    } else {
        const unsigned char bytes[] = {record_byte(record, at), record_byte(record, at + 1),
                                       record_byte(record, at + 2), record_byte(record, at + 3)};
        bits = le32_bits(bytes);
    }
    // Two's complement by arithmetic, not by a cast whose result C++17 leaves
    // to the implementation: ~bits of a negative value fits 31 bits.
    if (bits <= uint32_t{INT32_MAX}) {
        return static_cast<int32_t>(bits);
    }
    return -static_cast<int32_t>(~bits) - 1;
}

} // namespace rudidi

#endif
