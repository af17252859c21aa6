// Writes the record files the benchmark converts. Each workload stresses one
// cost of a conversion run:
//
//   full    every record a full list of 1000-frame runs: the largest
//           outputs (65 KB each), so bytes reaching the file system dominate
//   fine    every record 511 runs of one to four frames: many short writes
//   many    every record in use with an empty train: the smallest outputs,
//           so creating files dominates
//   sparse  only every 100th record in use, the others full but skipped:
//           the walk over a large input and the memory it takes
//
//   make_bench_records WORKLOAD RECORDS_IN_USE PATH
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "record_builder.h"

namespace {

constexpr int32_t FULL_DURATION = 348000; // 1000 frames
constexpr int32_t TICKS = 348;
constexpr size_t SPARSE_STRIDE = 100;

std::vector<int32_t> full_list() {
    return std::vector<int32_t>(511, FULL_DURATION);
}

// 511 durations of one to four frames, with odd ticks left over so the
// truncation is exercised; the pattern shifts from record to record.
std::vector<int32_t> fine_list(size_t number) {
    std::vector<int32_t> durations(511);
    for (size_t slot = 0; slot < durations.size(); slot++) {
        const auto mix = static_cast<int32_t>((slot * 7 + number * 13) % 97);
        durations[slot] = TICKS * (1 + mix % 4) + mix % TICKS;
    }
    return durations;
}

bool make(const char *workload, size_t in_use, fixture::Bytes &file) {
    if (std::strcmp(workload, "sparse") == 0) {
        file = fixture::record_file(in_use * SPARSE_STRIDE);
        for (size_t number = 1; number <= in_use * SPARSE_STRIDE; number++) {
            fixture::put_record(file, number, full_list(), number % SPARSE_STRIDE == 1 ? 1 : 0);
        }
        return true;
    }
    file = fixture::record_file(in_use);
    for (size_t number = 1; number <= in_use; number++) {
        if (std::strcmp(workload, "full") == 0) {
            fixture::put_record(file, number, full_list());
        } else if (std::strcmp(workload, "fine") == 0) {
            fixture::put_record(file, number, fine_list(number));
        } else if (std::strcmp(workload, "many") == 0) {
            fixture::put_record(file, number, {});
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_bench_records full|fine|many|sparse RECORDS PATH\n");
        return 1;
    }
    const auto in_use = static_cast<size_t>(std::strtoul(argv[2], nullptr, 10));
    fixture::Bytes file;
    if (in_use == 0 || !make(argv[1], in_use, file)) {
        std::fprintf(stderr, "make_bench_records: unknown workload or count\n");
        return 1;
    }
    if (!fixture::write_file(argv[3], file)) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
