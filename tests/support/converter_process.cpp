#include "converter_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fixture {
namespace {

#if defined(__x86_64__)
constexpr unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_AARCH64;
#else
#error "the fault harness knows the seccomp architecture of x86-64 and AArch64 only"
#endif

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool watches_reads(const Faults &faults) {
    return !faults.fail_reads_of.empty() || !faults.hold_reads_of.empty();
}

bool watches_creating_opens(const Faults &faults) {
    return bool(faults.before_output) || faults.interruption.step == Interruption::CREATE;
}

bool watches_output_calls(const Faults &faults) {
    return faults.interruption.step == Interruption::WRITE ||
           faults.interruption.step == Interruption::CLOSE;
}

bool supervised(const Faults &faults) {
    return watches_reads(faults) || watches_creating_opens(faults) || watches_output_calls(faults);
}

// The signals whose disposition the converter inherits and acts on.
constexpr int INHERITED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE};

// Only async-signal-safe work from here on: this runs between fork and exec.
//
// Hands every read, every open that may create a file, and every write and
// close of a descriptor past the standard three, to the test process, which
// decides per call: fail it, or let it go on once it has done what the fault
// needs. Which calls are handed over depends on the faults; all others never
// leave the kernel.
int install_supervision(bool reads, bool creating_opens, bool output_calls) {
    const unsigned read_action = reads ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ALLOW;
    const unsigned open_action = creating_opens ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ALLOW;
    const unsigned output_action = output_calls ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ALLOW;
    // The low halves of the arguments, on these little-endian hosts.
    struct sock_filter filter[] = {
        /*  0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        /*  1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_AUDIT_ARCH, 0, 12),
        /*  2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        /*  3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 7, 0),
        /*  4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 2, 0),
        /*  5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 1, 0),
        /*  6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 7),
        /*  7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        /*  8 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 3, 5),
        /*  9 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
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
    if (recvmsg(socket, &message.header, 0) != 1) {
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

[[noreturn]] void exec_child(const std::vector<std::string> &command, const std::string &folder,
                             const std::string &out_path, const std::string &err_path,
                             const Faults &faults, int supervisor) {
    std::vector<char *> argv;
    for (const std::string &word : command) {
        argv.push_back(const_cast<char *>(word.c_str()));
    }
    argv.push_back(nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(folder.c_str()) != 0) {
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
    // A test process started in the background of a shell has SIGINT
    // ignored, and would pass that on; the converter keeps what it inherits.
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        _exit(127);
    }
    for (const int number : INHERITED_SIGNALS) {
        if (signal(number, SIG_DFL) == SIG_ERR) {
            _exit(127);
        }
    }
    for (const int number : faults.ignored_signals) {
        if (signal(number, SIG_IGN) == SIG_ERR) {
            _exit(127);
        }
    }
    if (faults.file_size_limit > 0) {
        const rlim_t limit = static_cast<rlim_t>(faults.file_size_limit);
        const struct rlimit fsize = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) {
            _exit(127);
        }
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
    execv(argv[0], argv.data());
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

// Answers the child's handed-over calls until it has gone.
void supervise(int listener, const Faults &faults, pid_t child) {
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
    for (;;) {
        struct pollfd ready = {listener, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
            return;
        }
        if ((ready.revents & POLLIN) == 0) {
            if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                return;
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
        if (call.data.nr == __NR_read) {
            if (fail_reads && refers_to(caller, call.data.args[0], failing)) {
                answer.flags = 0;
                answer.error = -EIO;
            } else if (hold_reads && refers_to(caller, call.data.args[0], holding)) {
                faults.before_read();
            }
        } else if (call.data.nr == __NR_openat) {
            outputs++;
            if (interruption.step == Interruption::CREATE && interruption.output == outputs) {
                kill(child, interruption.signal);
            }
            if (faults.before_output) {
                faults.before_output(outputs);
            }
        } else if (is_output(caller, call.data.args[0])) {
            const bool write = call.data.nr == __NR_write;
            const int number = write ? ++writes : ++closes;
            if (interruption.step == (write ? Interruption::WRITE : Interruption::CLOSE) &&
                interruption.output == number) {
                kill(child, interruption.signal);
                if (write) {
                    continue;
                }
            }
        }
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
}

Outcome run(const std::vector<std::string> &command, const std::string &folder,
            const Faults &faults) {
    // The captures live beside the folder, so they never show among the
    // files the converter made.
    const std::string out_path = folder + ".stdout";
    const std::string err_path = folder + ".stderr";

    Outcome outcome;
    int channel[2] = {-1, -1};
    if (supervised(faults) && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        return outcome;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (channel[0] >= 0) {
            close(channel[0]);
        }
        exec_child(command, folder, out_path, err_path, faults, channel[1]);
    }
    if (channel[0] >= 0) {
        close(channel[1]);
        const int listener = child > 0 ? receive_fd(channel[0]) : -1;
        close(channel[0]);
        if (listener >= 0) {
            supervise(listener, faults, child);
            close(listener);
        }
    }
    if (child > 0 && faults.interruption.signal != 0 && faults.interruption.after_us >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(faults.interruption.after_us));
        kill(child, faults.interruption.signal);
    }
    int wait_status = 0;
    if (child < 0 || waitpid(child, &wait_status, 0) != child) {
        return outcome;
    }
    if (WIFEXITED(wait_status)) {
        outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        outcome.signal = WTERMSIG(wait_status);
    }
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return outcome;
}

} // namespace

std::vector<std::string> converter_command() {
    std::vector<std::string> command;
    const char *emulator = std::getenv("RUDIDI_EMULATOR");
    if (emulator != nullptr && *emulator != 0) {
        command.emplace_back(emulator);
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

} // namespace fixture
