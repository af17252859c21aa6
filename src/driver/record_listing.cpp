/*
 * Loads a record file into memory and prints one table row for each record in use, then a count of
 * those rows against all records. A failure stops the listing at once, and rows already printed
 * stay.
 */
#include "record_listing.h"

#include <cerrno>
#include <cstdio>

#include "../conversion/record_file.h"
#include "../conversion/train_figures.h"
#include "../platform/console.h"
#include "../platform/input_region.h"
#include "exit_status.h"
#include "input_loading.h"
#include "output_name.h"

namespace rudidi {
namespace {

// The spacing follows the column widths in print_record, so the two must change together. The
// seconds column fits values below ten; a longer one pushes the rest of its row right.
void print_heading() {
    printf("record  slots  end     data   seconds  sound   output\n");
}

// A line of the table, its output's name last. A console shows the name's
// characters as they are; anywhere else the bytes are printf's.
void print_record(int32_t number, const TrainSummary &train, int32_t data_size, const char *name) {
    const int64_t microseconds = sound_microseconds(data_size);
    char columns[128];
    // The remainder is padded to six digits, so 2050000 microseconds print as 2.050000 and not
    // 2.50000.
    snprintf(columns, sizeof columns, "%6d  %5d  %-5s  %5d  %lld.%06lld  %-6s  ",
             static_cast<int>(number), static_cast<int>(train.slots), end_word(train.end),
             static_cast<int>(data_size),
             static_cast<long long>(microseconds / MICROSECONDS_PER_SECOND),
             static_cast<long long>(microseconds % MICROSECONDS_PER_SECOND), sound_word(train));
    if (!console_print_line(stdout, columns, name, "")) {
        printf("%s%s\n", columns, name);
    }
}

int list_records(RunSummary *summary, const unsigned char *buffer, int32_t size) {
    print_heading();
    const int32_t count = record_count(size);
    summary->records = count;
    int32_t in_use = 0;
    char name[OUTPUT_NAME_SIZE];
    for (int32_t index = 0; index < count; index++) {
        const RecordView record = record_at(buffer, size, index);
        if (!record_in_use(record)) {
            continue;
        }
        const int32_t number = record_number(index);
        // Built before the row is printed, so a name that does not fit ends the table without a
        // row for its record and without the closing count.
        if (!format_output_name(name, summary->input, number)) {
            return fail_run(summary, FAILED_OUTPUT_NAME, {ENAMETOOLONG, PROBLEM_OTHER}, number);
        }
        TrainSummary train{};
        const int32_t data_size = measure_wav_file(record, &train);
        print_record(number, train, data_size, name);
        in_use++;
    }
    printf("%d of %d records in use\n", static_cast<int>(in_use), static_cast<int>(count));
    return EXIT_SUCCEEDED;
}

} // namespace

int list_input(RunSummary *summary) {
    unsigned char *buffer = nullptr;
    int32_t size = 0;
    int status = load_input(summary, &buffer, &size);
    if (status == EXIT_SUCCEEDED) {
        // Cleared for the check of standard output once the table is out.
        errno = 0;
        status = list_records(summary, buffer, size);
        // Reached after a failed listing too; when load_input fails, there is no buffer to give
        // back.
        input_region_free(buffer, size);
    }
    return status;
}

} // namespace rudidi
