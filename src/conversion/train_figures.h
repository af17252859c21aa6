// The figures a listing shows for a rendered record, as both front ends show
// them: the command line's --list and the page. The walk's account of a
// record (TrainSummary) and its data size become the words for how the list
// ended and whether the sound is silent, and the sound's length in
// microseconds. Each word has a code too (ListEnd, Sound), for the page's
// module to hand over as a number. Nothing here prints.
#ifndef RUDIDI_CONVERSION_TRAIN_FIGURES_H
#define RUDIDI_CONVERSION_TRAIN_FIGURES_H

#include <cstdint>

#include "wav_output.h"

namespace rudidi {

// Bytes of data per second of sound: 48000 frames of 4 bytes.
constexpr int64_t DATA_BYTES_PER_SECOND = 192000;
constexpr int64_t MICROSECONDS_PER_SECOND = 1000000;

// One word for each way a list ends.
inline const char *end_word(ListEnd end) {
    switch (end) {
    case LIST_END_ZERO:
        return "zero";
    case LIST_END_OUT_OF_RANGE:
        return "range";
    case LIST_END_ALL_SLOTS:
        return "all";
    case LIST_END_SIZE_LIMIT:
        break;
    }
    return "limit";
}

// Whether any frame carries the mark level.
enum Sound {
    SOUND_SILENT,
    SOUND_PULSES,
};

inline Sound train_sound(const TrainSummary &train) {
    return train.mark_frames > 0 ? SOUND_PULSES : SOUND_SILENT;
}

inline const char *sound_word(Sound sound) {
    return sound == SOUND_PULSES ? "pulses" : "silent";
}

inline const char *sound_word(const TrainSummary &train) {
    return sound_word(train_sound(train));
}

// The sound's length in microseconds, rounded half up, lead-in and lead-out
// included; a listing shows it as seconds with six decimals.
inline int64_t sound_microseconds(int32_t data_size) {
    return (int64_t{data_size} * MICROSECONDS_PER_SECOND + DATA_BYTES_PER_SECOND / 2) /
           DATA_BYTES_PER_SECOND;
}

} // namespace rudidi

#endif
