// Fuzz target: arbitrary bytes taken as a whole record file. Which records
// exist and which are in use is read straight from the bytes, by the
// layout's rules, and the converter's own count must agree; every record in
// use then goes through the converter's own record view and its one way to
// a WAV, render_wav_file, into one output block, as the driver does with
// an output. Each result is held to what every output must be, whatever
// the input was:
//
//   - the file is 44 + N bytes, and both size fields say so (N, N + 36);
//   - 1024 <= N <= 74004 and N is a multiple of 4;
//   - the header is the fixed one;
//   - the data holds only the two frames, space and mark;
//   - the first and the last 128 frames are silence;
//   - and, read straight from the input bytes by a model of the rendering
//     rules written here, the frames between are exactly the runs the
//     record's duration list gives, and the renderer's account of its walk
//     (the slots it rendered, why it stopped, its mark frames), which the
//     listing of the records shows, is the model's;
//   - and the listing's count of the same walk (measure_wav_file), which
//     writes no frame, gives the rendered file's data size and account.
//
// A broken rule aborts, which libFuzzer reports as a crash with the input
// that broke it; reads outside the input, and writes outside the block, are
// caught by AddressSanitizer, since libFuzzer hands over a copy of exactly
// the input's size and the block is a global of exactly the largest file's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "record_file.h"
#include "wav_output.h"

namespace {

using namespace rudidi;

// The bounds on N, worked out from the rendering rules: 128 frames of
// silence on each side; the last run starts at a total of 61440 bytes at
// most and is at most 3013 frames (1048576 / 348) long.
constexpr long SMALLEST_DATA = 2 * 128 * 4;
constexpr long LARGEST_DATA = 61440 + 3013 * 4 + 128 * 4;
constexpr long HEADER = 44;
constexpr long EDGE_BYTES = 128 * 4;

// The header every output starts with, spelled out byte by byte, size
// fields (offsets 4 and 40) left 0 since they are checked on their own.
constexpr unsigned char FIXED_HEADER[HEADER] = {
    'R',  'I',  'F',  'F',  0,  0, 0, 0, 'W', 'A', 'V', 'E', // RIFF, size, WAVE
    'f',  'm',  't',  ' ',  16, 0, 0, 0,                     // fmt chunk of 16 bytes
    1,    0,    2,    0,                                     // PCM, two channels
    0x80, 0xbb, 0,    0,                                     // 48000 frames a second
    0x00, 0xee, 0x02, 0x00,                                  // 192000 bytes a second
    4,    0,    16,   0,                                     // 4-byte frames, 16 bits
    'd',  'a',  't',  'a',  0,  0, 0, 0,                     // data, size
};
constexpr unsigned char SPACE_FRAME[4] = {0x00, 0x00, 0x00, 0x00};
constexpr unsigned char MARK_FRAME[4] = {0x00, 0x60, 0x00, 0x60};

// One block for every output, as the driver keeps one.
OutputBlock block;

void require(bool holds) {
    if (!holds) {
        abort();
    }
}

uint32_t le32(const unsigned char *at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

bool is_frame(const unsigned char *at, const unsigned char (&frame)[4]) {
    return std::memcmp(at, frame, 4) == 0;
}

// Checks the rendered file against every rule.
void check_output(const unsigned char *result, long size, int32_t data_size) {
    require(data_size >= SMALLEST_DATA && data_size <= LARGEST_DATA && data_size % 4 == 0);
    require(size == HEADER + data_size);

    require(le32(result + 4) == static_cast<uint32_t>(data_size) + 36);
    require(le32(result + 40) == static_cast<uint32_t>(data_size));
    for (long at = 0; at < HEADER; at++) {
        const bool size_field = (at >= 4 && at < 8) || at >= 40;
        require(size_field || result[at] == FIXED_HEADER[at]);
    }
    for (long at = HEADER; at < size; at += 4) {
        const bool edge = at < HEADER + EDGE_BYTES || at >= size - EDGE_BYTES;
        require(is_frame(result + at, SPACE_FRAME) || (!edge && is_frame(result + at, MARK_FRAME)));
    }
}

// Slot `slot` of the record that starts at `record_start`, as the rules
// define it: four little-endian bytes at 4 * slot, each 0 past the end of
// the input.
int32_t slot_of(const uint8_t *data, size_t size, size_t record_start, int slot) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; i++) {
        const size_t at = record_start + 4 * static_cast<size_t>(slot) + static_cast<size_t>(i);
        bits |= uint32_t{at < size ? data[at] : uint8_t{0}} << (8 * i);
    }
    int32_t value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Walks the duration list as the rules say and checks that the rendered
// frames after the lead-in are those runs, up to the lead-out, and that
// the renderer's account of the walk is this one.
void check_runs(const unsigned char *result, long file_size, const uint8_t *data, size_t size,
                size_t record_start, const TrainSummary &train) {
    long at = HEADER + EDGE_BYTES;
    long total = EDGE_BYTES;
    long marks = 0;
    bool mark = true;
    // All 511 slots, unless the list or the size limit ends it first; the
    // limit is tested after the run, so it wins at slot 511.
    int slots = 511;
    ListEnd end = LIST_END_ALL_SLOTS;
    for (int slot = 1; slot <= 511; slot++) {
        const int32_t ticks = slot_of(data, size, record_start, slot);
        if (ticks == 0 || ticks > 1048576) {
            slots = slot - 1;
            end = ticks == 0 ? LIST_END_ZERO : LIST_END_OUT_OF_RANGE;
            break;
        }
        const long frames = ticks / 348;
        for (long frame = 0; frame < frames; frame++) {
            require(at + 4 <= file_size - EDGE_BYTES);
            require(is_frame(result + at, mark ? MARK_FRAME : SPACE_FRAME));
            at += 4;
        }
        total += frames > 0 ? 4 * frames : 0;
        marks += mark && frames > 0 ? frames : 0;
        mark = !mark;
        if (total > 61440) {
            slots = slot;
            end = LIST_END_SIZE_LIMIT;
            break;
        }
    }
    require(at == file_size - EDGE_BYTES);
    require(train.slots == slots && train.end == end && train.mark_frames == marks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The converter's sizes are signed 32-bit; it refuses larger files
    // before it reads them.
    if (size > INT32_MAX) {
        return 0;
    }
    const auto file_size = static_cast<int32_t>(size);
    // A record exists wherever it starts before the end of the file, and is
    // in use when its first byte is not 0.
    int32_t records = 0;
    for (size_t start = 1024; start < size; start += 2048) {
        const RecordView record = record_at(data, file_size, records++);
        require(record_in_use(record) == (data[start] != 0));
        if (data[start] == 0) {
            continue;
        }
        TrainSummary train{};
        const int32_t data_size = render_wav_file(&block, record, &train);
        check_output(block.bytes, block.length, data_size);
        check_runs(block.bytes, block.length, data, size, start, train);
        TrainSummary counted{};
        require(measure_wav_file(record, &counted) == data_size);
        require(counted.slots == train.slots && counted.end == train.end &&
                counted.mark_frames == train.mark_frames);
    }
    require(record_count(file_size) == records);
    return 0;
}
