#include "converter_process.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixture {
namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#if defined(__x86_64__)
constexpr unsigned HOST_AUDIT_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned HOST_AUDIT_ARCH = AUDIT_ARCH_AARCH64;
#else
#error "fail_reads_of_a_page_or_more needs this host's seccomp architecture"
#endif

// Only async-signal-safe work from here on: this runs between fork and exec.
bool fail_reads_of_a_page_or_more() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HOST_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 0, 3),
        // The low half of the count, on this little-endian host.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 4096, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

[[noreturn]] void exec_child(const std::vector<std::string> &command, const std::string &folder,
                             const std::string &out_path, const std::string &err_path,
                             const Faults &faults) {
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
    if (faults.file_size_limit > 0) {
        const rlim_t limit = static_cast<rlim_t>(faults.file_size_limit);
        const struct rlimit fsize = {limit, limit};
        if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &fsize) != 0) {
            _exit(127);
        }
    }
    if (faults.fail_large_reads && !fail_reads_of_a_page_or_more()) {
        _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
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
    // The captures live beside the folder, so they never show among the
    // files the converter made.
    const std::string out_path = folder + ".stdout";
    const std::string err_path = folder + ".stderr";
    std::vector<std::string> command = converter_command();
    command.insert(command.end(), args.begin(), args.end());

    Outcome outcome;
    const pid_t child = fork();
    if (child == 0) {
        exec_child(command, folder, out_path, err_path, faults);
    }
    int wait_status = 0;
    if (child < 0 || waitpid(child, &wait_status, 0) != child) {
        return outcome;
    }
    if (WIFEXITED(wait_status)) {
        outcome.status = WEXITSTATUS(wait_status);
    }
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return outcome;
}

} // namespace fixture
