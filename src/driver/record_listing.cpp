#include "record_listing.h"

#include <cerrno>
#include <cstdio>

#include "../conversion/record_file.h"
#include "exit_status.h"
#include "output_name.h"

namespace rudidi {
namespace {

// Bytes of data per second of sound: 48000 frames of 4 bytes.
constexpr int64_t DATA_BYTES_PER_SECOND = 192000;
constexpr int64_t MICROSECONDS_PER_SECOND = 1000000;

// One word for each way a list ends, as the table shows it.
const char *end_word(ListEnd end) {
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

// The sound's length in microseconds, rounded half up, as the table shows
// it with six decimals: lead-in and lead-out are part of it.
int64_t microseconds_of(int32_t data_size) {
    return (int64_t{data_size} * MICROSECONDS_PER_SECOND + DATA_BYTES_PER_SECOND / 2) /
           DATA_BYTES_PER_SECOND;
}

void print_heading() {
    printf("record  slots  end     data   seconds  sound   output\n");
}

void print_record(int32_t number, const TrainSummary &train, int32_t data_size, const char *name) {
    const int64_t microseconds = microseconds_of(data_size);
    printf("%6d  %5d  %-5s  %5d  %lld.%06lld  %-6s  %s\n", static_cast<int>(number),
           static_cast<int>(train.slots), end_word(train.end), static_cast<int>(data_size),
           static_cast<long long>(microseconds / MICROSECONDS_PER_SECOND),
           static_cast<long long>(microseconds % MICROSECONDS_PER_SECOND),
           train.mark_frames > 0 ? "pulses" : "silent", name);
}

} // namespace

int list_records(const char *path, const unsigned char *buffer, int32_t size, OutputBlock *block) {
    print_heading();
    const int32_t count = record_count(size);
    int32_t in_use = 0;
    char name[OUTPUT_NAME_SIZE];
    for (int32_t index = 0; index < count; index++) {
        const RecordView record = record_at(buffer, size, index);
        if (!record_in_use(record)) {
            continue;
        }
        const int32_t number = record_number(index);
        if (!format_output_name(name, path, number)) {
            printf("fopen error %s %d\n", path, ENAMETOOLONG);
            return EXIT_FAILED;
        }
        TrainSummary train{};
        write_wav_header(block);
        const int32_t data_size = render_record(block, record, &train);
        print_record(number, train, data_size, name);
        in_use++;
    }
    printf("%d of %d records in use\n", static_cast<int>(in_use), static_cast<int>(count));
    return EXIT_SUCCEEDED;
}

} // namespace rudidi
