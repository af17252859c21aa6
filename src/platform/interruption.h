// What an interruption does to a run: Ctrl+C, a request to terminate, a
// hang-up, or on Windows a closing console. The output being written when
// it comes is removed before the process ends; a finished output never is,
// nor is anything the run has not created. Between outputs an interruption
// ends the process just as it would without this part.
//
// The driver tells this part where each output is in its life, and it does
// the rest: it costs no system call per output. An interruption that comes
// while an output is being created or closed is held until that call has
// returned, since only then is it known whether there is a file to remove.
#ifndef RUDIDI_PLATFORM_INTERRUPTION_H
#define RUDIDI_PLATFORM_INTERRUPTION_H

#include <cstdio>

namespace rudidi {

// Takes over the interruptions the parent has not set to be ignored, and
// turns a passed file-size limit into a write error instead of an end.
void watch_interruptions();

// The output `name` is about to be created. The name must stay as it is
// until output_closed.
void output_creating(const char *name);

// The create has returned `out`, nullptr when it failed. Ends the process,
// removing the new file, if an interruption came meanwhile.
void output_created(FILE *out);

// Every byte of `out` is written and it is about to be closed.
void output_closing(FILE *out);

// The close has returned, and a file that did not close cleanly has been
// removed. Ends the process if an interruption came meanwhile.
void output_closed();

} // namespace rudidi

#endif
