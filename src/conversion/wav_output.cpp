#include "wav_output.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace rudidi {
namespace {

// Header layout, little-endian throughout:
//
//   offset size field
//        0    4 "RIFF"
//        4    4 RIFF chunk size, N + 36          (patched)
//        8    4 "WAVE"
//       12    4 "fmt "
//       16    4 fmt chunk size, 16
//       20    2 format tag, 1 = PCM
//       22    2 channels
//       24    4 sample rate
//       28    4 byte rate
//       32    2 block align
//       34    2 bits per sample
//       36    4 "data"
//       40    4 data chunk size, N               (patched)
//
// The template is kept as the three pieces it is written in: the RIFF piece,
// the fmt piece and the data piece. It is never changed in memory; the sizes
// reach the file only through patch_wav_sizes.
constexpr int32_t RIFF_PIECE_SIZE = 12;
constexpr int32_t FMT_PIECE_SIZE = 24;
constexpr int32_t DATA_PIECE_SIZE = 8;
static_assert(RIFF_PIECE_SIZE + FMT_PIECE_SIZE + DATA_PIECE_SIZE == WAV_HEADER_SIZE,
              "the three pieces make the whole header");

constexpr int32_t RIFF_SIZE_OFFSET = 4;
constexpr int32_t FORM_TYPE_OFFSET = 8;
constexpr int32_t FMT_CHUNK_SIZE_OFFSET = 4; // within the fmt piece, as below
constexpr int32_t FORMAT_TAG_OFFSET = 8;
constexpr int32_t CHANNELS_OFFSET = 10;
constexpr int32_t SAMPLE_RATE_OFFSET = 12;
constexpr int32_t BYTE_RATE_OFFSET = 16;
constexpr int32_t BLOCK_ALIGN_OFFSET = 20;
constexpr int32_t BITS_PER_SAMPLE_OFFSET = 22;
constexpr int32_t DATA_SIZE_OFFSET = 40;

// The RIFF size counts everything after its own field: "WAVE", the fmt chunk
// and the data chunk's header, 36 bytes, plus the data.
constexpr int32_t RIFF_SIZE_BEYOND_DATA = WAV_HEADER_SIZE - 8;

// What follows the fmt chunk's id and size: the 16 bytes of the PCM format.
constexpr int32_t FMT_CHUNK_SIZE = FMT_PIECE_SIZE - 8;
constexpr int32_t FORMAT_PCM = 1;
constexpr int32_t CHANNELS = 2;
constexpr int32_t SAMPLE_RATE = 48000;
constexpr int32_t BITS_PER_SAMPLE = 16;
static_assert(CHANNELS * BITS_PER_SAMPLE / 8 == FRAME_SIZE, "a frame is one sample per channel");

constexpr void put_le16(unsigned char *at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>(value >> 8 & 0xff);
}

constexpr void put_le32(unsigned char *at, uint32_t value) {
    put_le16(at, value & 0xffff);
    put_le16(at + 2, value >> 16);
}

template <size_t Size>
constexpr void put_id(std::array<unsigned char, Size> &piece, int32_t offset, const char *id) {
    for (int32_t i = 0; i < 4; i++) {
        piece[static_cast<size_t>(offset) + static_cast<size_t>(i)] =
            static_cast<unsigned char>(id[i]);
    }
}

constexpr std::array<unsigned char, RIFF_PIECE_SIZE> make_riff_piece() {
    std::array<unsigned char, RIFF_PIECE_SIZE> piece{};
    put_id(piece, 0, "RIFF");
    put_id(piece, FORM_TYPE_OFFSET, "WAVE");
    return piece;
}

constexpr std::array<unsigned char, FMT_PIECE_SIZE> make_fmt_piece() {
    std::array<unsigned char, FMT_PIECE_SIZE> piece{};
    put_id(piece, 0, "fmt ");
    put_le32(&piece[FMT_CHUNK_SIZE_OFFSET], FMT_CHUNK_SIZE);
    put_le16(&piece[FORMAT_TAG_OFFSET], FORMAT_PCM);
    put_le16(&piece[CHANNELS_OFFSET], CHANNELS);
    put_le32(&piece[SAMPLE_RATE_OFFSET], SAMPLE_RATE);
    put_le32(&piece[BYTE_RATE_OFFSET], SAMPLE_RATE * FRAME_SIZE);
    put_le16(&piece[BLOCK_ALIGN_OFFSET], FRAME_SIZE);
    put_le16(&piece[BITS_PER_SAMPLE_OFFSET], BITS_PER_SAMPLE);
    return piece;
}

constexpr std::array<unsigned char, DATA_PIECE_SIZE> make_data_piece() {
    std::array<unsigned char, DATA_PIECE_SIZE> piece{};
    put_id(piece, 0, "data");
    return piece;
}

constexpr std::array<unsigned char, RIFF_PIECE_SIZE> RIFF_PIECE = make_riff_piece();
constexpr std::array<unsigned char, FMT_PIECE_SIZE> FMT_PIECE = make_fmt_piece();
constexpr std::array<unsigned char, DATA_PIECE_SIZE> DATA_PIECE = make_data_piece();

// Where the data starts: the frames follow the header directly.
constexpr int32_t DATA_OFFSET = WAV_HEADER_SIZE;
static_assert(sizeof(OutputBlock::bytes) == size_t{DATA_OFFSET} + WAV_MAX_DATA_SIZE,
              "the block holds the largest file");

template <size_t Size>
void put_piece(OutputBlock *out, int32_t offset, const std::array<unsigned char, Size> &piece) {
    std::memcpy(out->bytes + offset, piece.data(), Size);
}

// Writes `frames` frames (0 ... MAX_RUN_FRAMES) of one level at `at`, its
// sample on both channels. Stored a frame at a time: the compiler widens
// the stores of a long run, and a short one costs no call.
void put_run(unsigned char *at, bool mark, int32_t frames) {
    const uint32_t sample = mark ? MARK_SAMPLE : 0;
    unsigned char frame[FRAME_SIZE];
    put_le16(frame, sample);
    put_le16(frame + 2, sample);
    for (int32_t i = 0; i < frames; i++) {
        std::memcpy(at + static_cast<ptrdiff_t>(i) * FRAME_SIZE, frame, FRAME_SIZE);
    }
}

void write_wav_header(OutputBlock *out) {
    put_piece(out, 0, RIFF_PIECE);
    put_piece(out, RIFF_PIECE_SIZE, FMT_PIECE);
    put_piece(out, RIFF_PIECE_SIZE + FMT_PIECE_SIZE, DATA_PIECE);
}

// The one walk of a duration list. With `data` it writes the lead-in, the
// runs and the lead-out there; with nullptr it only counts them, for a
// listing. Either way it returns the data byte total and gives its account
// of the walk.
//
// The block's bound is the walk's own: a run starts only while the total
// is at most DATA_SOFT_LIMIT, and no run is longer than MAX_RUN_FRAMES,
// since every duration past MAX_DURATION ends the list. The lead-out then
// ends the data at WAV_MAX_DATA_SIZE at most.
int32_t walk_train(unsigned char *data, RecordView record, TrainSummary *train) {
    if (data != nullptr) {
        put_run(data, false, EDGE_FRAMES);
    }
    int32_t total = EDGE_FRAMES * FRAME_SIZE;
    int32_t mark_frames = 0;
    bool mark = true;
    // Slots rendered, and why the walk stopped; the size limit is tested
    // after the run, so it wins over the end of the list at slot 511.
    int32_t slots = MAX_DURATIONS;
    ListEnd end = LIST_END_ALL_SLOTS;
    for (int32_t slot = 1; slot <= MAX_DURATIONS; slot++) {
        const int32_t duration = record_duration(record, slot);
        if (duration == 0 || duration > MAX_DURATION) {
            slots = slot - 1;
            end = duration == 0 ? LIST_END_ZERO : LIST_END_OUT_OF_RANGE;
            break;
        }
        // Truncation toward zero, so every duration below one frame,
        // negative ones included, gives no frames but still takes its turn.
        const int32_t frames = duration / TICKS_PER_FRAME;
        if (frames > 0) {
            if (data != nullptr) {
                put_run(data + total, mark, frames);
            }
            total += frames * FRAME_SIZE;
            mark_frames += mark ? frames : 0;
        }
        mark = !mark;
        if (total > DATA_SOFT_LIMIT) {
            slots = slot;
            end = LIST_END_SIZE_LIMIT;
            break;
        }
    }
    if (data != nullptr) {
        put_run(data + total, false, EDGE_FRAMES);
    }
    total += EDGE_FRAMES * FRAME_SIZE;
    if (train != nullptr) {
        *train = {slots, end, mark_frames};
    }
    return total;
}

// Writes N into the data chunk size and then N + 36 into the RIFF size.
void patch_wav_sizes(OutputBlock *out, int32_t data_size) {
    const auto size = static_cast<uint32_t>(data_size);
    put_le32(out->bytes + DATA_SIZE_OFFSET, size);
    put_le32(out->bytes + RIFF_SIZE_OFFSET, size + RIFF_SIZE_BEYOND_DATA);
}

} // namespace

int32_t render_wav_file(OutputBlock *out, RecordView record, TrainSummary *train) {
    write_wav_header(out);
    const int32_t data_size = walk_train(out->bytes + DATA_OFFSET, record, train);
    out->length = DATA_OFFSET + data_size;
    patch_wav_sizes(out, data_size);
    return data_size;
}

int32_t measure_wav_file(RecordView record, TrainSummary *train) {
    return walk_train(nullptr, record, train);
}

} // namespace rudidi
