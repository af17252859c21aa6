// One run of the converter, from the command line to the exit status: load
// the record file whole, walk its records, and have every record in use
// rendered into its own WAV file beside the input, or, with --list, only
// shown as a table. This is the only part that prints; everything below it
// reports failures as a status.
#ifndef RUDIDI_DRIVER_CONVERSION_RUN_H
#define RUDIDI_DRIVER_CONVERSION_RUN_H

namespace rudidi {

// Exit statuses. Every failure except a refused input buffer is status 1.
constexpr int EXIT_CONVERTED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_NO_MEMORY = 2;

// Runs the conversion of argv[1]; returns the exit status.
int run_conversion(int argc, char **argv);

} // namespace rudidi

#endif
