// Writes the bundled example record file: a handful of records that show
// what the converter does with a plain train, a record not in use, short
// and negative durations, and a train long enough to meet the size limit.
//
//   make_example_records PATH
#include <cstdio>
#include <vector>

#include "record_builder.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_records PATH\n");
        return 1;
    }
    fixture::Bytes file = fixture::record_file(5);
    // Record 1: a short burst of narrowing pulses, 40 down to 5 frames.
    fixture::put_record(file, 1,
                        {13920, 13920, 10440, 10440, 6960, 6960, 3480, 3480, 1740, 1740, 1740});
    // Record 2 holds a train but is not in use, so it is skipped.
    fixture::put_record(file, 2, {3480, 3480}, 0);
    // Record 3: a mark too short for a frame still takes its turn, and a
    // negative duration writes nothing.
    fixture::put_record(file, 3, {200, 6960, -348, 3480, 1048577, 3480});
    // Record 4: a full list of 1000-frame runs; rendering stops after 16.
    fixture::put_record(file, 4, std::vector<int32_t>(511, 348000));
    // Record 5: in use with an empty list, only the silence around it.
    fixture::put_record(file, 5, {});
    if (!fixture::write_file(argv[1], file)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
