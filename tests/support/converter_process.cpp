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
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <regex>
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

#include "process_keeper.h"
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
// leave the kernel. Returns the listener, or -1. Async-signal-safe, since
// it runs between fork and exec.
int install_supervision(bool reads, bool creating_opens, bool output_calls) {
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
    return static_cast<int>(
        syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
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
std::vector<char *> environment_with(const std::vector<std::string> &extra) {
    std::vector<char *> variables;
    for (char **at = environ; *at != nullptr; at++) {
        variables.push_back(*at);
    }
    for (const std::string &variable : extra) {
        variables.push_back(const_cast<char *>(variable.c_str()));
    }
    variables.push_back(nullptr);
    return variables;
}

// Only async-signal-safe work from here on: this runs between fork and exec.
[[noreturn]] void exec_child(char *const *argv, char *const *environment, const char *folder,
                             const char *out_path, const char *err_path, const Faults &faults,
                             int supervisor) {
    const pid_t keeper = getppid();
    // A group of its own, so that a run past its deadline is ended whole.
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
    // ignored) or the keeper set; then the row's own. Only then unblocked.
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
    // Set after the change of user, which clears it; a keeper that died
    // before it was set is caught by the parent's id.
    if (!dies_with(keeper)) {
        _exit(127);
    }
    if (supervisor >= 0) {
        const int listener = install_supervision(
            watches_reads(faults), watches_creating_opens(faults), watches_output_calls(faults));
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
// keeper's `report` tells, or every process that shares its filter has.
// False when the deadline passed first.
bool supervise(int listener, const Faults &faults, pid_t child, int report,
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
        // process it left behind, which the keeper ends.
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
            // The held create or close, made again once the signal was taken.
            delivered = DONE;
            if (interruption.second_signal != 0 && !interruption.release_before_second) {
                kill(child, interruption.second_signal);
                if (!wait_until_let_go(listener, call.id, deadline)) {
                    return false;
                }
                continue;
            }
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
            if (interruption.after_release) {
                interruption.after_release();
            }
            if (interruption.second_signal != 0) {
                kill(child, interruption.second_signal);
            }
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
        if (signalled && delivered == TO_COME && ignores(faults, interruption.signal)) {
            // An ignored signal wakes nothing: the call goes on at once.
            kill(child, interruption.signal);
            delivered = DONE;
        } else if (signalled && delivered == TO_COME) {
            // Held until the signal has woken the converter: only then is
            // it known to have come while the call was in progress.
            kill(child, interruption.signal);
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

// The processes the test process keeps running beside the converter,
// which are none of a run's leftovers.
std::vector<pid_t> &companions() {
    static std::vector<pid_t> ids;
    return ids;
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

// Makes the test process the subreaper of everything it starts, once: what
// a keeper that was itself killed leaves behind then comes to it, not to
// init, and is ended after the run.
bool become_subreaper() {
    static const bool once = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    return once;
}

// The test one of whose runs left a process running: its later runs give
// theirs no time to end by themselves, the test failing already.
std::string &leaving_test() {
    static std::string name;
    return name;
}

// How long a process that outlives the converter has to end by itself.
constexpr int GRACE_MILLISECONDS = 250;

// A converter run under its keeper, seen from the test process.
struct KeptRun {
    pid_t keeper = -1;
    pid_t converter = -1;
    int report = -1;  // the keeper's report, read here
    int release = -1; // closed here once the converter may be let go
};

// How long the keeper may take, once the converter has ended or been
// killed, to report and to end what it left behind.
constexpr auto KEEPER_GRACE = std::chrono::seconds(10);

enum class Read { RECORD, GONE, LATE };

// Reads the next record of the keeper's report by the deadline.
Read read_record(int report, Clock::time_point deadline, KeeperReport *record) {
    for (;;) {
        const int wait = milliseconds_until(deadline);
        struct pollfd ready = {report, POLLIN, 0};
        const int polled = poll(&ready, 1, wait);
        if (polled > 0) {
            ssize_t got = -1;
            do {
                got = read(report, record, sizeof *record);
            } while (got < 0 && errno == EINTR);
            return got == static_cast<ssize_t>(sizeof *record) ? Read::RECORD : Read::GONE;
        }
        if (wait == 0 || (polled < 0 && errno != EINTR)) {
            return Read::LATE;
        }
    }
}

// Forks the keeper, which starts the converter by `start`, and waits for
// the converter's id. False, with the failure added, when it cannot.
bool start_kept(const std::function<void()> &start, int spare_fd, Clock::time_point deadline,
                KeptRun *run) {
    int report[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const bool leaving = !leaving_test().empty() && leaving_test() == current_test();
    const int grace_ms = leaving ? 0 : GRACE_MILLISECONDS;
    run->keeper = fork();
    if (run->keeper == 0) {
        keep(parent, report[1], release[0], spare_fd, grace_ms, start);
    }
    close(report[1]);
    close(release[0]);
    run->report = report[0];
    run->release = release[1];
    if (run->keeper < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return false;
    }
    KeeperReport started;
    if (read_record(run->report, deadline, &started) != Read::RECORD ||
        started.kind != KeeperReport::STARTED) {
        ADD_FAILURE() << "the keeper did not start the converter";
        return false;
    }
    run->converter = started.value;
    return true;
}

// One line that names the processes found running.
std::string named(const std::vector<LeftProcess> &left, int total) {
    std::string line;
    bool wine = false;
    for (const LeftProcess &process : left) {
        const std::string name = process.name;
        line +=
            (line.empty() ? "" : ", ") + ("pid " + std::to_string(process.id)) + " (" + name + ")";
        wine = wine || name.rfind("wine", 0) == 0 ||
               (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0);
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

// Lets the converter go, gathers what the keeper found running below it
// and reaps the keeper; then ends whatever came to the test process itself
// (the orphans of a keeper that was killed). Adds the failure for each.
void finish_kept(KeptRun *run, const std::string &command, bool supervised_run, bool report_left) {
    close(run->release);
    std::vector<LeftProcess> left;
    int total = 0;
    const Clock::time_point grace = Clock::now() + KEEPER_GRACE;
    KeeperReport record;
    Read read = Read::RECORD;
    while ((read = read_record(run->report, grace, &record)) == Read::RECORD) {
        if (record.kind == KeeperReport::LEFT_RUNNING) {
            LeftProcess process;
            process.id = record.value;
            std::memcpy(process.name, record.name, sizeof process.name);
            left.push_back(process);
            total = record.code;
        }
    }
    if (read == Read::LATE) {
        kill(run->keeper, SIGKILL);
    }
    waitpid(run->keeper, nullptr, 0);
    close(run->report);
    if (total > 0) {
        leaving_test() = current_test();
    }
    if (total > 0 && report_left) {
        ADD_FAILURE() << command << " left a process running when it ended: " << named(left, total)
                      << (total > 1 ? "; the keeper killed them." : "; the keeper killed it.")
                      << (supervised_run ? " Such a process shares the converter's system call "
                                           "filter, so the supervisor saw its calls end only "
                                           "once it had been killed."
                                         : "");
    }
    LeftProcess strays[MOST_REPORTED];
    const std::vector<pid_t> &spare = companions();
    const int found = end_all_below(spare.data(), static_cast<int>(spare.size()), 0, false, strays,
                                    MOST_REPORTED);
    if (found > 0) {
        ADD_FAILURE() << command << " left a process running that its keeper did not end: "
                      << named({strays, strays + std::min(found, MOST_REPORTED)}, found)
                      << (found > 1 ? "; the test process killed them."
                                    : "; the test process killed it.");
    }
}

// Turns how the converter ended into the outcome.
void take_end(const KeeperReport &ended, Outcome *outcome) {
    if (ended.code == CLD_EXITED) {
        outcome->status = ended.value;
    } else if (ended.code == CLD_KILLED || ended.code == CLD_DUMPED) {
        outcome->signal = ended.value;
    }
}

Outcome run(const std::vector<std::string> &command, const std::string &folder,
            const Faults &faults) {
    become_subreaper();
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
    std::vector<char *> environment = environment_with(faults.environment);

    int channel[2] = {-1, -1};
    if (supervised(faults) && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return outcome;
    }
    const std::function<void()> start = [&] {
        exec_child(argv.data(), environment.data(), folder.c_str(), out_path.c_str(),
                   err_path.c_str(), faults, channel[1]);
    };
    KeptRun kept;
    const bool started = start_kept(start, channel[1], deadline, &kept);
    if (channel[1] >= 0) {
        close(channel[1]);
    }
    bool in_time = started;
    if (started && channel[0] >= 0) {
        const int listener = receive_fd(channel[0]);
        if (listener >= 0) {
            in_time = supervise(listener, faults, kept.converter, kept.report, deadline);
            close(listener);
        } else {
            ADD_FAILURE() << "the converter's calls could not be supervised";
        }
    }
    if (channel[0] >= 0) {
        close(channel[0]);
    }
    if (in_time && faults.interruption.signal != 0 && faults.interruption.after_us >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(faults.interruption.after_us));
        kill(kept.converter, faults.interruption.signal);
    }
    KeeperReport ended;
    const Read end = in_time ? read_record(kept.report, deadline, &ended) : Read::LATE;
    if (started && end == Read::LATE) {
        // Its zombie is not reaped before the release: the ids are its own.
        kill(-kept.converter, SIGKILL);
        kill(kept.converter, SIGKILL);
        outcome.timed_out = true;
        hung_test() = current_test();
        ADD_FAILURE() << joined(command) << " did not finish within " << seconds << " s";
        read_record(kept.report, Clock::now() + KEEPER_GRACE, &ended);
    } else if (started && end == Read::GONE) {
        ADD_FAILURE() << "the keeper of " << joined(command) << " ended before the converter";
    } else if (started) {
        take_end(ended, &outcome);
    }
    if (kept.keeper > 0) {
        // A run past its deadline has failed already; what it left is
        // ended all the same.
        finish_kept(&kept, joined(command), channel[0] >= 0, !outcome.timed_out);
    }
    if (outcome.timed_out) {
        empty_folder(folder);
    }
    outcome.out = read_text(out_path);
    outcome.err = without_emulator_lines(read_text(err_path));
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return outcome;
}

// Whether this kernel can hand a call over and let it go on as it was
// (SECCOMP_USER_NOTIF_FLAG_CONTINUE, Linux 5.5): tried in a child, which
// installs a listener and reports whether it got one.
bool kernel_supervises_calls() {
    struct utsname system {};
    int major = 0;
    int minor = 0;
    if (uname(&system) != 0 || std::sscanf(system.release, "%d.%d", &major, &minor) != 2 ||
        major < 5 || (major == 5 && minor < 5)) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        _exit(install_supervision(false, false, false) >= 0 ? 0 : 1);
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

const char *no_call_supervision() {
    const char *platform = target_platform().no_call_supervision;
    if (*platform != 0) {
        return platform;
    }
    static const bool kernel = kernel_supervises_calls();
    return kernel ? ""
                  : "this kernel has no seccomp user notification that lets a call go on "
                    "(Linux 5.5 or later)";
}

const char *no_subreaper() {
    return become_subreaper() ? ""
                              : "this system refuses PR_SET_CHILD_SUBREAPER (qemu-user does), so "
                                "what a run leaves is found only in its process group";
}

Companion start_companion(const std::vector<std::string> &command, const std::string &folder) {
    become_subreaper();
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
    if (child > 0) {
        companions().push_back(child);
    }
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
    std::vector<pid_t> &ids = companions();
    ids.erase(std::remove(ids.begin(), ids.end(), companion->pid), ids.end());
    companion->pid = -1;
    return ended && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

} // namespace fixture
