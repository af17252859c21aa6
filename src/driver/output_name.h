// The name of a record's output: "<input path><number, two digits at
// least>.wav", beside the input. A conversion creates it; a listing shows it.
#ifndef RUDIDI_DRIVER_OUTPUT_NAME_H
#define RUDIDI_DRIVER_OUTPUT_NAME_H

#include <cstdint>
#include <cstdio>

namespace rudidi {

// The name is built in a buffer of this many bytes, its terminator
// included.
constexpr int32_t OUTPUT_NAME_SIZE = 1024;

// Writes the output name of record `number` of the input `path` into
// `name`. False when it does not fit; `name` then holds no usable name.
inline bool format_output_name(char (&name)[OUTPUT_NAME_SIZE], const char *path, int32_t number) {
    const int length = snprintf(name, sizeof name, "%s%02d.wav", path, static_cast<int>(number));
    return length >= 0 && length < OUTPUT_NAME_SIZE;
}

} // namespace rudidi

#endif
