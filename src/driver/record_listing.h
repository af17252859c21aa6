// A look inside a record file without converting it: for every record in
// use, one line of a table that says what a conversion would write for it,
// then how many records are in use. Nothing is written but the table.
#ifndef RUDIDI_DRIVER_RECORD_LISTING_H
#define RUDIDI_DRIVER_RECORD_LISTING_H

#include "run_summary.h"

namespace rudidi {

// Loads the input of `summary` and prints the table of its records to
// standard output, each record in use measured by the same walk that a
// conversion renders it with. An output name that does not fit fails the
// run as a conversion's would. Returns the exit status; the caller checks
// that standard output took the table.
int list_input(RunSummary *summary);

} // namespace rudidi

#endif
