// One run of the converter, from the command line to the exit status: load
// the record file whole, walk its records, and have every record in use
// rendered into its own WAV file beside the input, or, with --list, only
// shown as a table. This is the only part that prints; everything below it
// reports failures as a status.
#ifndef RUDIDI_DRIVER_CONVERSION_RUN_H
#define RUDIDI_DRIVER_CONVERSION_RUN_H

namespace rudidi {

// What the command line asks for. Only the first argument can be an
// option, and only in these spellings; any other is the input path, used
// as it stands. --list without a file asks for the usage line.
enum Request { REQUEST_USAGE, REQUEST_HELP, REQUEST_VERSION, REQUEST_LIST, REQUEST_CONVERSION };
Request request_of(int argc, char **argv);

// Carries out `request`, whichever it is (the usage line, the help, the
// version, a listing or a conversion), which request_of made of the same
// `argv`; returns the exit status (exit_status.h).
int run_request(Request request, char **argv);

} // namespace rudidi

#endif
