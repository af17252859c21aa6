#include "interruption.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace rudidi {
namespace {

// Where the output of the moment is in its life, on every system.
constexpr int IDLE = 0;
constexpr int OPENING = 1;
constexpr int OPEN = 2;
constexpr int CLOSING = 3;

// Its name, stored before its state changes.
const char *output_name = nullptr;

} // namespace
} // namespace rudidi

#ifdef _WIN32

namespace rudidi {
namespace {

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

// The status Windows gives a console program ended by Ctrl+C.
[[noreturn]] void end_interrupted() {
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

BOOL WINAPI on_console_event(DWORD event) {
    for (;;) {
        const LONG state = InterlockedCompareExchange(&output_state, IDLE, IDLE);
        if (state == IDLE || state == CLAIMED) {
            if (InterlockedCompareExchange(&output_state, CLAIMED, state) == state) {
                // No output is open, and none will be: the process ends as
                // the default action would end it.
                end_interrupted();
            }
        } else if ((state & INTERRUPTED) != 0 ||
                   InterlockedCompareExchange(&output_state, state | INTERRUPTED, state) == state) {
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

void remove_output(FILE *out) {
    fclose(out);
    remove(output_name);
}

} // namespace

void watch_interruptions() {
    // A parent that set Ctrl+C to be ignored keeps it so: the system then
    // calls no handler for it.
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void output_creating(const char *name) {
    output_name = name;
    if (move_to(OPENING) != IDLE) {
        end_interrupted();
    }
}

void output_created(FILE *out) {
    if (move_to(out != nullptr ? OPEN : IDLE) == OPENING) {
        return;
    }
    if (out != nullptr) {
        remove_output(out);
    }
    end_interrupted();
}

void output_closing(FILE *out) {
    if (move_to(CLOSING) == OPEN) {
        return;
    }
    remove_output(out);
    end_interrupted();
}

void output_closed() {
    if (move_to(IDLE) != CLOSING) {
        end_interrupted();
    }
}

} // namespace rudidi

#else

namespace rudidi {
namespace {

// The handler runs on the main thread, between any two of its
// instructions, and acts on the state it finds: with no output open it ends
// the process, with one open it removes it first, and while one is being
// created or closed it holds the signal for the driver's next step.
volatile sig_atomic_t output_state = IDLE;
volatile sig_atomic_t held_signal = 0;

constexpr int WATCHED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Ends the process by the signal as if it had never been caught, so that
// the parent sees it (a shell as 128 + its number). In the handler the
// signal is blocked until it returns, and is then taken at once.
void end_by(int number) {
    signal(number, SIG_DFL);
    raise(number);
}

} // namespace
} // namespace rudidi

extern "C" {
static void rudidi_on_signal(int number) {
    const int saved_errno = errno;
    const sig_atomic_t state = rudidi::output_state;
    if (state == rudidi::OPENING || state == rudidi::CLOSING) {
        rudidi::held_signal = number;
    } else {
        if (state == rudidi::OPEN) {
            unlink(rudidi::output_name);
        }
        rudidi::end_by(number);
    }
    errno = saved_errno;
}
}

namespace rudidi {

void watch_interruptions() {
    struct sigaction action {};
    action.sa_handler = rudidi_on_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : WATCHED_SIGNALS) {
        sigaddset(&action.sa_mask, number);
    }
    // A create or close that a held signal interrupts is carried on; the
    // signal is acted on once it returns.
    action.sa_flags = SA_RESTART;
    for (const int number : WATCHED_SIGNALS) {
        // A signal the parent set to be ignored stays ignored (nohup).
        struct sigaction inherited {};
        if (sigaction(number, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
            sigaction(number, &action, nullptr);
        }
    }
    // A write past the file-size limit then fails with EFBIG, and the
    // driver reports it and removes the file like any other write error.
    signal(SIGXFSZ, SIG_IGN);
}

void output_creating(const char *name) {
    output_name = name;
    // The handler must find the name in place once it sees the new state.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    output_state = OPENING;
}

// Windows closes the stream here; this system only needs to know there is one.
// cppcheck-suppress constParameter
void output_created(FILE *out) {
    output_state = out != nullptr ? OPEN : IDLE;
    const int held = held_signal;
    if (held != 0) {
        if (out != nullptr) {
            unlink(output_name);
        }
        end_by(held);
    }
}

void output_closing(FILE * /*out*/) {
    output_state = CLOSING;
}

void output_closed() {
    output_state = IDLE;
    const int held = held_signal;
    if (held != 0) {
        end_by(held);
    }
}

} // namespace rudidi

#endif
