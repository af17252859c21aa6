// The native render loop the page's module is measured against: reads a
// record file whole and renders the WAV of every record in use into one
// block, writing nothing, as the module does for the page. Prints the
// loop's time in milliseconds and a checksum of every byte rendered, which
// the module's run must match.
//
//   render_loop PATH
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "record_file.h"
#include "wav_output.h"

namespace {

rudidi::OutputBlock block;

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_loop PATH\n");
        return 1;
    }
    FILE *in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> file;
    unsigned char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        file.insert(file.end(), chunk, chunk + got);
    }
    std::fclose(in);
    const auto size = static_cast<int32_t>(file.size());
    // Timed: the render of every record in use. Then, untimed, the same
    // render again for the checksum over every byte.
    int32_t in_use = 0;
    uint32_t checksum = 0;
    double milliseconds = 0;
    for (int pass = 0; pass < 2; pass++) {
        const auto start = std::chrono::steady_clock::now();
        in_use = 0;
        for (int32_t index = 0; index < rudidi::record_count(size); index++) {
            const rudidi::RecordView record = rudidi::record_at(file.data(), size, index);
            if (!rudidi::record_in_use(record)) {
                continue;
            }
            rudidi::render_wav_file(&block, record);
            checksum += static_cast<uint32_t>(block.length);
            for (int32_t at = 0; pass == 1 && at < block.length; at++) {
                checksum = checksum * 31 + block.bytes[at];
            }
            in_use++;
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        if (pass == 0) {
            milliseconds = took.count();
            checksum = 0;
        }
    }
    std::printf("%.3f %d %u\n", milliseconds, static_cast<int>(in_use),
                static_cast<unsigned>(checksum));
    return 0;
}
