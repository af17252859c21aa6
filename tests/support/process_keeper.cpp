#include "process_keeper.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixture {
namespace {

// The converter while it may still be signalled by its id, its zombie not
// yet reaped; 0 before it is started and once it is let go.
volatile sig_atomic_t kept_converter = 0;

// Whether the keeper is the subreaper of what is below it. Where the system
// refuses (qemu-user has no PR_SET_CHILD_SUBREAPER), what the converter
// left is found by its process group instead, and only there.
volatile sig_atomic_t keeps_orphans = 0;

// The signal the keeper asks for when the test process dies.
constexpr int PARENT_GONE = SIGTERM;

// Rounds of the sweep below the keeper, 1 ms apart: each round kills the
// processes that are the keeper's children by then, and their children
// come to it in the next. A process that has not died after them all (held
// in the kernel) is left to the test process, the next subreaper up.
constexpr int SWEEP_ROUNDS = 5000;

// Whether `id` is a process this code may ever kill: never init, never
// the caller, never a process group through a negative id.
bool may_kill(pid_t id) {
    return id > 1 && id != getpid();
}

// Writes `value` in decimal at `at`, and returns the end.
char *put_decimal(char *at, long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) {
        *at++ = digits[--count];
    }
    *at = 0;
    return at;
}

char *put_text(char *at, const char *text) {
    while (*text != 0) {
        *at++ = *text++;
    }
    *at = 0;
    return at;
}

// "/proc/<id><tail>", in `path`.
void proc_path(char (&path)[64], pid_t id, const char *tail) {
    put_text(put_decimal(put_text(path, "/proc/"), id), tail);
}

// Reads a small file whole, at most size - 1 bytes, and ends it with a 0.
// Returns its length, or -1 when it cannot be opened.
ssize_t read_small(const char *path, char *buffer, size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t length = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer + length, size - 1 - length);
        if (got > 0) {
            length += static_cast<size_t>(got);
        }
        if (got == 0 || length == size - 1 || (got < 0 && errno != EINTR)) {
            break;
        }
    }
    close(fd);
    buffer[length] = 0;
    return static_cast<ssize_t>(length);
}

// The stat line of process `id`: "id (name) state parent ...". The name
// may hold spaces and parentheses, so the fields are read from its last
// ')'. Returns a pointer to the state letter, or nullptr.
const char *stat_fields(pid_t id, char (&line)[512]) {
    char path[64];
    proc_path(path, id, "/stat");
    if (read_small(path, line, sizeof line) <= 0) {
        return nullptr;
    }
    const char *close = std::strrchr(line, ')');
    return close != nullptr && close[1] == ' ' ? close + 2 : nullptr;
}

// Whether process `id` still runs: neither gone nor a zombie.
bool is_live(pid_t id) {
    char line[512];
    const char *state = stat_fields(id, line);
    return state != nullptr && *state != 'Z' && *state != 'X';
}

// Whether `id` is among the `count` ids of `spare`.
bool is_spared(pid_t id, const pid_t *spare, int count) {
    for (int i = 0; i < count; i++) {
        if (spare[i] == id) {
            return true;
        }
    }
    return false;
}

// Reads decimal ids from `text` into `ids`, at most `most`; returns how
// many.
int parse_ids(const char *text, pid_t *ids, int most) {
    int count = 0;
    long value = -1;
    for (const char *at = text;; at++) {
        if (*at >= '0' && *at <= '9') {
            value = (value < 0 ? 0 : value * 10) + (*at - '0');
        } else {
            if (value > 0 && count < most) {
                ids[count++] = static_cast<pid_t>(value);
            }
            value = -1;
        }
        if (*at == 0) {
            return count;
        }
    }
}

// How a process searched for in /proc is related: by its parent or by its
// process group, the two numbers after its state in its stat line.
enum Relation { PARENT = 0, GROUP = 1 };

// The processes whose parent, or process group, is `value`, at most `most`,
// searched for in /proc. Returns how many.
int search_processes(Relation relation, pid_t value, pid_t *ids, int most) {
    struct Entry {
        uint64_t inode;
        int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return 0;
    }
    int count = 0;
    alignas(Entry) char entries[8192];
    long got = 0;
    while (count < most && (got = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got && count < most;) {
            const auto *entry = reinterpret_cast<const Entry *>(entries + at);
            at += entry->length;
            pid_t id = 0;
            pid_t related[2] = {};
            char line[512];
            const char *state =
                parse_ids(entry->name, &id, 1) == 1 ? stat_fields(id, line) : nullptr;
            if (state != nullptr && parse_ids(state + 1, related, 2) == 2 &&
                related[relation] == value) {
                ids[count++] = id;
            }
        }
    }
    close(proc);
    return count;
}

