#include "record_listing.h"

#include <cerrno>
#include <cstdio>

#include "../conversion/record_file.h"
#include "../conversion/train_figures.h"
#include "exit_status.h"
#include "output_name.h"

namespace rudidi {
namespace {

void print_heading() {
    printf("record  slots  end     data   seconds  sound   output\n");
}

void print_record(int32_t number, const TrainSummary &train, int32_t data_size, const char *name) {
    const int64_t microseconds = sound_microseconds(data_size);
    printf("%6d  %5d  %-5s  %5d  %lld.%06lld  %-6s  %s\n", static_cast<int>(number),
           static_cast<int>(train.slots), end_word(train.end), static_cast<int>(data_size),
           static_cast<long long>(microseconds / MICROSECONDS_PER_SECOND),
           static_cast<long long>(microseconds % MICROSECONDS_PER_SECOND), sound_word(train), name);
}

} // namespace

int list_records(const char *path, const unsigned char *buffer, int32_t size,
                 OutputBlock * /*block*/) {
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
        const int32_t data_size = measure_wav_file(record, &train);
        print_record(number, train, data_size, name);
        in_use++;
    }
    printf("%d of %d records in use\n", static_cast<int>(in_use), static_cast<int>(count));
    return EXIT_SUCCEEDED;
}

} // namespace rudidi
