// A conversion: the record file loaded whole, its records walked in file
// order, and every record in use rendered into its own WAV file beside the
// input, up to the first failure.
#ifndef RUDIDI_DRIVER_CONVERSION_RUN_H
#define RUDIDI_DRIVER_CONVERSION_RUN_H

#include "../conversion/wav_output.h"
#include "run_summary.h"

namespace rudidi {

// Converts every record in use of the input of `summary`, each built whole
// in `block` first, and notes in the summary what was written. Returns the
// exit status.
int convert_input(RunSummary *summary, OutputBlock *block);

} // namespace rudidi

#endif
