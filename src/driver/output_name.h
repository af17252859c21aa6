// The name of a record's output: "<input path><number, two digits at
// least>.wav", beside the input. A conversion creates it; a listing shows
// it; the page's module names its WAVs with it, from the file's name. It is
// built by hand, as printf's "%s%02d.wav" would build it, so that the
// module, which has no C library, states no rule of its own.
#ifndef RUDIDI_DRIVER_OUTPUT_NAME_H
#define RUDIDI_DRIVER_OUTPUT_NAME_H

#include <cstdint>
#include <cstring>

namespace rudidi {

// The name is built in a buffer of this many bytes, its terminator
// included.
constexpr int32_t OUTPUT_NAME_SIZE = 1024;

// The record number has at least this many digits, zeros before it.
constexpr int32_t OUTPUT_NUMBER_DIGITS = 2;
constexpr char OUTPUT_SUFFIX[] = ".wav";
constexpr int32_t OUTPUT_SUFFIX_LENGTH = sizeof OUTPUT_SUFFIX - 1;
// Enough for any 32-bit number.
constexpr int32_t OUTPUT_NUMBER_ROOM = 10;

// Writes the output name of record `number` (1 or more) of the input
// whose path is the `length` bytes at `path` into `name`, terminated.
// Returns the name's length, or -1 when it does not fit; `name` then holds
// no usable name.
inline int32_t format_output_name(char (&name)[OUTPUT_NAME_SIZE], const char *path, int32_t length,
                                  int32_t number) {
    char digits[OUTPUT_NUMBER_ROOM];
    int32_t count = 0;
    for (uint32_t rest = number < 0 ? 0U : static_cast<uint32_t>(number);
         rest > 0 || count < OUTPUT_NUMBER_DIGITS; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    if (length < 0 || length > OUTPUT_NAME_SIZE - 1 - count - OUTPUT_SUFFIX_LENGTH) {
        return -1;
    }
    int32_t at = 0;
    for (; at < length; at++) {
        name[at] = path[at];
    }
    while (count > 0) {
        name[at++] = digits[--count];
    }
    for (int32_t i = 0; i <= OUTPUT_SUFFIX_LENGTH; i++) {
        name[at + i] = OUTPUT_SUFFIX[i];
    }
    return at + OUTPUT_SUFFIX_LENGTH;
}

// The same for a terminated path. False when the name does not fit.
inline bool format_output_name(char (&name)[OUTPUT_NAME_SIZE], const char *path, int32_t number) {
    const size_t length = std::strlen(path);
    return length < static_cast<size_t>(OUTPUT_NAME_SIZE) &&
           format_output_name(name, path, static_cast<int32_t>(length), number) >= 0;
}

} // namespace rudidi

#endif
