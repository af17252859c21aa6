// The input, from its path to one buffer that holds it whole: opened,
// measured, announced by the progress line, read into a zero-filled buffer
// of its size, and closed, so that the rest of the run works on memory
// alone.
#ifndef RUDIDI_DRIVER_INPUT_LOADING_H
#define RUDIDI_DRIVER_INPUT_LOADING_H

#include <cstdint>

#include "run_summary.h"

namespace rudidi {

// Loads the input of `summary` into *buffer, of *size bytes, and notes its
// size there. On a failure it fails the run (run_summary.h) and returns
// its status; on success the caller gives the buffer back with
// input_region_free.
int load_input(RunSummary *summary, unsigned char **buffer, int32_t *size);

} // namespace rudidi

#endif
