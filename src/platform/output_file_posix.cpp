#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error_number.h"
#include "output_stream.h"

namespace rudidi {
namespace {

// Where the output of the moment is in its life.
constexpr sig_atomic_t IDLE = 0;
constexpr sig_atomic_t OPENING = 1;
constexpr sig_atomic_t OPEN = 2;
constexpr sig_atomic_t CLOSING = 3;

// The handler runs on the main thread, between any two of its
// instructions, and acts on what it finds here. The names and the
// descriptor are stored before the state that makes them valid: fileno is
// not async-signal-safe, so the handler cannot ask the stream. Only
// volatile sig_atomic_t and lock-free atomics may be shared with a
// handler, so the names are atomic pointers.
volatile sig_atomic_t output_state = IDLE;
// The output's name, by which its file is emptied once the descriptor is
// gone; and the name to remove once it is empty: the output's own, the
// file that a create made through a link that led nowhere, or none (a
// link to a file that was there before the run, which is the user's).
std::atomic<const char *> discard_name{nullptr};
std::atomic<const char *> removal_name{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free,
              "the handler reads the names without a lock");
volatile sig_atomic_t output_fd = -1;
// The first interruption that came while a call was in progress, or 0.
volatile sig_atomic_t held_signal = 0;

// The output's stream, from its create until it is closed: the handler
// never touches it.
FILE *open_stream = nullptr;

// Where the file lies that a create made through a link that led nowhere.
char created_path[PATH_MAX];

// Whether signal `number` is an interruption: one whose default action
// ends the process and that a program may catch, but neither one that a
// fault in the program itself raises, which must end it as it would, nor
// SIGPIPE or SIGXFSZ, which are ignored so that the write they stand for
// fails with an error number (SIGXFSZ from the start of every run,
// size_limit.h). Every signal of the system ends the process by default,
// the real-time ones too, whatever their numbers here, but those that stop
// it, continue it or are ignored.
bool is_interruption(int number) {
    switch (number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
    case SIGPIPE:
    case SIGXFSZ:
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

// The highest signal number of the system, known only at run time.
int last_signal() {
#ifdef SIGRTMAX
    return SIGRTMAX;
#else
    return NSIG - 1;
#endif
}

// Everything from here to the handler is async-signal-safe.

// Empties the file open on `fd`. Where the system refuses, nothing more can
// be done for its bytes; the caller goes on with its name either way.
void empty_file(int fd) {
    [[maybe_unused]] const bool emptied = ftruncate(fd, 0) == 0;
}

// Empties the regular file open on `fd`, and only then removes the name
// the run made it by, where that name still stands for this very file: so
// that no other name of it (a hard link, a link to it) keeps a partial WAV,
// a file whose name cannot be removed is left empty, and a link, which is
// a file of its own, is never removed. What is not a regular file (a FIFO,
// a device) is left alone. Returns false where `fd` is no descriptor (a
// close in progress has released it).
bool discard_file(int fd) {
    struct stat open_file {};
    if (fd < 0 || fstat(fd, &open_file) != 0) {
        return false;
    }
    if (S_ISREG(open_file.st_mode)) {
        empty_file(fd);
        const char *name = removal_name.load(std::memory_order_relaxed);
        struct stat named {};
        if (name != nullptr && lstat(name, &named) == 0 && named.st_dev == open_file.st_dev &&
            named.st_ino == open_file.st_ino) {
            unlink(name);
        }
    }
    return true;
}

// Discards the output by its name alone, once its descriptor is gone: the
// file it leads to is opened without waiting, so that a FIFO is left alone,
// and discarded through that. A file that cannot be opened for writing any
// more still loses the name the run made it by.
void discard_by_name() {
    const int fd = open(discard_name.load(std::memory_order_relaxed),
                        O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        discard_file(fd);
        close(fd);
        return;
    }
    const char *name = removal_name.load(std::memory_order_relaxed);
    struct stat named {};
    if (name != nullptr && lstat(name, &named) == 0 && S_ISREG(named.st_mode)) {
        unlink(name);
    }
}

// Discards the output through its descriptor, or by its name once the
// descriptor is gone.
void discard_open() {
    if (!discard_file(output_fd)) {
        discard_by_name();
    }
}

// Ends the process by the signal as if it had never been caught, so that
// the parent sees it (a shell as 128 + its number), with a core dump where
// its default makes one. In the handler the watched signals are blocked;
// unblocked, this one is taken at its raise.
void end_by(int number) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
}

} // namespace
} // namespace rudidi

extern "C" {
static void rudidi_on_signal(int number) {
    const int saved_errno = errno;
    const sig_atomic_t state = rudidi::output_state;
    if (state == rudidi::OPENING || state == rudidi::CLOSING) {
        // The call returns at once, since the handler does not restart it:
        // a create that waits (for a FIFO's reader, a lease's holder, a
        // network share) fails with EINTR. The driver's next step then acts
        // on the first interruption; any later one changes nothing.
        if (rudidi::held_signal == 0) {
            rudidi::held_signal = number;
        }
        errno = saved_errno;
        return;
    }
    // Idle or open: the run ends now.
    if (state == rudidi::OPEN) {
        rudidi::discard_open();
    }
    rudidi::end_by(number);
}
}

namespace rudidi {
namespace {

// Moves the output to `next`, then acts on an interruption held meanwhile:
// discards the output when `discard`, and ends the process.
void move_to(sig_atomic_t next, bool discard) {
    output_state = next;
    const int held = held_signal;
    if (held != 0) {
        if (discard) {
            discard_open();
        }
        end_by(held);
    }
}

// What stands at an output's name before its create.
enum NameKind { NOT_A_LINK, A_LINK, A_LINK_TO_NOTHING };

NameKind kind_of(const char *name) {
    struct stat status {};
    if (lstat(name, &status) != 0 || !S_ISLNK(status.st_mode)) {
        return NOT_A_LINK;
    }
    return stat(name, &status) != 0 && errno == ENOENT ? A_LINK_TO_NOTHING : A_LINK;
}

// The name to remove when the output just created at `name` is discarded:
// its own, unless it is a link, which is the user's; through a link that
// led nowhere, the file the create made, where the system can tell its
// path.
const char *removal_for(const char *name, NameKind kind) {
    if (kind == NOT_A_LINK) {
        return name;
    }
    if (kind == A_LINK_TO_NOTHING && realpath(name, created_path) != nullptr) {
        return created_path;
    }
    return nullptr;
}

} // namespace

void watch_interruptions() {
    // Every signal the system has, by number: those it keeps for itself
    // (the C library's own) it refuses to tell of. A signal the parent set
    // to be ignored stays ignored (nohup).
    sigset_t watched;
    sigemptyset(&watched);
    for (int number = 1; number <= last_signal(); number++) {
        struct sigaction inherited {};
        if (is_interruption(number) && sigaction(number, nullptr, &inherited) == 0 &&
            inherited.sa_handler != SIG_IGN) {
            sigaddset(&watched, number);
        }
    }
    struct sigaction action {};
    action.sa_handler = rudidi_on_signal;
    action.sa_mask = watched;
    // Not SA_RESTART: a create or close that an interruption comes in
    // returns at once, and the first interruption ends the run even where
    // the call would wait for long or for ever.
    action.sa_flags = 0;
    for (int number = 1; number <= last_signal(); number++) {
        if (sigismember(&watched, number) == 1) {
            sigaction(number, &action, nullptr);
        }
    }
    // A write to a FIFO whose reader has gone then fails with EPIPE, as one
    // past the file-size limit fails with EFBIG: the driver reports either
    // and discards the file like any other write error.
    signal(SIGPIPE, SIG_IGN);
}

FILE *output_stream() {
    return open_stream;
}

SystemError last_write_error() {
    return last_system_error();
}

SystemError create_output(const char *name) {
    discard_name.store(name, std::memory_order_relaxed);
    removal_name.store(nullptr, std::memory_order_relaxed);
    output_fd = -1;
    // Still idle: nothing of this output is there yet.
    const NameKind kind = kind_of(name);
    // The handler must find the names in place once it sees the new state.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    output_state = OPENING;
    errno = 0;
    FILE *out = fopen(name, "wb");
    if (out == nullptr) {
        const SystemError error = last_system_error();
        // An interrupted create made nothing: the run ends here.
        move_to(IDLE, false);
        return error;
    }
    removal_name.store(removal_for(name, kind), std::memory_order_relaxed);
    open_stream = out;
    output_fd = fileno(out);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    move_to(OPEN, true);
    // Unbuffered, so the bytes go from the caller's block to the file in
    // one write and are not copied into the stream's buffer on the way.
    setvbuf(out, nullptr, _IONBF, 0);
    return {0, PROBLEM_OTHER};
}

SystemError finish_output() {
    output_state = CLOSING;
    errno = 0;
    const bool closed = fclose(open_stream) == 0;
    const SystemError error = closed ? SystemError{0, PROBLEM_OTHER} : last_system_error();
    open_stream = nullptr;
    // The descriptor went with the stream, closed or not: from here on the
    // file is reached by its name alone.
    output_fd = -1;
    if (!closed) {
        // Still closing to the handler: a held interruption waits for the
        // discard that follows.
        return error;
    }
    move_to(IDLE, false);
    return error;
}

void discard_output() {
    if (open_stream == nullptr) {
        // The close failed and took the descriptor with it.
        discard_by_name();
        move_to(IDLE, false);
        return;
    }
    // Still open to the handler throughout: discarding twice does no harm,
    // and whichever comes first leaves nothing behind.
    discard_open();
    fclose(open_stream);
    open_stream = nullptr;
    output_fd = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    move_to(IDLE, false);
}

} // namespace rudidi
