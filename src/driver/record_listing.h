// A look inside a record file without converting it: for every record in
// use, one line of a table that says what a conversion would write for it,
// then how many records are in use. Nothing is written but the table.
#ifndef RUDIDI_DRIVER_RECORD_LISTING_H
#define RUDIDI_DRIVER_RECORD_LISTING_H

#include <cstdint>

#include "../conversion/wav_output.h"

namespace rudidi {

// Prints the table of the records of the input `path`, whose `size` bytes
// the buffer holds, to standard output. Each record in use is rendered
// into `block` as a conversion would, and the block written nowhere. An
// output name that does not fit ends the table with the message a
// conversion would give. Returns the exit status.
int list_records(const char *path, const unsigned char *buffer, int32_t size, OutputBlock *block);

} // namespace rudidi

#endif