// The caller's children, at most `most`: from the kernel's list of them,
// /proc/<id>/task/<id>/children, or else by a search. Returns how many.
int children(pid_t *ids, int most) {
    const pid_t self = getpid();
    char tail[32];
    put_text(put_decimal(put_text(tail, "/task/"), self), "/children");
    char path[64];
    proc_path(path, self, tail);
    char list[4096];
    if (read_small(path, list, sizeof list) >= 0) {
        return parse_ids(list, ids, most);
    }
    // A kernel without that list: a search.
    return search_processes(PARENT, self, ids, most);
}

void pause_a_millisecond() {
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}

// Writes one record of the report; a test process that is gone reads none.
void send(int report, const KeeperReport &record) {
    if (report >= 0) {
        [[maybe_unused]] const ssize_t written = write(report, &record, sizeof record);
    }
}

// Kills every process below the keeper but the converter's zombie, and
// what is left of the converter's group, and names them in the report (-1
// for none).
void end_everything_below(int report) {
    const pid_t converter = kept_converter;
    LeftProcess left[MOST_REPORTED];
    const int total =
        end_all_below(&converter, 1, converter, keeps_orphans == 0, left, MOST_REPORTED);
    for (int i = 0; i < total && i < MOST_REPORTED; i++) {
        KeeperReport record;
        record.kind = KeeperReport::LEFT_RUNNING;
        record.code = total;
        record.value = left[i].id;
        std::memcpy(record.name, left[i].name, sizeof record.name);
        send(report, record);
    }
}

