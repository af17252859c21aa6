// The limit the converter is measured against: the same output files, each
// built whole in memory and handed to the system with one write(). Its
// rendering is written apart from the converter's, from the output rules,
// so that the benchmark's byte-for-byte check compares two makings of each
// file and not one with itself.
//
//   limit_converter PATH
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t HEADER_BYTES = 1024;
constexpr int32_t RECORD_BYTES = 2048;
constexpr int32_t SLOTS = 511;
constexpr int32_t LONGEST = 0x100000;
constexpr int32_t TICKS = 348;
constexpr int32_t EDGE_BYTES = 512;
constexpr int32_t SOFT_LIMIT = 61440;
constexpr int32_t WAV_HEADER_BYTES = 44;
constexpr int32_t LARGEST_FILE = WAV_HEADER_BYTES + SOFT_LIMIT + 3013 * 4 + EDGE_BYTES;

unsigned char wav[LARGEST_FILE];

void put32(unsigned char *at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

int32_t get32(const unsigned char *at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
        value |= uint32_t{at[i]} << (8 * i);
    }
    int32_t result = 0;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

void put_header() {
    const unsigned char fmt[] = {'f',  'm',  't', ' ', 16, 0,    0, 0, 1, 0, 2,  0,
                                 0x80, 0xbb, 0,   0,   0,  0xee, 2, 0, 4, 0, 16, 0};
    std::memcpy(wav, "RIFF\0\0\0\0WAVE", 12);
    std::memcpy(wav + 12, fmt, sizeof fmt);
    std::memcpy(wav + 36, "data", 4);
}

// Frames of one level from byte `at`; returns the byte after them.
int32_t put_frames(int32_t at, bool mark, int32_t frames) {
    unsigned char *to = wav + at;
    const int32_t bytes = 4 * frames;
    if (!mark) {
        std::memset(to, 0, static_cast<size_t>(bytes));
        return at + bytes;
    }
    for (int32_t i = 0; i < bytes; i += 2) {
        to[i] = 0x00;
        to[i + 1] = 0x60;
    }
    return at + bytes;
}

// Builds the file of the record at `record` and returns its length.
int32_t build(const unsigned char *record) {
    int32_t at = put_frames(WAV_HEADER_BYTES, false, EDGE_BYTES / 4);
    bool mark = true;
    for (int32_t slot = 1; slot <= SLOTS; slot++) {
        const int32_t ticks = get32(record + 4 * slot);
        if (ticks == 0 || ticks > LONGEST) {
            break;
        }
        if (ticks >= TICKS) {
            at = put_frames(at, mark, ticks / TICKS);
        }
        mark = !mark;
        if (at - WAV_HEADER_BYTES > SOFT_LIMIT) {
            break;
        }
    }
    at = put_frames(at, false, EDGE_BYTES / 4);
    const auto data = static_cast<uint32_t>(at - WAV_HEADER_BYTES);
    put32(wav + 4, data + 36);
    put32(wav + 40, data);
    return at;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        return 1;
    }
    const int in = open(argv[1], O_RDONLY);
    struct stat status {};
    if (in < 0 || fstat(in, &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<int32_t>(status.st_size);
    std::fprintf(stderr, "Input File %s :%d \n", argv[1], size);
    // Zero-filled up to a whole last record, so a cut-short one reads as 0.
    auto *buffer =
        static_cast<unsigned char *>(std::calloc(static_cast<size_t>(size) + RECORD_BYTES, 1));
    for (ssize_t got = 0; got < size;) {
        const ssize_t n = read(in, buffer + got, static_cast<size_t>(size - got));
        if (n <= 0) {
            break;
        }
        got += n;
    }
    close(in);
    put_header();
    char name[1024];
    for (int32_t offset = HEADER_BYTES; offset < size; offset += RECORD_BYTES) {
        if (buffer[offset] == 0) {
            continue;
        }
        const int32_t length = build(buffer + offset);
        std::snprintf(name, sizeof name, "%s%02d.wav", argv[1],
                      (offset - HEADER_BYTES) / RECORD_BYTES + 1);
        const int out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || write(out, wav, static_cast<size_t>(length)) != length || close(out) != 0) {
            std::perror(name);
            return 1;
        }
    }
    std::free(buffer);
    return 0;
}
