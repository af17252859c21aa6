// One record rendered as a PCM WAV file: the fixed 44-byte header, the frames
// of the train as a square wave, and the two size fields patched in at the
// end. This part owns the output layout and the renderer, whose one walk of
// a duration list either writes the frames or, for a listing, only counts
// them. It builds the whole file in an output block in memory, which the
// caller then hands to the file system; it prints nothing and knows nothing
// of the platform.
//
// The output is a canonical RIFF WAVE file, 48000 Hz, 16-bit, two channels
// that always carry the same sample. The train's durations alternate between
// the mark level and silence, the first being a mark, with 128 frames of
// silence before the first run and after the last.
#ifndef RUDIDI_CONVERSION_WAV_OUTPUT_H
#define RUDIDI_CONVERSION_WAV_OUTPUT_H

#include <cstdint>

#include "record_file.h"

namespace rudidi {

constexpr int32_t WAV_HEADER_SIZE = 44;

// A frame is the left and then the right sample, each signed 16-bit.
constexpr int32_t FRAME_SIZE = 4;
constexpr int32_t MARK_SAMPLE = 0x6000;

// Silence around the train, so a player's start and end do not clip a run.
constexpr int32_t EDGE_FRAMES = 128;

// No run is started once this many data bytes are written; the run that
// crosses it is still written whole.
constexpr int32_t DATA_SOFT_LIMIT = 61440;

// The longest run: MAX_DURATION / TICKS_PER_FRAME = 3013 frames.
constexpr int32_t MAX_RUN_FRAMES = MAX_DURATION / TICKS_PER_FRAME;

// The largest data byte total: a run may start at exactly DATA_SOFT_LIMIT
// (which already counts the lead-in), and the lead-out follows it.
constexpr int32_t WAV_MAX_DATA_SIZE =
    DATA_SOFT_LIMIT + MAX_RUN_FRAMES * FRAME_SIZE + EDGE_FRAMES * FRAME_SIZE;
constexpr int32_t WAV_MAX_FILE_SIZE = WAV_HEADER_SIZE + WAV_MAX_DATA_SIZE;

// One output file as it is built: its bytes from offset 0, and how many of
// them are written. Every record's file fits, so one block serves a run.
struct OutputBlock {
    unsigned char bytes[WAV_MAX_FILE_SIZE];
    int32_t length;
};

// Where the renderer's walk of a duration list stopped.
enum ListEnd {
    LIST_END_ZERO,         // at a slot that holds 0
    LIST_END_OUT_OF_RANGE, // at a slot above MAX_DURATION
    LIST_END_ALL_SLOTS,    // after slot MAX_DURATIONS
    LIST_END_SIZE_LIMIT,   // once the data passed DATA_SOFT_LIMIT
};

// What the renderer made of a record's list, for a listing of the records:
// the slots it rendered (the one that ended the list is not among them),
// why it stopped, and how many of its frames carry the mark level.
struct TrainSummary {
    int32_t slots;
    ListEnd end;
    int32_t mark_frames;
};

// The whole WAV file of `record` in `out`, replacing what the block held:
// the header, the lead-in, one run per duration of the record's list, the
// lead-out, and the two size fields. Returns the number of data bytes (N:
// 1024 at least, WAV_MAX_DATA_SIZE at most; the file is 44 + N bytes), and
// fills in `train` unless it is nullptr.
int32_t render_wav_file(OutputBlock *out, RecordView record, TrainSummary *train = nullptr);

// What render_wav_file returns and fills in for `record`, from the same
// walk of its list with no frame written: a listing's figures, at a small
// part of a render's cost.
int32_t measure_wav_file(RecordView record, TrainSummary *train);

} // namespace rudidi

#endif
