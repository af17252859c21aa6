// Between each system's part that holds the output (output_file_posix.cpp,
// output_file_windows.cpp) and the code both share (output_file.cpp): the
// open output's stream, and what a failed write on it means there.
#ifndef RUDIDI_PLATFORM_OUTPUT_STREAM_H
#define RUDIDI_PLATFORM_OUTPUT_STREAM_H

#include <cstdio>

#include "error_number.h"

namespace rudidi {

// The stream of the output being written, from its create until it is
// finished or discarded.
FILE *output_stream();

// The error of the write on it that just failed.
SystemError last_write_error();

} // namespace rudidi

#endif
