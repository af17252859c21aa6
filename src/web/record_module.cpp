// The page's driver: the conversion compiled to WebAssembly, with a thin
// binding of its own that the page's script calls. It owns the slice
// buffer the script fills, the file name it is given, and the table, the
// WAV bytes and the output names it hands back, and nothing else: the
// record views, the renderer, the listing's figures and the output name are
// the conversion's and the driver's own, so the page states no rule of
// either format. It also names the table's columns, so that the script
// finds each by its name.
//
// The script reads a file in slices of whole records (about 1 MiB), never
// whole, and has the module list a whole slice in one call. A slice lies in
// the buffer after room for a header, so that the slice's own records are
// seen through the same views as a whole file's: record_count and record_at
// of a "file" of header plus slice. The header's bytes are never read.
//
// Exported by name (see web/CMakeLists.txt); the module imports nothing.
// It is built natively too, for the lint pass and the native tests' compile.
#include <cstddef>
#include <cstdint>

#include "../conversion/record_file.h"
#include "../conversion/train_figures.h"
#include "../conversion/wav_output.h"
#include "../driver/output_name.h"

#define RUDIDI_EXPORT extern "C" __attribute__((visibility("default")))

namespace rudidi {
namespace {

// Records per slice: 512 of 2048 bytes, 1 MiB.
constexpr int32_t SLICE_RECORDS = 512;
constexpr int32_t SLICE_CAPACITY = SLICE_RECORDS * RECORD_SIZE;

unsigned char slice_buffer[RECORD_FILE_HEADER_SIZE + SLICE_CAPACITY];

OutputBlock output_block;

// The name of the file being read, as UTF-8, and the output name made from
// it.
char file_path[OUTPUT_NAME_SIZE];
char made_name[OUTPUT_NAME_SIZE];

// The table of a slice's listing: one row for each record in use, in file
// order, each of these 32-bit columns; the end and the sound are codes
// (ListEnd, Sound) whose words the module gives by code.
enum Column {
    COLUMN_INDEX, // the record's place in the file, from 0
    COLUMN_NUMBER,
    COLUMN_SLOTS,
    COLUMN_END,
    COLUMN_DATA_SIZE,
    COLUMN_MICROSECONDS,
    COLUMN_SOUND,
    COLUMN_COUNT,
};
int32_t slice_table[SLICE_RECORDS * COLUMN_COUNT];

// Each column's name, in the table's order.
constexpr const char *COLUMN_NAMES[COLUMN_COUNT] = {
    "index", "number", "slots", "end", "data", "microseconds", "sound",
};

// The longest sound fits a 32-bit figure.
static_assert(WAV_MAX_DATA_SIZE * MICROSECONDS_PER_SECOND / DATA_BYTES_PER_SECOND < INT32_MAX,
              "the microseconds fit 32 bits");

// The size of the "file" that the buffer holds for a slice of
// `slice_size` bytes, its header included; false for a size the slice
// cannot have.
bool slice_file_size(int32_t slice_size, int32_t *size) {
    if (slice_size < 0 || slice_size > SLICE_CAPACITY) {
        return false;
    }
    *size = RECORD_FILE_HEADER_SIZE + slice_size;
    return true;
}

// View of record `index` of a slice of `slice_size` bytes in the buffer.
// False, and no view, for an index or size outside the slice.
bool slice_record(int32_t slice_size, int32_t index, RecordView *record) {
    int32_t size = 0;
    if (!slice_file_size(slice_size, &size) || index < 0 || index >= record_count(size)) {
        return false;
    }
    *record = record_at(slice_buffer, size, index);
    return true;
}

// The records of the largest file a front end accepts.
int32_t max_records() {
    return record_count(static_cast<int32_t>(MAX_RECORD_FILE_SIZE));
}

// Row `row` of the table: the listing's figures of the record at `index`.
void put_row(int32_t row, int32_t index, RecordView record) {
    TrainSummary train{};
    const int32_t data_size = measure_wav_file(record, &train);
    int32_t *const at = slice_table + static_cast<ptrdiff_t>(row) * COLUMN_COUNT;
    at[COLUMN_INDEX] = index;
    at[COLUMN_NUMBER] = record_number(index);
    at[COLUMN_SLOTS] = train.slots;
    at[COLUMN_END] = train.end;
    at[COLUMN_DATA_SIZE] = data_size;
    at[COLUMN_MICROSECONDS] = static_cast<int32_t>(sound_microseconds(data_size));
    at[COLUMN_SOUND] = train_sound(train);
}

int32_t address_of(const void *at) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(at));
}

} // namespace
} // namespace rudidi