// Waits for the converter to end without reaping it. False when it cannot.
bool wait_for_end(pid_t converter, siginfo_t *end) {
    for (;;) {
        *end = {};
        if (waitid(P_PID, static_cast<id_t>(converter), end, WEXITED | WNOWAIT) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// The test process has died: the converter goes first, so that its
// children come to the keeper, and then everything below. Nobody is left
// to read a report.
extern "C" void on_parent_gone(int /*number*/) {
    const pid_t converter = kept_converter;
    if (may_kill(converter)) {
        kill(-converter, SIGKILL);
        kill(converter, SIGKILL);
        siginfo_t end{};
        wait_for_end(converter, &end);
    }
    end_everything_below(-1);
    _exit(1);
}

bool catch_parent_gone() {
    struct sigaction action {};
    action.sa_handler = on_parent_gone;
    sigfillset(&action.sa_mask);
    return sigaction(PARENT_GONE, &action, nullptr) == 0 && signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

// Gives what is below the keeper, but the converter, up to `grace_ms`
// to end by itself: a helper that asked to die with the converter (a
// sanitizer's leak checker) may still be on its way out.
void let_children_end(pid_t converter, int grace_ms) {
    for (int waited = 0; waited < grace_ms; waited++) {
        pid_t live[1];
        if (live_children(&converter, 1, live, 1) == 0) {
            return;
        }
        pause_a_millisecond();
    }
}

// Waits until the test process closes its end of `release`, or is gone.
void wait_for_release(int release) {
    char byte = 0;
    while (read(release, &byte, 1) != 0 && errno == EINTR) {
    }
}

} // namespace

void close_all_but(const int *keep, int count) {
    // The kept descriptors in rising order, each once.
    int kept[8];
    int kept_count = 0;
    for (int i = 0; i < count && kept_count < 8; i++) {
        if (keep[i] >= 3 && !is_spared(keep[i], kept, kept_count)) {
            int at = kept_count++;
            for (; at > 0 && kept[at - 1] > keep[i]; at--) {
                kept[at] = kept[at - 1];
            }
            kept[at] = keep[i];
        }
    }
    unsigned from = 3;
    bool closed = true;
    for (int i = 0; i < kept_count; i++) {
        const auto fd = static_cast<unsigned>(kept[i]);
        closed = closed && (fd == from || close_range(from, fd - 1, 0) == 0);
        from = fd + 1;
    }
    closed = closed && close_range(from, ~0U, 0) == 0;
    if (!closed) {
        // A kernel or an emulator without close_range: one by one.
        struct rlimit files {};
        const rlim_t last = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                                ? files.rlim_cur
                                : 65536;
        for (rlim_t fd = 3; fd < last; fd++) {
            if (!is_spared(static_cast<int>(fd), kept, kept_count)) {
                close(static_cast<int>(fd));
            }
        }
    }
}

int live_children(const pid_t *spare, int count, pid_t *ids, int most) {
    pid_t all[1024];
    const int found = children(all, 1024);
    int live = 0;
    for (int i = 0; i < found; i++) {
        if (is_spared(all[i], spare, count)) {
            continue;
        }
        if (!is_live(all[i])) {
            waitpid(all[i], nullptr, WNOHANG);
        } else if (live < most) {
            ids[live++] = all[i];
        }
    }
    return live;
}

namespace {

// Adds to the `found` of `live` the live members of process group `group`
// that are not there yet, nor spared, up to `most` in all.
int add_group_members(pid_t group, const pid_t *spare, int count, pid_t *live, int found,
                      int most) {
    pid_t members[256];
    const int listed = search_processes(GROUP, group, members, 256);
    for (int i = 0; i < listed && found < most; i++) {
        if (!is_spared(members[i], spare, count) && !is_spared(members[i], live, found) &&
            is_live(members[i])) {
            live[found++] = members[i];
        }
    }
    return found;
}

} // namespace

int end_all_below(const pid_t *spare, int count, pid_t group, bool search_group, LeftProcess *named,
                  int most) {
    // Each process is counted once, though it may be found again in the
    // round after it was killed, before it is reaped.
    pid_t seen[1024];
    int total = 0;
    for (int round = 0; round < SWEEP_ROUNDS; round++) {
        pid_t live[256];
        int found = live_children(spare, count, live, 256);
        if (search_group && may_kill(group)) {
            found = add_group_members(group, spare, count, live, found, 256);
        }
        if (found == 0) {
            break;
        }
        for (int i = 0; i < found; i++) {
            if (!is_spared(live[i], seen, total < 1024 ? total : 1024)) {
                if (total < most) {
                    named[total].id = live[i];
                    command_name(live[i], named[total].name);
                }
                if (total < 1024) {
                    seen[total] = live[i];
                }
                total++;
            }
            if (may_kill(live[i])) {
                kill(live[i], SIGKILL);
            }
        }
        // Only once what runs has been seen: whatever the group holds
        // has come to the caller, or is the child of what has.
        if (round == 0 && may_kill(group)) {
            kill(-group, SIGKILL);
        }
        pause_a_millisecond();
    }
    return total;
}

void command_name(pid_t id, char (&name)[16]) {
    char line[512];
    name[0] = 0;
    if (stat_fields(id, line) == nullptr) {
        return;
    }
    const char *open = std::strchr(line, '(');
    const char *close = std::strrchr(line, ')');
    size_t length = 0;
    for (const char *at = open + 1; at < close && length < sizeof name - 1; at++) {
        name[length++] = *at;
    }
    name[length] = 0;
}

void keep(pid_t parent, int report, int release, int spare_fd, int grace_ms,
          const std::function<void()> &start) {
    // Blocked until the converter's child has set its own signals, so that
    // the keeper's handler never runs in it.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    setpgid(0, 0);
    // Nothing of the test's but the three pipes it needs: no log of ctest's
    // stays open for as long as the keeper lives.
    const int needed[] = {report, release, spare_fd};
    close_all_but(needed, 3);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(nothing, 1) < 0 || dup2(nothing, 2) < 0) {
        _exit(127);
    }
    if (nothing > 2) {
        close(nothing);
    }
    keeps_orphans = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 ? 1 : 0;
    if (!catch_parent_gone() || prctl(PR_SET_PDEATHSIG, PARENT_GONE, 0, 0, 0) != 0 ||
        getppid() != parent) {
        _exit(127);
    }
    const pid_t converter = fork();
    if (converter == 0) {
        start();
        _exit(127);
    }
    if (converter < 0) {
        _exit(127);
    }
    // Asked on both sides, so the group exists whichever runs first.
    setpgid(converter, converter);
    kept_converter = converter;
    if (spare_fd >= 0) {
        close(spare_fd);
    }
    // Nothing the test process blocked may hold up the end of the keeper.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    KeeperReport started;
    started.kind = KeeperReport::STARTED;
    started.value = converter;
    send(report, started);

    siginfo_t end{};
    KeeperReport ended;
    ended.kind = KeeperReport::ENDED;
    if (wait_for_end(converter, &end)) {
        ended.code = end.si_code;
        ended.value = end.si_status;
    }
    send(report, ended);
    let_children_end(converter, grace_ms);
    end_everything_below(report);
    wait_for_release(release);
    // From here on the id may be another process's: forget it first.
    kept_converter = 0;
    waitpid(converter, nullptr, 0);
    close(report);
    _exit(0);
}

} // namespace fixture
