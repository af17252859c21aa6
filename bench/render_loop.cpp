// The native render loop the page's module is measured against: reads a
// record file whole and renders the WAV of every record in use into one
// block, writing nothing, as the module does for the page. bench/web.sh
// builds it with the module's own flags (-O2, no exceptions, no RTTI), by
// g++ and by clang++-14. Prints the first walk's time (cold), the median
// of WARM_WALKS walks after WARM_UP more (warm), both in milliseconds, and
// a checksum of every byte rendered, which the module's run must match.
// With --serve it walks once for every line it reads from its standard
// input and prints that walk's time, so that a bench can interleave its
// walks with the module's, walk by walk, both warm.
//
//   render_loop PATH [--serve]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record_file.h"
#include "wav_output.h"

namespace {

constexpr int WARM_UP = 3;
constexpr int WARM_WALKS = 7;

rudidi::OutputBlock block;

struct Walk {
    int32_t in_use;
    uint32_t checksum;
};

// Renders every record in use; with `every_byte`, the checksum takes in
// every byte of every WAV, else only their lengths.
Walk walk(const std::vector<unsigned char> &file, bool every_byte) {
    const auto size = static_cast<int32_t>(file.size());
    Walk result{0, 0};
    for (int32_t index = 0; index < rudidi::record_count(size); index++) {
        const rudidi::RecordView record = rudidi::record_at(file.data(), size, index);
        if (!rudidi::record_in_use(record)) {
            continue;
        }
        rudidi::render_wav_file(&block, record);
        result.checksum += static_cast<uint32_t>(block.length);
        for (int32_t at = 0; every_byte && at < block.length; at++) {
            result.checksum = result.checksum * 31 + block.bytes[at];
        }
        result.in_use++;
    }
    return result;
}

double timed_walk(const std::vector<unsigned char> &file) {
    const auto start = std::chrono::steady_clock::now();
    const Walk result = walk(file, false);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // The result is used, so that no walk can be left out.
    return result.in_use < 0 ? 0 : took.count();
}

} // namespace

int main(int argc, char **argv) {
    const bool serve = argc == 3 && std::string(argv[2]) == "--serve";
    if (argc != 2 && !serve) {
        std::fprintf(stderr, "usage: render_loop PATH [--serve]\n");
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
    if (serve) {
        char line[64];
        while (std::fgets(line, sizeof line, stdin) != nullptr) {
            std::printf("%.3f\n", timed_walk(file));
            std::fflush(stdout);
        }
        return 0;
    }
    const double cold = timed_walk(file);
    for (int i = 0; i < WARM_UP; i++) {
        timed_walk(file);
    }
    std::vector<double> warm;
    for (int i = 0; i < WARM_WALKS; i++) {
        warm.push_back(timed_walk(file));
    }
    std::sort(warm.begin(), warm.end());
    // Untimed: the checksum over every byte.
    const Walk checked = walk(file, true);
    std::printf("%.3f %.3f %d %u\n", cold, warm[WARM_WALKS / 2], static_cast<int>(checked.in_use),
                static_cast<unsigned>(checked.checksum));
    return 0;
}
