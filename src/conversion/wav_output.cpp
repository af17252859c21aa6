#include "wav_output.h"

#include <array>
#include <cstddef>
#include <cstring>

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

using Bytes4 = std::array<unsigned char, 4>;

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
        piece[offset + i] = static_cast<unsigned char>(id[i]);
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

// The longest run of each level as constant data, laid out as a mark run, a
// space run and a mark run again. A run that ends where its level's stretch
// ends and the run of the other level after it are then one slice, so any
// two neighbouring runs, and the lead-in and lead-out with theirs, go to
// the stream in one call: for trains of short runs the calls, not the
// bytes, are what rendering costs.
constexpr int32_t MAX_RUN_BYTES = MAX_RUN_FRAMES * FRAME_SIZE;
static_assert(EDGE_FRAMES <= MAX_RUN_FRAMES, "the edges are written from the same run data");

constexpr int32_t WAVE_BYTES = 3 * MAX_RUN_BYTES;
constexpr int32_t MARK_ENDS_AT = MAX_RUN_BYTES;
constexpr int32_t SPACE_ENDS_AT = 2 * MAX_RUN_BYTES;

using WaveBytes = std::array<unsigned char, WAVE_BYTES>;

constexpr WaveBytes make_wave() {
    WaveBytes wave{};
    for (int32_t at = 0; at < WAVE_BYTES; at += 2) {
        const bool space = at >= MARK_ENDS_AT && at < SPACE_ENDS_AT;
        put_le16(&wave[static_cast<size_t>(at)], space ? 0 : static_cast<uint32_t>(MARK_SAMPLE));
    }
    return wave;
}

constexpr WaveBytes WAVE = make_wave();

// A run rendered but not yet written, held back so that it can go out
// together with the next one; 0 frames for none.
struct PendingRun {
    bool mark;
    int32_t frames;
};

// The converter runs one thread and each stream is written by one caller,
// so the writes skip the stream's lock where the library offers that: for
// the short runs of a fine train, taking the lock costs more than copying
// the frames. (The Windows runtime that MinGW-w64 links against has no
// unlocked write, so Windows takes the plain one.)
//
// With the GNU C library, bytes that fit the room left in the stream's
// buffer go straight into it, the way the library's own putc_unlocked
// stores a byte: the room is the put area from _IO_write_ptr to
// _IO_write_end of the FILE, which that macro compiles into every program,
// so the library keeps it as part of its binary interface. A call into the
// library costs several times the copy of a short run; what does not fit
// goes through the call, which flushes the buffer and sets up the put area
// again, and a stream in any state without room (unbuffered, just seeked)
// shows none.
size_t write_bytes(const void *data, size_t size, size_t count, FILE *out) {
#if defined(__GLIBC__)
    const size_t bytes = size * count;
    const ptrdiff_t room = out->_IO_write_end - out->_IO_write_ptr;
    if (room > 0 && bytes <= static_cast<size_t>(room)) {
        std::memcpy(out->_IO_write_ptr, data, bytes);
        out->_IO_write_ptr += bytes;
        return count;
    }
    return fwrite_unlocked(data, size, count, out);
#else
    return fwrite(data, size, count, out);
#endif
}

// Writes the pending run and, when `frames` is not 0, the run of the other
// level after it, as one slice of the wave.
void write_runs(FILE *out, PendingRun pending, int32_t frames) {
    const int32_t ends_at = pending.mark ? MARK_ENDS_AT : SPACE_ENDS_AT;
    const int32_t from = ends_at - pending.frames * FRAME_SIZE;
    write_bytes(&WAVE[static_cast<size_t>(from)], FRAME_SIZE,
                static_cast<size_t>(pending.frames) + static_cast<size_t>(frames), out);
}

// Writes the pending run, if there is one, on its own.
void flush_run(FILE *out, PendingRun *pending) {
    if (pending->frames > 0) {
        write_runs(out, *pending, 0);
    }
    pending->frames = 0;
}

// Renders one run after the pending one: both are written when the levels
// differ, otherwise the pending one is written and this one held back.
void put_run(FILE *out, PendingRun *pending, bool mark, int32_t frames) {
    if (pending->frames > 0 && pending->mark != mark) {
        write_runs(out, *pending, frames);
        pending->frames = 0;
        return;
    }
    flush_run(out, pending);
    *pending = PendingRun{mark, frames};
}

void write_le32_at(FILE *out, int32_t offset, uint32_t value) {
    Bytes4 bytes{};
    put_le32(bytes.data(), value);
    fseek(out, offset, SEEK_SET);
    write_bytes(bytes.data(), 1, bytes.size(), out);
}

} // namespace

void write_wav_header(FILE *out) {
    write_bytes(RIFF_PIECE.data(), 1, RIFF_PIECE.size(), out);
    write_bytes(FMT_PIECE.data(), 1, FMT_PIECE.size(), out);
    write_bytes(DATA_PIECE.data(), 1, DATA_PIECE.size(), out);
}

int32_t render_record(FILE *out, RecordView record) {
    PendingRun pending{false, EDGE_FRAMES};
    int32_t total = EDGE_FRAMES * FRAME_SIZE;
    bool mark = true;
    for (int32_t slot = 1; slot <= MAX_DURATIONS; slot++) {
        const int32_t duration = record_duration(record, slot);
        if (duration == 0 || duration > MAX_DURATION) {
            break;
        }
        // Truncation toward zero, so every duration below one frame,
        // negative ones included, gives no frames but still takes its turn.
        const int32_t frames = duration / TICKS_PER_FRAME;
        if (frames > 0) {
            put_run(out, &pending, mark, frames);
            total += frames * FRAME_SIZE;
        }
        mark = !mark;
        if (total > DATA_SOFT_LIMIT) {
            break;
        }
    }
    put_run(out, &pending, false, EDGE_FRAMES);
    flush_run(out, &pending);
    return total + EDGE_FRAMES * FRAME_SIZE;
}

void patch_wav_sizes(FILE *out, int32_t data_size) {
    const uint32_t size = static_cast<uint32_t>(data_size);
    write_le32_at(out, DATA_SIZE_OFFSET, size);
    write_le32_at(out, RIFF_SIZE_OFFSET, size + RIFF_SIZE_BEYOND_DATA);
}