using namespace rudidi;

// Where the script writes a slice, and how many whole records it may hold.
RUDIDI_EXPORT int32_t slice_address() {
    return address_of(slice_buffer + RECORD_FILE_HEADER_SIZE);
}

RUDIDI_EXPORT int32_t slice_records() {
    return SLICE_RECORDS;
}

// The largest file a front end accepts.
RUDIDI_EXPORT int32_t max_file_size() {
    return static_cast<int32_t>(MAX_RECORD_FILE_SIZE);
}

// Records of a file of `file_size` bytes; 0 for a negative size.
RUDIDI_EXPORT int32_t file_record_count(int32_t file_size) {
    return file_size < 0 ? 0 : record_count(file_size);
}

// Where record `index` (0-based, below file_record_count) starts in the
// file; -1 for an index no file of an accepted size has.
RUDIDI_EXPORT int32_t file_record_offset(int32_t index) {
    if (index < 0 || index >= max_records()) {
        return -1;
    }
    return RECORD_FILE_HEADER_SIZE + RECORD_SIZE * index;
}

// Lists the slice of `slice_size` bytes whose first record is record
// `first_index` of the file: one row of the table for each record in use,
// from the same walk as its WAV's but with no frame written. Returns the
// rows, or -1 for a slice size the buffer cannot hold or a first index
// that would put the slice's records past the largest file's.
RUDIDI_EXPORT int32_t list_slice(int32_t slice_size, int32_t first_index) {
    int32_t size = 0;
    if (!slice_file_size(slice_size, &size) || first_index < 0) {
        return -1;
    }
    const int32_t records = record_count(size);
    if (first_index > max_records() - records) {
        return -1;
    }
    int32_t rows = 0;
    for (int32_t index = 0; index < records; index++) {
        const RecordView record = record_at(slice_buffer, size, index);
        if (record_in_use(record)) {
            put_row(rows++, first_index + index, record);
        }
    }
    return rows;
}

RUDIDI_EXPORT int32_t slice_table_address() {
    return address_of(slice_table);
}

// The terminated name of column `column` of the table, by address; 0 past
// the last column.
RUDIDI_EXPORT int32_t slice_table_column_name(int32_t column) {
    if (column < 0 || column >= COLUMN_COUNT) {
        return 0;
    }
    return address_of(COLUMN_NAMES[column]);
}

// The terminated word of end code `code` and of sound code `code`, by
// address; 0 for a code that has no word.
RUDIDI_EXPORT int32_t end_word_address(int32_t code) {
    if (code < LIST_END_ZERO || code > LIST_END_SIZE_LIMIT) {
        return 0;
    }
    return address_of(end_word(static_cast<ListEnd>(code)));
}

RUDIDI_EXPORT int32_t sound_word_address(int32_t code) {
    if (code < SOUND_SILENT || code > SOUND_PULSES) {
        return 0;
    }
    return address_of(sound_word(static_cast<Sound>(code)));
}

// Builds the whole WAV file of record `index` of the slice and returns its
// length; 0 for a record not in use or outside the slice.
RUDIDI_EXPORT int32_t render_wav(int32_t slice_size, int32_t index) {
    RecordView record{};
    if (!slice_record(slice_size, index, &record) || !record_in_use(record)) {
        return 0;
    }
    render_wav_file(&output_block, record);
    return output_block.length;
}

RUDIDI_EXPORT int32_t wav_address() {
    return address_of(output_block.bytes);
}

// Where the script writes a file's name, UTF-8, for output_name, and how
// many bytes it may hold.
RUDIDI_EXPORT int32_t input_name_address() {
    return address_of(file_path);
}

RUDIDI_EXPORT int32_t input_name_capacity() {
    return OUTPUT_NAME_SIZE;
}

// Formats the output name of record `number` of the file whose name is the
// first `name_length` bytes at input_name_address, as the command line
// names it, and returns its length in bytes at output_name_address; -1 for
// a name that does not fit, or a number no record has.
RUDIDI_EXPORT int32_t output_name(int32_t name_length, int32_t number) {
    if (name_length < 0 || name_length > OUTPUT_NAME_SIZE || number < 1 || number > max_records()) {
        return -1;
    }
    return format_output_name(made_name, file_path, name_length, number);
}

RUDIDI_EXPORT int32_t output_name_address() {
    return address_of(made_name);
}
