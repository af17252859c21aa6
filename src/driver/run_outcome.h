// The line that a console window of the program's own shows after each
// run, in words: what was written, or what went wrong and what the message
// above it means. Nothing prints it but the console part.
#ifndef RUDIDI_DRIVER_RUN_OUTCOME_H
#define RUDIDI_DRIVER_RUN_OUTCOME_H

#include <cstddef>

#include "conversion_run.h"

namespace rudidi {

// Formats into `line` (of `size` bytes, cut short where it does not fit)
// how the run of `path` with `status` and `report` ended.
void format_outcome(char *line, size_t size, const char *path, int status, const RunReport &report);

} // namespace rudidi

#endif
