#include "conversion_run.h"

#include <cerrno>

#include "../conversion/record_file.h"
#include "../platform/input_region.h"
#include "../platform/output_file.h"
#include "exit_status.h"
#include "input_loading.h"
#include "output_name.h"

namespace rudidi {
namespace {

// The name of the output being written. It outlives each call, since an
// interruption may have to discard the file while it is open.
char output_name[OUTPUT_NAME_SIZE];

// Writes the finished file to the freshly created output in one write and
// closes it; a file that does not close complete is discarded. Returns
// number 0, or the error of the write or close that failed.
SystemError write_whole(const OutputBlock *file) {
    SystemError error = write_output(file->bytes, static_cast<size_t>(file->length));
    if (error.number == 0) {
        error = finish_output();
    }
    if (error.number != 0) {
        // An incomplete WAV would pass for a real one; leave none behind.
        discard_output();
    }
    return error;
}

// Converts one record in use. Fails the run and returns its status.
int convert_record(RunSummary *summary, int32_t number, RecordView record, OutputBlock *block) {
    if (!format_output_name(output_name, summary->input, number)) {
        return fail_run(summary, FAILED_OUTPUT_NAME, {ENAMETOOLONG, PROBLEM_OTHER}, number);
    }
    // Built before the file is created, so that the file exists unfinished
    // only for the one write.
    render_wav_file(block, record);
    const SystemError open_error = create_output(output_name);
    if (open_error.number != 0) {
        return fail_run(summary, FAILED_CREATE_OUTPUT, open_error, number);
    }
    const SystemError write_error = write_whole(block);
    if (write_error.number != 0) {
        return fail_run(summary, FAILED_WRITE_OUTPUT, write_error, number);
    }
    note_written(summary, number);
    return EXIT_SUCCEEDED;
}

// Converts every record in use, in file order, up to the first failure.
int convert_records(RunSummary *summary, const unsigned char *buffer, int32_t size,
                    OutputBlock *block) {
    const int32_t count = record_count(size);
    summary->records = count;
    int status = EXIT_SUCCEEDED;
    for (int32_t index = 0; index < count && status == EXIT_SUCCEEDED; index++) {
        const RecordView record = record_at(buffer, size, index);
        if (record_in_use(record)) {
            status = convert_record(summary, record_number(index), record, block);
        } else {
            note_unused(summary, record_number(index));
        }
    }
    return status;
}

} // namespace

int convert_input(RunSummary *summary, OutputBlock *block) {
    // Only a conversion writes files, so only it has outputs for an
    // interruption to deal with.
    watch_interruptions();
    unsigned char *buffer = nullptr;
    int32_t size = 0;
    int status = load_input(summary, &buffer, &size);
    if (status == EXIT_SUCCEEDED) {
        status = convert_records(summary, buffer, size, block);
        input_region_free(buffer, size);
    }
    return status;
}

} // namespace rudidi
