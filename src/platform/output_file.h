// The output being written, from its create to its finish, and what becomes
// of it when its writing fails or the run is interrupted: on POSIX systems
// by any signal whose default action ends the process and that a program
// may catch (Ctrl+C, Ctrl+\, a request to terminate, a hang-up, a timer, a
// user signal, a real-time signal, ...; not those of a fault in the program
// itself), on Windows by Ctrl+C, Ctrl+Break or a closing console. This part
// alone holds the output's stream, so it always knows where the output is
// in its life, and it costs no system call per finished output beyond a
// look at its name (POSIX), its create, its one write and its close.
//
// An output's life, and what an interruption does in each state:
//
//   idle      no output open: the process ends at once, as it would
//             without this part.
//   opening   the create is in progress: the interruption is held until the
//             create returns, since only then is it known whether there is
//             a file; the new file is then discarded and the process ends.
//             On POSIX systems the create returns at once: one that waits
//             (for a FIFO's reader, for another program's lease on the
//             file, for a network share) is cut short and makes nothing.
//   open      the file is being written: it is discarded and the process
//             ends.
//   closing   every byte is written and the close is in progress: the
//             interruption is held until the close returns; a file that
//             closed complete then stays, one whose close failed or was cut
//             short is discarded, and the process ends.
//
// On POSIX systems an interruption while one is held changes nothing: the
// call returns at once all the same, and the process ends by the first.
//
// On Windows a second event while one is held ends the process at once,
// and always by the first. A console event is handled on a thread of the
// system's, while the main thread may be inside a call on the output's
// handle, and calls on one synchronous handle wait for each other. So the
// second event ends the process from that thread without touching the
// file, which is left as the main thread's call leaves it: a create's file
// as it is (possibly empty); the one write's file as the write left it,
// which the system completes, or cancels where it can (a network share),
// before the process is gone, so that it may be cut short; a close's file
// complete. Every end by an event is TerminateProcess, which runs no DLL's
// detach code, so that the C runtime does not wait there for a stream lock
// that the stopped main thread holds.
//
// Discarding a file empties it first and only then removes its name, so
// that no other name of it (a hard link, a link to it) keeps a partial WAV,
// and a file whose name cannot be removed is left empty. It is emptied
// through its open descriptor, or, once the descriptor is gone (after a
// failed close), through a new one opened by its name without waiting.
// What is not a regular file (a FIFO, a device) is never emptied or
// removed. On POSIX systems a link at the output's name is the user's and
// is never removed: the file it leads to is emptied and stays, but where
// the link led nowhere before the create, the file the create made through
// it is removed, and the link leads nowhere again.
//
// So: a finished output is complete; an output whose writing failed or was
// interrupted is removed or, where it cannot be removed, left empty. An
// output of an earlier run that the failed or interrupted one was replacing
// is lost with it, since replacing starts by emptying the file; outputs of
// an earlier run past the failure stay as they were. Only a process killed
// outright (SIGKILL), or the machine itself stopping, can leave an output
// cut short: no output is synced, so a power cut or a system crash may lose
// or cut short any output written in the last seconds before it, finished
// ones too.
#ifndef RUDIDI_PLATFORM_OUTPUT_FILE_H
#define RUDIDI_PLATFORM_OUTPUT_FILE_H

#include <cstddef>

#include "error_number.h"

namespace rudidi {

// Takes over the interruptions the parent has not set to be ignored, and
// turns a FIFO whose reader has gone into a write error instead of an end,
// as a passed file-size limit is from the start of the run (size_limit.h).
void watch_interruptions();

// Creates the output `name`, or empties the file of that name. The name
// must stay as it is until the output is finished or discarded. Returns
// number 0, or the error of the create, which leaves no output.
SystemError create_output(const char *name);

// Writes `length` bytes from `bytes` to the output in one write. Returns
// number 0, or the error of the write.
SystemError write_output(const unsigned char *bytes, size_t length);

// Closes the output, complete. Returns number 0, or the error of the close.
SystemError finish_output();

// Removes the output whose write or finish failed, or, where its name
// cannot be removed, leaves it empty; call it straight after that failure.
void discard_output();

} // namespace rudidi

#endif
