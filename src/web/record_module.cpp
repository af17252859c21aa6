// The page's driver: the conversion compiled to WebAssembly, with a thin
// binding of its own that the page's script calls. It owns the slice
// buffer the script fills and the figures and WAV bytes it hands back, and
// nothing else: the record views, the renderer and the listing's figures
// are the conversion's own, so the page states no rule of either format.
//
// The script reads a file in slices of whole records (about 1 MiB), never
// whole. A slice lies in the buffer after room for a header, so that the
// slice's own records are seen through the same views as a whole file's:
// record_count and record_at of a "file" of header plus slice. The header's
// bytes are never read.
//
// Exported by name (see web/CMakeLists.txt); the module imports nothing.
// It is built natively too, for the lint pass and the native tests' compile.
#include <cstdint>

#include "../conversion/record_file.h"
#include "../conversion/train_figures.h"
#include "../conversion/wav_output.h"

#define RUDIDI_EXPORT extern "C" __attribute__((visibility("default")))

namespace rudidi {
namespace {

// Records per slice: 512 of 2048 bytes, 1 MiB.
constexpr int32_t SLICE_RECORDS = 512;
constexpr int32_t SLICE_CAPACITY = SLICE_RECORDS * RECORD_SIZE;

unsigned char slice_buffer[RECORD_FILE_HEADER_SIZE + SLICE_CAPACITY];

OutputBlock output_block;

// The figures of the record last listed, in this order; the two words are
// addresses of their terminated text in the module's memory.
enum Figure {
    FIGURE_SLOTS,
    FIGURE_END_WORD,
    FIGURE_DATA_SIZE,
    FIGURE_MICROSECONDS,
    FIGURE_SOUND_WORD,
    FIGURE_COUNT,
};
int32_t figures[FIGURE_COUNT];

// The longest sound fits a 32-bit figure.
static_assert(WAV_MAX_DATA_SIZE * MICROSECONDS_PER_SECOND / DATA_BYTES_PER_SECOND < INT32_MAX,
              "the microseconds fit 32 bits");

// View of record `index` of a slice of `slice_size` bytes in the buffer.
// False, and no view, for an index or size outside the slice.
bool slice_record(int32_t slice_size, int32_t index, RecordView *record) {
    if (slice_size < 0 || slice_size > SLICE_CAPACITY) {
        return false;
    }
    const int32_t size = RECORD_FILE_HEADER_SIZE + slice_size;
    if (index < 0 || index >= record_count(size)) {
        return false;
    }
    *record = record_at(slice_buffer, size, index);
    return true;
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
    if (index < 0 || index >= record_count(static_cast<int32_t>(MAX_RECORD_FILE_SIZE))) {
        return -1;
    }
    return RECORD_FILE_HEADER_SIZE + RECORD_SIZE * index;
}

// The number a record's output is named with.
RUDIDI_EXPORT int32_t output_number(int32_t index) {
    return record_number(index);
}

// Renders record `index` of the slice and keeps its figures. Returns 1 for
// a record in use, 0 for one not in use or outside the slice.
RUDIDI_EXPORT int32_t list_record(int32_t slice_size, int32_t index) {
    RecordView record{};
    if (!slice_record(slice_size, index, &record) || !record_in_use(record)) {
        return 0;
    }
    TrainSummary train{};
    const int32_t data_size = render_wav_file(&output_block, record, &train);
    figures[FIGURE_SLOTS] = train.slots;
    figures[FIGURE_END_WORD] = address_of(end_word(train.end));
    figures[FIGURE_DATA_SIZE] = data_size;
    figures[FIGURE_MICROSECONDS] = static_cast<int32_t>(sound_microseconds(data_size));
    figures[FIGURE_SOUND_WORD] = address_of(sound_word(train));
    return 1;
}

RUDIDI_EXPORT int32_t figures_address() {
    return address_of(figures);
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
