// The line that a console window of the program's own shows after each
// run, in words: what was written, or what went wrong, what the message
// above it means, and what was written before it. Only the program for
// Windows, the one system with such a window, links it.
#ifndef RUDIDI_DRIVER_RUN_OUTCOME_H
#define RUDIDI_DRIVER_RUN_OUTCOME_H

#include <cstddef>

#include "run_summary.h"

namespace rudidi {

// Formats into `line` (of `size` bytes, cut short where it does not fit)
// how the run that `summary` tells of ended with `status`.
void format_outcome(char *line, size_t size, int status, const RunSummary &summary);

} // namespace rudidi

#endif
