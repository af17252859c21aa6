#include "converter_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <regex>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "record_builder.h"
#include "target_platform.h"

#ifndef RUDIDI_BUILT_EMULATOR
#define RUDIDI_BUILT_EMULATOR ""
#endif

namespace fixture {
namespace {

using Clock = std::chrono::steady_clock;

#if defined(__x86_64__)
constexpr unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_I386;
#elif defined(__arm__)
constexpr unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_ARM;
#elif defined(__s390x__)
constexpr unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_S390X;
#else
#error "the fault harness does not know this host's seccomp architecture"
#endif

// Linux 5.19's flag, which older headers lack.
#ifndef SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV
#define SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV (1UL << 5)
#endif

// The filter reads 32 bits of a 64-bit argument: its low half, which lies
// first on a little-endian host and last on a big-endian one.
constexpr size_t LOW_HALF = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0;

int deadline_seconds() {
    const char *setting = std::getenv("RUDIDI_RUN_DEADLINE");
    const int seconds = setting != nullptr ? std::atoi(setting) : 0;
    return seconds > 0 ? seconds : 60;
}

bool watches_reads(const Faults &faults) {
    return !faults.fail_reads_of.empty() || !faults.hold_reads_of.empty();
}

bool watches_creating_opens(const Faults &faults) {
    return bool(faults.before_output) || faults.interruption.step == Interruption::CREATE;
}

bool watches_output_calls(const Faults &faults) {
    return faults.interruption.step == Interruption::WRITE ||
           faults.interruption.step == Interruption::CLOSE || faults.fail_close_of_output > 0 ||
           bool(faults.before_close);
}

bool supervised(const Faults &faults) {
    return watches_reads(faults) || watches_creating_opens(faults) || watches_output_calls(faults);
}

// The largest file a converter run may write unless its row sets its own
// limit: far above the largest output (74048 bytes) and any tool's log, far
// below any disk, so that a converter that writes without end fails its
// write instead of filling the disk.
constexpr long long RUN_FILE_SIZE_LIMIT = 64LL << 20;

// Hands every read, every open that may create a file, and every write and
// close of a descriptor past the standard three, to the test process, which
// decides per call: fail it, or let it go on once it has done what the fault
// needs. Which calls are handed over depends on the flags; all others never
// leave the kernel. A held call is cut short by a signal, unless
// `runs_to_their_end`: then once the test process has taken the call, only
// a kill ends its wait. Returns the listener, or -1. Async-signal-safe,
// since it runs between fork and exec.
int install_supervision(bool reads, bool creating_opens, bool output_calls,
                        bool runs_to_their_end) {
    const unsigned read_action = reads ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ALLOW;
    const unsigned open_action = creating_opens ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ALLOW;
    const unsigned output_action = output_calls ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ALLOW;
    struct sock_filter filter[] = {
        /*  0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        /*  1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_AUDIT_ARCH, 0, 12),
        /*  2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        /*  3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 7, 0),
        /*  4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 2, 0),
        /*  5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 1, 0),
        /*  6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 7),
        /*  7 */
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0]) + LOW_HALF),
        /*  8 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 3, 5),
        /*  9 */
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2]) + LOW_HALF),
        /* 10 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 2, 3),
        /* 11 */ BPF_STMT(BPF_RET | BPF_K, read_action),
        /* 12 */ BPF_STMT(BPF_RET | BPF_K, output_action),
        /* 13 */ BPF_STMT(BPF_RET | BPF_K, open_action),
        /* 14 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    const unsigned long flags = SECCOMP_FILTER_FLAG_NEW_LISTENER |
                                (runs_to_their_end ? SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV : 0);
    return static_cast<int>(syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program));
}

// One byte of data carrying one file descriptor: the message both sides of
// the hand-over lay out alike.
struct FdMessage {
    char byte = 0;
    struct iovec data = {};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr header = {};
};

void lay_out(FdMessage *message) {
    message->data = {&message->byte, 1};
    message->header.msg_iov = &message->data;
    message->header.msg_iovlen = 1;
    message->header.msg_control = message->control;
    message->header.msg_controllen = sizeof message->control;
}

bool send_fd(int socket, int fd) {
    FdMessage message;
    lay_out(&message);
    struct cmsghdr *header = CMSG_FIRSTHDR(&message.header);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return sendmsg(socket, &message.header, 0) == 1;
}

int receive_fd(int socket) {
    FdMessage message;
    lay_out(&message);
    if (recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC) != 1) {
        return -1;
    }
    struct cmsghdr *header = CMSG_FIRSTHDR(&message.header);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

bool set_limit(int resource, long long bytes) {
    const auto limit = static_cast<rlim_t>(bytes);
    const struct rlimit value = {limit, limit};
    return setrlimit(resource, &value) == 0;
}

// Becomes `id` as user and group, with no supplementary groups.
bool become_user(int id) {
    const auto uid = static_cast<uid_t>(id);
    const auto gid = static_cast<gid_t>(id);
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

// The words of `command` as execv takes them; they live as long as it does.
std::vector<char *> argv_of(const std::vector<std::string> &command) {
    std::vector<char *> argv;
    for (const std::string &word : command) {
        argv.push_back(const_cast<char *>(word.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Asks for the child to be killed when the test process dies; false when
// that already happened before the ask took hold. Async-signal-safe.
bool dies_with(pid_t parent) {
    return prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) == 0 && getppid() == parent;
}

// Ends a child that outlived its deadline, its whole group with it, and
// reaps it.
void kill_group(pid_t child, int *wait_status) {
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, wait_status, 0);
}

// Sets every signal to its default. Those the system keeps for itself
// (SIGKILL, SIGSTOP, the C library's own) cannot be set and are never
// ignored; any other that cannot be is an error.
bool reset_every_signal() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int number = 1; number < NSIG; number++) {
        if (sigaction(number, &fallback, nullptr) != 0 && errno != EINVAL) {
            return false;
        }
    }
    return true;
}

// The test's environment with the row's own variables added, as execve
// takes it; it points into `extra`, which must live as long as it does.
// The test process's environment with `extra` ("NAME=value") added; an
// added variable replaces one of the same name.
std::vector<char *> environment_with(const std::vector<std::string> &extra) {
    std::vector<char *> variables;
    for (char **at = environ; *at != nullptr; at++) {
        const std::string variable = *at;
        const std::string name = variable.substr(0, variable.find('=') + 1);
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const std::string &added) {
                return added.compare(0, name.size(), name) == 0;
            });
        if (!replaced) {
            variables.push_back(*at);
        }
    }
    for (const std::string &variable : extra) {
        variables.push_back(const_cast<char *>(variable.c_str()));
    }
    variables.push_back(nullptr);
    return variables;
}

// A process is signalled by a pidfd, which stays its own whatever id the
// system gives to another process once it is gone.
int pidfd_open(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool pidfd_signal(int pidfd, int number) {
    return pidfd >= 0 && syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0) == 0;
}

// Closes every descriptor from 3 up but the `count` of `keep` (negative
// ones stand for none; at most 4). Async-signal-safe.
void close_all_but(const int *keep, int count) {
    // The kept descriptors in rising order.
    int kept[4];
    int kept_count = 0;
    for (int i = 0; i < count && kept_count < 4; i++) {
        if (keep[i] >= 3) {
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
    if (closed && close_range(from, ~0U, 0) == 0) {
        return;
    }
    // A kernel or an emulator without close_range: one by one.
    struct rlimit files {};
    const rlim_t last =
        getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? files.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < last; fd++) {
        if (std::find(kept, kept + kept_count, static_cast<int>(fd)) == kept + kept_count) {
            close(static_cast<int>(fd));
        }
    }
}

// Only async-signal-safe work from here on: this runs between fork and exec.
[[noreturn]] void exec_child(char *const *argv, char *const *environment, const char *folder,
                             const char *out_path, const char *err_path, const Faults &faults,
                             int supervisor) {
    const pid_t init = getppid();
    // A group of its own, as a shell gives each job: a signal to the
    // test's group is none of the converter's.
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(folder) != 0) {
        _exit(127);
    }
    // The test's own descriptors (ctest's log, a FIFO's writer) are none of
    // the converter's business; only the supervision channel stays.
    close_all_but(&supervisor, 1);
    // Every signal at its default, as from an interactive shell, whatever
    // the test process inherited (a shell's background job has SIGINT
    // ignored) or the helper blocked; then the row's own. Only then unblocked.
    if (!reset_every_signal()) {
        _exit(127);
    }
    for (const int number : faults.ignored_signals) {
        if (signal(number, SIG_IGN) == SIG_ERR) {
            _exit(127);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        _exit(127);
    }
    // A signal that dumps core (SIGQUIT) leaves no core file behind.
    const long long file_size_limit =
        faults.file_size_limit > 0 ? faults.file_size_limit : RUN_FILE_SIZE_LIMIT;
    if (!set_limit(RLIMIT_CORE, 0) || !set_limit(RLIMIT_FSIZE, file_size_limit) ||
        (faults.address_space_limit > 0 && !set_limit(RLIMIT_AS, faults.address_space_limit)) ||
        (faults.user >= 0 && !become_user(faults.user))) {
        _exit(127);
    }
    // Set after the change of user, which clears it; an init that died
    // before it was set is caught by the parent's id.
    if (!dies_with(init)) {
        _exit(127);
    }
    if (supervisor >= 0) {
        const int listener =
            install_supervision(watches_reads(faults), watches_creating_opens(faults),
                                watches_output_calls(faults), faults.interruption.runs_to_its_end);
        if (listener < 0 || !send_fd(supervisor, listener)) {
            _exit(127);
        }
        close(listener);
        close(supervisor);
    }
    execve(argv[0], argv, environment);
    _exit(127);
}

// The link under /proc to what descriptor `fd` of process `pid` is open on.
std::string fd_link(pid_t pid, unsigned long long fd) {
    return "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
}

// Whether descriptor `fd` of process `pid` is open on an output, a file
// whose name ends in ".wav".
bool is_output(pid_t pid, unsigned long long fd) {
    char target[4096];
    const ssize_t length = readlink(fd_link(pid, fd).c_str(), target, sizeof target);
    const std::string name(target, length > 0 ? static_cast<size_t>(length) : 0);
    const std::string suffix = ".wav";
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether descriptor `fd` of process `pid` is open on the file `target`.
bool refers_to(pid_t pid, unsigned long long fd, const struct stat &target) {
    const std::string link = fd_link(pid, fd);
    struct stat status {};
    return stat(link.c_str(), &status) == 0 && status.st_dev == target.st_dev &&
           status.st_ino == target.st_ino;
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left < 1000 ? left : 1000);
}

// Waits until the held call `id` is no longer pending: a signal has woken
// the converter out of it, or it has died. This can take tens of thousands
// of polls. False when the deadline passed first.
bool wait_until_let_go(int listener, uint64_t id, Clock::time_point deadline) {
    while (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

bool ignores(const Faults &faults, int number) {
    return std::find(faults.ignored_signals.begin(), faults.ignored_signals.end(), number) !=
           faults.ignored_signals.end();
}

// Answers the child's handed-over calls until it has ended, as the
// run's `report` tells, or every process that shares its filter has.
// False when the deadline passed first.
bool supervise(int listener, const Faults &faults, int converter, int report,
               Clock::time_point deadline) {
    struct stat failing {};
    const bool fail_reads =
        !faults.fail_reads_of.empty() && stat(faults.fail_reads_of.c_str(), &failing) == 0;
    struct stat holding {};
    const bool hold_reads =
        !faults.hold_reads_of.empty() && stat(faults.hold_reads_of.c_str(), &holding) == 0;
    const Interruption &interruption = faults.interruption;
    int outputs = 0;
    int writes = 0;
    int closes = 0;
    // Where the signal is: still to come; taken, with the held call not yet
    // made again; or done with, and everything now goes on.
    enum { TO_COME, TAKEN, DONE } delivered = TO_COME;
    for (;;) {
        const int wait = milliseconds_until(deadline);
        if (wait == 0) {
            return false;
        }
        struct pollfd ready[] = {{listener, POLLIN, 0}, {report, POLLIN, 0}};
        const int polled = poll(ready, 2, wait);
        if (polled < 0 && errno != EINTR) {
            return true;
        }
        if (polled <= 0) {
            continue;
        }
        // The converter has ended: a call still to come is one of a
        // process it left behind, which ends with the run.
        if (ready[1].revents != 0) {
            return true;
        }
        if ((ready[0].revents & POLLIN) == 0) {
            if ((ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                return true;
            }
            continue;
        }
        struct seccomp_notif call {};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
            continue; // the caller died while waiting
        }
        struct seccomp_notif_resp answer {};
        answer.id = call.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        const auto caller = static_cast<pid_t>(call.pid);
        // Whether this call is the one the signal is for.
        bool signalled = false;
        if (call.data.nr == __NR_read) {
            if (fail_reads && refers_to(caller, call.data.args[0], failing)) {
                answer.flags = 0;
                answer.error = -EIO;
            } else if (hold_reads && refers_to(caller, call.data.args[0], holding)) {
                faults.before_read();
            }
        } else if (delivered == TAKEN) {
            // The held create or close, made again once the signal had cut
            // it short.
            delivered = DONE;
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
            continue;
        } else if (call.data.nr == __NR_openat) {
            outputs++;
            signalled = interruption.step == Interruption::CREATE && interruption.output == outputs;
            if (faults.before_output) {
                faults.before_output(outputs);
            }
        } else if (is_output(caller, call.data.args[0])) {
            const bool write = call.data.nr == __NR_write;
            const int number = write ? ++writes : ++closes;
            signalled = interruption.step == (write ? Interruption::WRITE : Interruption::CLOSE) &&
                        interruption.output == number;
            if (!write && faults.before_close) {
                faults.before_close(number);
            }
            if (!write && faults.fail_close_of_output == number) {
                answer.flags = 0;
                answer.error = -EIO;
            }
        }
        if (signalled && delivered == TO_COME &&
            (interruption.runs_to_its_end || ignores(faults, interruption.signal))) {
            // The signal waits until the call has gone on to its end (an
            // ignored one wakes nothing either way).
            pidfd_signal(converter, interruption.signal);
            delivered = DONE;
        } else if (signalled && delivered == TO_COME) {
            // Held until the signal has woken the converter: only then is
            // it known to have come while the call was in progress.
            pidfd_signal(converter, interruption.signal);
            if (!wait_until_let_go(listener, call.id, deadline)) {
                return false;
            }
            delivered = call.data.nr == __NR_write ? DONE : TAKEN;
            continue;
        }
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
}

// Waits for the child to end, up to the deadline. False when it passed.
bool wait_until_ended(pid_t child, Clock::time_point deadline, int *wait_status) {
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        const pid_t got = waitpid(child, wait_status, WNOHANG);
        if (got == child || (got < 0 && errno != EINTR)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

// Removes what a run left in its folder, but the folder itself.
void empty_folder(const std::string &folder) {
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

std::string joined(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

// Takes out of the converter's standard error the lines that its emulator
// prints of its own, and nothing else.
std::string without_emulator_lines(const std::string &err) {
    const char *pattern = target_platform().emulator_line;
    if (*pattern == 0) {
        return err;
    }
    return std::regex_replace(err, std::regex(pattern), "");
}

// The test that is running, as "Suite.Name", or an empty string.
std::string current_test() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "";
}

// The test one of whose runs passed its deadline: every later run of the
// same test fails at once, so that a converter that hangs costs one
// deadline per test, not one per run.
std::string &hung_test() {
    static std::string name;
    return name;
}

// The test one of whose runs left a process running: its later runs give
// theirs no time to end by themselves, the test failing already.
std::string &leaving_test() {
    static std::string name;
    return name;
}

// How long a process that outlives the converter has to end by itself.
constexpr int GRACE_MILLISECONDS = 250;

// One message of a run's report, from the helper or the run's init to the
// test process. The report is a SOCK_SEQPACKET socket: each message arrives
// whole, with the descriptors sent with it.
struct RunReport {
    enum Kind { STARTED = 1, ENDED, LEFT_RUNNING, REFUSED };
    int kind = 0;
    // STARTED: none; its descriptors are the pidfds of the init and of the
    // converter. ENDED: how the converter ended (CLD_EXITED, CLD_KILLED,
    // CLD_DUMPED) and its status or signal. LEFT_RUNNING: how many
    // processes still ran below the init once the converter had ended, and
    // the id (this host's) and command name of one of them. REFUSED: the
    // call that failed, in `name`, and its errno.
    int code = 0;
    int value = 0;
    char name[16] = {};
};

// The most processes one run names in its report.
constexpr int MOST_REPORTED = 16;

// Sends `record` with up to two descriptors (-1 for none). Async-signal-safe.
void send_report(int report, const RunReport &record, int first_fd = -1, int second_fd = -1) {
    struct iovec data = {const_cast<RunReport *>(&record), sizeof record};
    alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    struct msghdr header = {};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    const int fds[2] = {first_fd, second_fd};
    const int count = first_fd < 0 ? 0 : second_fd < 0 ? 1 : 2;
    if (count > 0) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(count * sizeof(int));
        struct cmsghdr *fd_header = CMSG_FIRSTHDR(&header);
        fd_header->cmsg_level = SOL_SOCKET;
        fd_header->cmsg_type = SCM_RIGHTS;
        fd_header->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(fd_header), fds, count * sizeof(int));
    }
    [[maybe_unused]] const ssize_t sent = sendmsg(report, &header, MSG_NOSIGNAL);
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

bool write_small(const char *path, const char *text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = fd >= 0 && write(fd, text, static_cast<size_t>(length)) == length;
    if (fd >= 0) {
        close(fd);
    }
    return written;
}

// Reads the decimal ids of `text` into `ids`, from `count` on, at most
// `most` in all; returns the new count.
int parse_ids(const char *text, pid_t *ids, int count, int most) {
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

// Whether process `id` is a zombie (or gone): its state in /proc/<id>/stat,
// read after the last ')' since the name may hold any byte.
bool is_ended(pid_t id) {
    char path[64];
    put_text(put_decimal(put_text(path, "/proc/"), id), "/stat");
    char line[512];
    if (read_small(path, line, sizeof line) <= 0) {
        return true;
    }
    const char *close = std::strrchr(line, ')');
    return close == nullptr || close[1] != ' ' || close[2] == 'Z' || close[2] == 'X';
}

// Adds to `ids` (from `count` on, at most `most`) the children of every
// thread of process `id`: a child belongs to the thread that started it.
// opendir allocates, which a forked child of a process with threads may
// do only because the C library's fork leaves malloc usable in the child.
int add_children(pid_t id, pid_t *ids, int count, int most) {
    char path[96];
    put_text(put_decimal(put_text(path, "/proc/"), id), "/task");
    DIR *tasks = opendir(path);
    if (tasks == nullptr) {
        return count;
    }
    while (const struct dirent *task = readdir(tasks)) {
        if (task->d_name[0] < '0' || task->d_name[0] > '9') {
            continue;
        }
        char children[96];
        put_text(put_text(put_text(put_text(children, path), "/"), task->d_name), "/children");
        char list[4096];
        if (read_small(children, list, sizeof list) > 0) {
            count = parse_ids(list, ids, count, most);
        }
    }
    closedir(tasks);
    return count;
}

// Every live process below `root`, at most `most`, by this host's ids into
// `live`; returns how many. Each level's children are found from its own,
// since the list of a process names its children alone. Zombies (the
// converter's, kept for its status, among them) are left out, and have no
// children.
int live_descendants(pid_t root, pid_t *live, int most) {
    pid_t found[1024];
    int count = add_children(root, found, 0, 1024);
    int total = 0;
    for (int next = 0; next < count; next++) {
        if (is_ended(found[next])) {
            continue;
        }
        if (total < most) {
            live[total] = found[next];
        }
        total++;
        count = add_children(found[next], found, count, 1024);
    }
    return total;
}

// This process's id as the host's /proc numbers it, which inside a PID
// namespace is not getpid()'s.
pid_t host_id() {
    char target[32] = {};
    if (readlink("/proc/self", target, sizeof target - 1) <= 0) {
        return -1;
    }
    pid_t id = -1;
    return parse_ids(target, &id, 0, 1) == 1 ? id : -1;
}

void pause_a_millisecond() {
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}

// Waits for the converter to end without reaping it: its id stays its own
// as long as the init lives.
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

// Reports the processes still running below the init, this host's `self`,
// once the converter has ended and they have had `grace_ms` to end by
// themselves (a sanitizer's leak checker may still be on its way out).
// Returns how many, with the first MOST_REPORTED in `live`.
int report_left_running(pid_t self, int grace_ms, int report, pid_t *live) {
    int total = live_descendants(self, live, MOST_REPORTED);
    for (int waited = 0; total > 0 && waited < grace_ms; waited++) {
        pause_a_millisecond();
        total = live_descendants(self, live, MOST_REPORTED);
    }
    for (int i = 0; i < total && i < MOST_REPORTED; i++) {
        RunReport record;
        record.kind = RunReport::LEFT_RUNNING;
        record.code = total;
        record.value = live[i];
        char path[64];
        put_text(put_decimal(put_text(path, "/proc/"), live[i]), "/comm");
        char name[64];
        if (read_small(path, name, sizeof name) > 0) {
            for (size_t at = 0; at < sizeof record.name - 1 && name[at] != 0 && name[at] != '\n';
                 at++) {
                record.name[at] = name[at];
            }
        }
        send_report(report, record);
    }
    return total;
}

// The run's init: in a PID namespace of its own, the first process there,
// which the kernel ends with everything else in it once it ends itself
// (or dies with its helper, `helper` a pidfd of that). Starts the
// converter by `start`, reports it (with the pidfds of both), how it
// ended, and what it left running, and ends. Outside a namespace (a Wine
// run) it is the converter's subreaper instead, and kills each process it
// reports.
[[noreturn]] void be_init(int helper, int report, int spare_fd, bool own_namespace, int grace_ms,
                          const std::function<void()> &start) {
    struct pollfd gone = {helper, POLLIN, 0};
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || poll(&gone, 1, 0) != 0) {
        _exit(127);
    }
    close(helper);
    if (!own_namespace) {
        // Wine starts a process of its own in a grandchild whose parent
        // ends at once.
        prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    }
    const pid_t converter = fork();
    if (converter == 0) {
        start();
        _exit(127);
    }
    if (converter < 0) {
        _exit(127);
    }
    if (spare_fd >= 0) {
        close(spare_fd);
    }
    const int self_fd = pidfd_open(getpid());
    const int converter_fd = pidfd_open(converter);
    if (self_fd < 0 || converter_fd < 0) {
        RunReport refused;
        refused.kind = RunReport::REFUSED;
        refused.code = errno;
        put_text(refused.name, "pidfd_open");
        send_report(report, refused);
        _exit(127);
    }
    RunReport started;
    started.kind = RunReport::STARTED;
    send_report(report, started, self_fd, converter_fd);
    close(self_fd);
    close(converter_fd);

    siginfo_t end{};
    RunReport ended;
    ended.kind = RunReport::ENDED;
    if (wait_for_end(converter, &end)) {
        ended.code = end.si_code;
        ended.value = end.si_status;
    }
    send_report(report, ended);
    pid_t live[MOST_REPORTED];
    const int total = report_left_running(host_id(), grace_ms, report, live);
    for (int i = 0; !own_namespace && i < total && i < MOST_REPORTED; i++) {
        kill(live[i], SIGKILL);
    }
    _exit(0);
}

// Maps the caller's user and group to themselves in the user namespace it
// has just made, so that a program it runs holds no capability there.
bool map_to_itself(uid_t user, gid_t group) {
    char map[64];
    put_text(put_text(put_decimal(put_text(put_decimal(map, user), " "), user), " 1"), "\n");
    if (!write_small("/proc/self/uid_map", map) || !write_small("/proc/self/setgroups", "deny")) {
        return false;
    }
    put_text(put_text(put_decimal(put_text(put_decimal(map, group), " "), group), " 1"), "\n");
    return write_small("/proc/self/gid_map", map);
}

[[noreturn]] void refuse(int report, const char *call) {
    RunReport refused;
    refused.kind = RunReport::REFUSED;
    refused.code = errno;
    put_text(refused.name, call);
    send_report(report, refused);
    _exit(127);
}

// The helper: the test's forked child, which makes the PID namespace
// (`flags` for unshare, 0 for none) that the test process itself never
// enters, and forks the run's init into it. A fresh fork, it runs one
// thread, as unshare(CLONE_NEWUSER) requires, whatever the test process
// runs. It dies with the test process, and the init with it; it ends once
// the init has ended, and with it the namespace, so that the end of its
// report tells the test process that everything of the run is gone.
[[noreturn]] void be_helper(pid_t parent, int report, int spare_fd, int flags, int grace_ms,
                            const std::function<void()> &start) {
    // Blocked for good in the helper and the init, which have no handlers;
    // the converter's child sets its own signals.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    const uid_t user = geteuid();
    const gid_t group = getegid();
    // Nothing of the test's but the report and the supervision channel: no
    // log of ctest's stays open for as long as the run lives.
    const int needed[] = {report, spare_fd};
    close_all_but(needed, 2);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(nothing, 1) < 0 || dup2(nothing, 2) < 0) {
        _exit(127);
    }
    if (nothing > 2) {
        close(nothing);
    }
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != parent) {
        _exit(127);
    }
    const int self = pidfd_open(getpid());
    if (self < 0) {
        refuse(report, "pidfd_open");
    }
    if (flags != 0 && unshare(flags) != 0) {
        refuse(report, "unshare");
    }
    if ((flags & CLONE_NEWUSER) != 0 && !map_to_itself(user, group)) {
        refuse(report, "uid_map");
    }
    const pid_t init = fork();
    if (init == 0) {
        be_init(self, report, spare_fd, flags != 0, grace_ms, start);
    }
    if (init < 0) {
        refuse(report, "fork");
    }
    if (spare_fd >= 0) {
        close(spare_fd);
    }
    while (waitpid(init, nullptr, 0) < 0 && errno == EINTR) {
    }
    _exit(0);
}

// The unshare flags that give a run a PID namespace of its own: as root the
// namespace alone; otherwise a user namespace too, which lets the caller
// make one.
int namespace_flags() {
    return geteuid() == 0 ? CLONE_NEWPID : CLONE_NEWUSER | CLONE_NEWPID;
}

// Why no run here can have a PID namespace of its own, or an empty string:
// tried once in a child, which makes one and starts a process in it.
const std::string &no_namespace() {
    static const std::string why = [] {
        const pid_t child = fork();
        if (child == 0) {
            if (unshare(namespace_flags()) != 0) {
                _exit(errno);
            }
            const pid_t init = fork();
            if (init == 0) {
                _exit(0);
            }
            int wait_status = 0;
            _exit(init > 0 && waitpid(init, &wait_status, 0) == init && WIFEXITED(wait_status) &&
                          WEXITSTATUS(wait_status) == 0
                      ? 0
                      : 255);
        }
        int wait_status = 0;
        if (child < 0 || waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status)) {
            return std::string("the probe for a PID namespace did not end");
        }
        const int error = WEXITSTATUS(wait_status);
        if (error == 0) {
            return std::string();
        }
        std::string reason = "no PID namespace can be made here (unshare(";
        reason += geteuid() == 0 ? "CLONE_NEWPID" : "CLONE_NEWUSER | CLONE_NEWPID";
        reason += error == 255 ? ") made none that could start a process)"
                               : "): " + std::string(std::strerror(error)) + ")";
        if (geteuid() != 0 && std::strcmp(target_platform().key, "qemu") == 0) {
            reason += "; without root it needs a user namespace, which qemu-user, running "
                      "threads of its own, can never make";
        }
        return reason;
    }();
    return why;
}

// A run of Wine, straight or through a shell (a row that redirects the
// converter's output): Wine's server, shared by every run of the prefix,
// would signal the converter by the id it has inside its namespace, so
// such a run has none, and it keeps the prefix's TMPDIR, where the
// server's socket is.
bool is_wine_run(const std::vector<std::string> &command) {
    const std::string loader = converter_command().front();
    return target_platform().under_wine && command.size() > 1 &&
           std::find(command.begin(), command.end(), loader) != command.end();
}

// A converter run in its namespace, seen from the test process.
struct Run {
    pid_t helper = -1;
    int report = -1;    // the run's report, read here
    int init = -1;      // a pidfd of the run's init
    int converter = -1; // a pidfd of the converter
};

// How long the run may take, once the converter has ended or been killed,
// to report what it left and to end.
constexpr auto END_GRACE = std::chrono::seconds(10);

enum class Read { RECORD, GONE, LATE };

// Reads the next message of the run's report by the deadline, with the
// descriptors sent with it (-1 for none) into `fds`.
Read read_record(int report, Clock::time_point deadline, RunReport *record, int (&fds)[2]) {
    fds[0] = fds[1] = -1;
    for (;;) {
        const int wait = milliseconds_until(deadline);
        struct pollfd ready = {report, POLLIN, 0};
        const int polled = poll(&ready, 1, wait);
        if (polled > 0) {
            struct iovec data = {record, sizeof *record};
            alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
            struct msghdr header = {};
            header.msg_iov = &data;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            ssize_t got = -1;
            do {
                got = recvmsg(report, &header, MSG_CMSG_CLOEXEC);
            } while (got < 0 && errno == EINTR);
            const struct cmsghdr *fd_header = got > 0 ? CMSG_FIRSTHDR(&header) : nullptr;
            if (fd_header != nullptr && fd_header->cmsg_type == SCM_RIGHTS) {
                const size_t count = (fd_header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                std::memcpy(fds, CMSG_DATA(fd_header), std::min<size_t>(count, 2) * sizeof(int));
            }
            return got == static_cast<ssize_t>(sizeof *record) ? Read::RECORD : Read::GONE;
        }
        if (wait == 0 || (polled < 0 && errno != EINTR)) {
            return Read::LATE;
        }
    }
}

// Forks the helper, whose init starts the converter by `start`, and waits
// for the init's word that it has. False, with the failure added, when it
// cannot.
bool start_run(const std::function<void()> &start, int spare_fd, int flags,
               Clock::time_point deadline, Run *run) {
    int report[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, report) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const bool leaving = !leaving_test().empty() && leaving_test() == current_test();
    const int grace_ms = leaving ? 0 : GRACE_MILLISECONDS;
    run->helper = fork();
    if (run->helper == 0) {
        be_helper(parent, report[1], spare_fd, flags, grace_ms, start);
    }
    close(report[1]);
    run->report = report[0];
    if (run->helper < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return false;
    }
    RunReport started;
    int fds[2] = {-1, -1};
    const Read read = read_record(run->report, deadline, &started, fds);
    if (read == Read::RECORD && started.kind == RunReport::STARTED && fds[1] >= 0) {
        run->init = fds[0];
        run->converter = fds[1];
        return true;
    }
    for (const int fd : fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (read == Read::RECORD && started.kind == RunReport::REFUSED) {
        ADD_FAILURE() << "the run could not be started: " << started.name << ": "
                      << std::strerror(started.code);
    } else {
        ADD_FAILURE() << "the run's init did not start the converter";
    }
    return false;
}

// One line that names the processes found running, with a hint where
// they are Wine's own: the server and the services a prefix starts.
std::string named(const std::vector<RunReport> &left, int total) {
    std::string line;
    bool wine = false;
    for (const RunReport &process : left) {
        const std::string name(process.name, strnlen(process.name, sizeof process.name));
        line += (line.empty() ? "" : ", ") + ("pid " + std::to_string(process.value)) + " (" +
                name + ")";
        wine = wine || name.rfind("wine", 0) == 0 ||
               std::strstr(" services.exe explorer.exe plugplay.exe svchost.exe rpcss.exe ",
                           (" " + name + " ").c_str()) != nullptr;
    }
    if (total > static_cast<int>(left.size())) {
        line += " and " + std::to_string(total - static_cast<int>(left.size())) + " more";
    }
    if (wine) {
        line += " (Wine's own, started for want of a running server: the tests need the "
                "prefix's server started before them, as the wine_prefix fixture does)";
    }
    return line;
}

// Gathers what the init found running below it, and waits for the end of
// the report, which comes once the helper has ended, and so the init and
// its namespace; adds the failure for what was found.
void finish_run(Run *run, const std::string &command, bool own_namespace, bool supervised_run,
                bool report_left) {
    std::vector<RunReport> left;
    int total = 0;
    const Clock::time_point grace = Clock::now() + END_GRACE;
    RunReport record;
    int fds[2] = {-1, -1};
    Read read = Read::RECORD;
    while ((read = read_record(run->report, grace, &record, fds)) == Read::RECORD) {
        if (record.kind == RunReport::LEFT_RUNNING) {
            left.push_back(record);
            total = record.code;
        }
    }
    if (read == Read::LATE) {
        pidfd_signal(run->init, SIGKILL);
        kill(run->helper, SIGKILL);
    }
    waitpid(run->helper, nullptr, 0);
    for (int *fd : {&run->report, &run->init, &run->converter}) {
        if (*fd >= 0) {
            close(*fd);
        }
        *fd = -1;
    }
    if (total > 0) {
        leaving_test() = current_test();
    }
    if (total > 0 && report_left) {
        ADD_FAILURE() << command << " left a process running when it ended: " << named(left, total)
                      << (own_namespace ? "; the kernel ended it with the run's PID namespace."
                                        : "; the run's init killed what it named.")
                      << (supervised_run ? " Such a process shares the converter's system call "
                                           "filter, so the supervisor saw its calls end only "
                                           "once it had been killed."
                                         : "");
    }
}

// Turns how the converter ended into the outcome.
void take_end(const RunReport &ended, Outcome *outcome) {
    if (ended.code == CLD_EXITED) {
        outcome->status = ended.value;
    } else if (ended.code == CLD_KILLED || ended.code == CLD_DUMPED) {
        outcome->signal = ended.value;
    }
}

// A fresh, empty folder at `path` for a run's temporary files, owned by
// the run's user (`user`, or -1 for the test's own).
bool make_temporary_folder(const std::string &path, int user) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    if (mkdir(path.c_str(), 0700) != 0) {
        return false;
    }
    const auto id = static_cast<uid_t>(user);
    return user < 0 || chown(path.c_str(), id, static_cast<gid_t>(user)) == 0;
}

// Removes a run's temporary folder, if it has one; fails the test where a
// tool left its debugger pipes in it (valgrind's vgdb-*, which no run asks
// for).
void remove_temporary_folder(const std::string &path, const std::string &command) {
    if (path.empty()) {
        return;
    }
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vgdb-", 0) == 0) {
            ADD_FAILURE() << command << " left " << name << " in its temporary folder";
        }
    }
    std::filesystem::remove_all(path, error);
}

Outcome run(const std::vector<std::string> &command, const std::string &folder,
            const Faults &faults) {
    const int seconds = deadline_seconds();
    Outcome outcome;
    if (!hung_test().empty() && hung_test() == current_test()) {
        outcome.timed_out = true;
        ADD_FAILURE() << "not run: an earlier run of this test did not finish within " << seconds
                      << " s: " << joined(command);
        return outcome;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    // The captures live beside the folder, so they never show among the
    // files the converter made.
    const std::string out_path = folder + ".stdout";
    const std::string err_path = folder + ".stderr";
    std::vector<char *> argv = argv_of(command);
    // Every run but Wine's has a temporary folder of its own, beside its
    // captures: valgrind names its temporary files by process id, and each
    // run is pid 2 of a namespace of its own, so runs sharing one folder
    // would clash on those names. Wine keeps the prefix's TMPDIR, where its
    // server's socket is.
    const bool wine_run = is_wine_run(command);
    const std::string temporary = wine_run ? "" : folder + ".tmp";
    std::vector<std::string> variables = faults.environment;
    if (!temporary.empty()) {
        if (!make_temporary_folder(temporary, faults.user)) {
            ADD_FAILURE() << "no temporary folder " << temporary << ": " << std::strerror(errno);
            return outcome;
        }
        variables.push_back("TMPDIR=" + temporary);
    }
    std::vector<char *> environment = environment_with(variables);
    int channel[2] = {-1, -1};
    if (supervised(faults) && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        remove_temporary_folder(temporary, joined(command));
        return outcome;
    }
    const bool own_namespace = !wine_run && no_namespace().empty();

    const std::function<void()> start = [&] {
        exec_child(argv.data(), environment.data(), folder.c_str(), out_path.c_str(),
                   err_path.c_str(), faults, channel[1]);
    };
    Run started_run;
    const bool started =
        start_run(start, channel[1], own_namespace ? namespace_flags() : 0, deadline, &started_run);
    if (channel[1] >= 0) {
        close(channel[1]);
    }
    bool in_time = started;
    if (started && channel[0] >= 0) {
        const int listener = receive_fd(channel[0]);
        if (listener >= 0) {
            in_time =
                supervise(listener, faults, started_run.converter, started_run.report, deadline);
            close(listener);
        } else {
            ADD_FAILURE() << "the converter's calls could not be supervised";
        }
    }
    if (channel[0] >= 0) {
        close(channel[0]);
    }
    if (in_time && faults.interruption.signal != 0 && faults.interruption.after_us >= 0) {
        // Asked every millisecond, until it holds, the converter has ended
        // (its report has more to say), or the deadline.
        struct pollfd ended = {started_run.report, POLLIN, 0};
        while (faults.interruption.once && !faults.interruption.once() && Clock::now() < deadline &&
               poll(&ended, 1, 1) == 0) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(faults.interruption.after_us));
        pidfd_signal(started_run.converter, faults.interruption.signal);
    }
    RunReport ended;
    int no_fds[2] = {-1, -1};
    const Read end =
        in_time ? read_record(started_run.report, deadline, &ended, no_fds) : Read::LATE;
    if (started && end == Read::LATE) {
        // The converter first, which outside a namespace would outlive
        // the init by a moment.
        pidfd_signal(started_run.converter, SIGKILL);
        pidfd_signal(started_run.init, SIGKILL);
        outcome.timed_out = true;
        hung_test() = current_test();
        ADD_FAILURE() << joined(command) << " did not finish within " << seconds << " s";
    } else if (started && end == Read::GONE) {
        ADD_FAILURE() << "the init of " << joined(command) << " ended before the converter";
    } else if (started) {
        take_end(ended, &outcome);
    }
    if (started_run.helper > 0) {
        // A run past its deadline has failed already; what it left is
        // ended all the same.
        finish_run(&started_run, joined(command), own_namespace, channel[0] >= 0,
                   !outcome.timed_out);
    }
    if (outcome.timed_out) {
        empty_folder(folder);
    }
    outcome.out = read_text(out_path);
    outcome.err = without_emulator_lines(read_text(err_path));
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    remove_temporary_folder(temporary, joined(command));
    return outcome;
}

// Whether this kernel can hand a call over and let it go on as it was
// (SECCOMP_USER_NOTIF_FLAG_CONTINUE, Linux 5.5), and, when
// `runs_to_their_end`, hold it with no signal cutting it short
// (SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV, Linux 5.19): tried in a child,
// which installs a listener and reports whether it got one.
bool kernel_supervises_calls(bool runs_to_their_end) {
    struct utsname system {};
    int major = 0;
    int minor = 0;
    if (uname(&system) != 0 || std::sscanf(system.release, "%d.%d", &major, &minor) != 2 ||
        major < 5 || (major == 5 && minor < 5)) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        _exit(install_supervision(false, false, false, runs_to_their_end) >= 0 ? 0 : 1);
    }
    int wait_status = 0;
    return child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status) &&
           WEXITSTATUS(wait_status) == 0;
}

} // namespace

std::vector<std::string> converter_command() {
    std::vector<std::string> command;
    const char *emulator = std::getenv("RUDIDI_EMULATOR");
    if (emulator != nullptr && *emulator != 0) {
        command.emplace_back(emulator);
    } else {
        // The emulator of a cross build, its words joined by "|".
        std::string words = RUDIDI_BUILT_EMULATOR;
        for (size_t at = 0; !words.empty() && at != std::string::npos;) {
            const size_t end = words.find('|', at);
            command.push_back(words.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? end : end + 1;
        }
    }
    const char *executable = std::getenv("RUDIDI_EXECUTABLE");
    command.emplace_back(executable != nullptr && *executable != 0 ? executable
                                                                   : RUDIDI_BUILT_EXECUTABLE);
    return command;
}

Outcome run_converter(const std::vector<std::string> &args, const std::string &folder,
                      const Faults &faults) {
    std::vector<std::string> command = converter_command();
    command.insert(command.end(), args.begin(), args.end());
    return run(command, folder, faults);
}

Outcome run_command(const std::vector<std::string> &command, const std::string &folder,
                    const Faults &faults) {
    return run(command, folder, faults);
}

const char *why_calls_cannot_be_held() {
    const char *platform = target_platform().no_call_supervision;
    if (*platform != 0) {
        return platform;
    }
    static const bool kernel = kernel_supervises_calls(false);
    return kernel ? ""
                  : "this kernel has no seccomp user notification that lets a call go on "
                    "(Linux 5.5 or later)";
}

const char *why_calls_cannot_run_to_their_end() {
    const char *held = why_calls_cannot_be_held();
    static const bool kernel = *held == 0 && kernel_supervises_calls(true);
    return *held != 0 || kernel ? held
                                : "this kernel cannot hold a call with no signal cutting it short "
                                  "(seccomp's WAIT_KILLABLE_RECV, Linux 5.19 or later)";
}

const char *no_pid_namespace() {
    return no_namespace().c_str();
}

Companion start_companion(const std::vector<std::string> &command, const std::string &folder) {
    Companion companion;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return companion;
    }
    std::vector<char *> argv = argv_of(command);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        if (dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        close_all_but(nullptr, 0);
        if (!dies_with(parent)) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    companion.pid = child;
    companion.input = input[1];
    // Ready once it has said so, within the deadline.
    struct pollfd ready = {output[0], POLLIN, 0};
    char said = 0;
    if (child < 0 || poll(&ready, 1, deadline_seconds() * 1000) != 1 ||
        read(output[0], &said, 1) != 1) {
        ADD_FAILURE() << joined(command) << " did not get ready within " << deadline_seconds()
                      << " s";
    }
    close(output[0]);
    return companion;
}

bool stop_companion(Companion *companion) {
    if (companion->input >= 0) {
        close(companion->input);
        companion->input = -1;
    }
    if (companion->pid <= 0) {
        return false;
    }
    int wait_status = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(deadline_seconds());
    const bool ended = wait_until_ended(companion->pid, deadline, &wait_status);
    if (!ended) {
        kill_group(companion->pid, &wait_status);
    }
    companion->pid = -1;
    return ended && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

} // namespace fixture
