// The WAV file a record must become, laid out from the output rules alone:
// the canonical 44-byte header spelled field by field, 128 frames of silence,
// the runs the test names, and 128 frames of silence again.
#ifndef RUDIDI_TESTS_WAV_EXPECT_H
#define RUDIDI_TESTS_WAV_EXPECT_H

#include <cstdint>
#include <vector>

#include "record_builder.h"

namespace fixture {

enum Level { SPACE, MARK };

struct Run {
    Level level;
    int frames;
};

inline void append_le16(Bytes &out, uint32_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xff));
    out.push_back(static_cast<unsigned char>(value >> 8 & 0xff));
}

inline void append_le32(Bytes &out, uint32_t value) {
    append_le16(out, value & 0xffff);
    append_le16(out, value >> 16);
}

inline void append_text(Bytes &out, const char *text) {
    for (const char *c = text; *c != 0; c++) {
        out.push_back(static_cast<unsigned char>(*c));
    }
}

inline void append_frames(Bytes &out, Level level, int frames) {
    // Mark: 0x6000 on both channels, little-endian; space: silence.
    const unsigned char high = level == MARK ? 0x60 : 0x00;
    for (int i = 0; i < frames; i++) {
        const unsigned char frame[] = {0x00, high, 0x00, high};
        out.insert(out.end(), frame, frame + 4);
    }
}

// Data byte total of a file with these runs between lead-in and lead-out.
inline uint32_t data_size_of(const std::vector<Run> &runs) {
    uint32_t frames = 256;
    for (const Run &run : runs) {
        frames += static_cast<uint32_t>(run.frames);
    }
    return 4 * frames;
}

inline Bytes expected_wav(const std::vector<Run> &runs) {
    const uint32_t data_size = data_size_of(runs);
    Bytes out;
    append_text(out, "RIFF");
    append_le32(out, data_size + 36);
    append_text(out, "WAVE");
    append_text(out, "fmt ");
    append_le32(out, 16);     // fmt chunk size
    append_le16(out, 1);      // PCM
    append_le16(out, 2);      // channels
    append_le32(out, 48000);  // sample rate
    append_le32(out, 192000); // byte rate: 48000 frames of 4 bytes
    append_le16(out, 4);      // block align
    append_le16(out, 16);     // bits per sample
    append_text(out, "data");
    append_le32(out, data_size);
    append_frames(out, SPACE, 128);
    for (const Run &run : runs) {
        append_frames(out, run.level, run.frames);
    }
    append_frames(out, SPACE, 128);
    return out;
}

} // namespace fixture

#endif
