#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <io.h>
#include <windows.h>

#include "error_number.h"
#include "file_error_windows.h"
#include "output_stream.h"

namespace rudidi {
namespace {

// Where the output of the moment is in its life.
constexpr LONG IDLE = 0;
constexpr LONG OPENING = 1;
constexpr LONG OPEN = 2;
constexpr LONG CLOSING = 3;

// A console event is handled on a thread of its own, and a file that the C
// runtime holds open cannot be deleted, so the handler only marks the event
// and the main thread deals with the output at its next step. Besides where
// the output is in its life, the state holds two marks: CLAIMED, taken by
// an event that came while no output was open, after which none may be
// started; and INTERRUPTED, added by an event that came while one was.
// Every change is one interlocked exchange, so neither side can miss the
// other's.
constexpr LONG CLAIMED = 4;
constexpr LONG INTERRUPTED = 8;

volatile LONG output_state = IDLE;
// The name and the stream of the output, for the main thread alone: the
// handler's thread never touches the file.
const char *watched_name = nullptr;
FILE *open_stream = nullptr;

// The status Windows gives a console program ended by Ctrl+C. The process
// is ended by TerminateProcess, which runs no DLL's detach code: there the
// C runtime flushes and closes every stream under its lock, and a thread
// that the end stopped inside a stream call (the main thread, seen from the
// handler's) would hold that lock for ever. A stream's buffered text is
// lost, as it is to a signal on Linux; nothing is printed on an
// interruption anyway. TerminateProcess does not return when it ends its
// own process; ExitProcess after it is only there for the compiler.
[[noreturn]] void end_interrupted() {
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// A file on a disk, as opposed to a pipe or a device, which are never
// emptied or removed.
bool is_disk_file(HANDLE file) {
    return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK;
}

void empty_through(HANDLE file) {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        SetEndOfFile(file);
    }
}

// Discards the output through its stream: emptied first, since another
// process that holds it without delete sharing keeps its name from going,
// then closed, then its name removed.
void discard(FILE *out) {
    const int fd = _fileno(out);
    const bool disk = is_disk_file(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    if (disk) {
        _chsize(fd, 0);
    }
    fclose(out);
    if (disk) {
        remove(watched_name);
    }
}

// Discards the output by its name alone, once its stream is gone: opened
// again, checked to be a file on a disk, emptied, closed, and only then its
// name removed, so that no other name of the file (a hard link) keeps the
// bytes, and a name that cannot be removed is left empty. What cannot be
// opened for writing cannot be checked, and is left as it is.
void discard_by_name() {
    HANDLE file = CreateFileA(watched_name, GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const bool disk = is_disk_file(file);
    if (disk) {
        empty_through(file);
    }
    CloseHandle(file);
    if (disk) {
        remove(watched_name);
    }
}

BOOL WINAPI on_console_event(DWORD event) {
    for (;;) {
        const LONG state = InterlockedCompareExchange(&output_state, IDLE, IDLE);
        if (state == IDLE || state == CLAIMED) {
            if (InterlockedCompareExchange(&output_state, CLAIMED, state) == state) {
                // No output is open, and none will be: the process ends
                // with the status the default action gives.
                end_interrupted();
            }
        } else if ((state & INTERRUPTED) != 0) {
            // A second event while the first is held: the run ends now,
            // from this thread, and the file is left as the main thread's
            // call leaves it. It cannot be dealt with from here: calls on
            // one synchronous file handle wait for each other, so emptying
            // through the output's handle would wait behind the very call
            // that holds the run, and an emptying that came first would be
            // undone by the main thread's write; and the name cannot be
            // removed while the runtime holds the file open without delete
            // sharing. The system completes or cancels the main thread's
            // call before the process is gone.
            end_interrupted();
        } else if (InterlockedCompareExchange(&output_state, state | INTERRUPTED, state) == state) {
            break;
        }
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;
    }
    // Returning from a closing console ends the process at once, output and
    // all; the main thread ends it instead, once the output is dealt with,
    // within the few seconds Windows allows.
    Sleep(INFINITE);
    return TRUE;
}

// Moves the output to `next` unless an event has come. Returns the state it
// found, which is then left as it was if it carries an event.
LONG move_to(LONG next) {
    for (;;) {
        const LONG state = InterlockedCompareExchange(&output_state, IDLE, IDLE);
        if (state == CLAIMED || (state & INTERRUPTED) != 0 ||
            InterlockedCompareExchange(&output_state, next, state) == state) {
            return state;
        }
    }
}

} // namespace

void watch_interruptions() {
    // A parent that set Ctrl+C to be ignored keeps it so: the system then
    // calls no handler for it.
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

FILE *output_stream() {
    return open_stream;
}

SystemError last_write_error() {
    return write_error();
}

SystemError create_output(const char *name) {
    watched_name = name;
    if (move_to(OPENING) != IDLE) {
        end_interrupted();
    }
    errno = 0;
    FILE *out = fopen(name, "wb");
    const SystemError error = out != nullptr ? SystemError{0, PROBLEM_OTHER} : open_error(name);
    if (out != nullptr) {
        // A create that replaced a file leaves ERROR_ALREADY_EXISTS as the
        // thread's last error, which the runtime would report as the errno
        // of a later write that fails without setting one of its own.
        SetLastError(ERROR_SUCCESS);
    }
    if (move_to(out != nullptr ? OPEN : IDLE) != OPENING) {
        if (out != nullptr) {
            discard(out);
        }
        end_interrupted();
    }
    if (out == nullptr) {
        return error;
    }
    open_stream = out;
    // Unbuffered, so the bytes go from the caller's block to the file in
    // one write and are not copied into the stream's buffer on the way.
    setvbuf(out, nullptr, _IONBF, 0);
    return error;
}

SystemError finish_output() {
    if (move_to(CLOSING) != OPEN) {
        discard(open_stream);
        end_interrupted();
    }
    errno = 0;
    const bool closed = fclose(open_stream) == 0;
    const SystemError error = closed ? SystemError{0, PROBLEM_OTHER} : write_error();
    open_stream = nullptr;
    if (!closed) {
        // Still closing to the handler: an event waits for the discard that
        // follows.
        return error;
    }
    if (move_to(IDLE) != CLOSING) {
        end_interrupted();
    }
    return error;
}

void discard_output() {
    // A failed write leaves the stream open; a failed close took it along,
    // and the file is reached by its name alone.
    const LONG from = open_stream != nullptr ? OPEN : CLOSING;
    if (open_stream != nullptr) {
        discard(open_stream);
        open_stream = nullptr;
    } else {
        discard_by_name();
    }
    if (move_to(IDLE) != from) {
        end_interrupted();
    }
}

} // namespace rudidi
