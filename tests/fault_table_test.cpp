// The fault table: the converter run on the real file system under the
// faults its users meet, one test per row, each checking what the user sees
// (standard output, standard error, exit status) and what is left on disk.
// Whatever the fault, outputs finished before it stay complete and byte for
// byte what the rules say, no partial WAV file is left behind under any
// name, and a failure never ends with status 0.
//
//   row                                   message on standard output      status
//   input missing, a directory, 2 GiB     fopen error 2 / 21 / 75            1
//   input a pipe, a terminal, or a FIFO   fopen error 29                     1
//   with or without a writer
//   input of 2 GiB - 1 (sparse)           (none: its last record converts)   0
//   input that cannot be read             fread error 5                      1
//   input truncated mid-record            (none: the rest reads as 0)        0
//   input shrunk before it is read        (none: the rest reads as 0)        0
//   input replaced by a longer one        (none: outputs of the new content) 0
//   buffer refused under an address limit malloc error 12                    2
//   output name too long                  fopen error PATH 36                1
//   output name taken by a folder         fopen error NAME 21                1
//   folder turned read-only mid-run       fopen error NAME 30                1
//   file-size limit reached mid-run       fwrite error NAME 27               1
//   close of an output fails              fwrite error NAME 5                1
//   output linked elsewhere, close fails  fwrite error NAME 5 (links stay)   1
//   FIFO at an output, its reader leaves  fwrite error NAME 32 (FIFO stays)  1
//   FIFO at an output, close fails        fwrite error NAME 5 (FIFO stays)   1
//   (its reader there, or gone)
//   output linked elsewhere, write fails  fwrite error NAME 27 (links stay)  1
//   output not removable, write fails     fwrite error NAME 27 (left empty)  1
//   output held open by another process   fwrite error NAME 22 (Windows)     1
//   disk full mid-run                     fwrite error NAME 28               1
//   disk out of files mid-run             fopen error NAME 28                1
//   each interruption, real-time too      (none)                    the signal
//   a signal at an output's create, write (none)                    the signal
//   or close, cut short or run to its end
//   a create that waits (FIFO, lease)     (none: ends at once)      the signal
//   SIGHUP ignored by the parent          (none: every record converts)      0
//   signals at random moments             (none)             the signal, or 0
//
// The numbers are Linux's; a Windows build run under Wine gives its own
// (target_platform.h), and the rows that need this host's kernel to stage
// the fault say why they cannot run there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "converter_folder.h"
#include "table_case.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::console_line;
using fixture::long_runs;
using fixture::LONG_TRAIN;
using fixture::MARK;
using fixture::progress_line;
using fixture::read_bytes;
using fixture::records;
using fixture::SHORT_RUNS;
using fixture::SHORT_TRAIN;
using fixture::SPACE;
using fixture::target_platform;
using fixture::Tree;

// Whether / is a mount point, as /proc/self/mountinfo lists them from this
// process's root (its fifth field); in a plain chroot it is none.
bool root_is_a_mount_point() {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; i++) {
        }
        if (field == "/") {
            return true;
        }
    }
    return false;
}

// Gives this test process a mount namespace of its own, once, whose mounts
// are its own (private), so that the file systems the rows mount are seen
// by it and by the converter it starts, and by nothing else on the
// machine. Returns an empty string, or why it cannot.
const std::string &private_mounts() {
    static const std::string why = [] {
        if (unshare(CLONE_NEWNS) != 0) {
            return std::string("no mount namespace of its own: ") + std::strerror(errno);
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            return std::string();
        }
        const int error = errno;
        // The namespace's mounts are then still shared with the host's, and
        // a mount in it would show there too: none is made.
        if (error == EINVAL && !root_is_a_mount_point()) {
            return std::string("/ is not a mount point here (a plain chroot?), so this "
                               "namespace's mounts cannot be made private, and a file system "
                               "mounted in it would reach the host's");
        }
        return std::string("the mounts of its own namespace cannot be made private: ") +
               std::strerror(error);
    }();
    return why;
}

// Three records for the interruption rows: output 2, the one a signal
// meets, is a long train between two short ones.
const Bytes THREE_RECORDS = records(3, {{1, SHORT_TRAIN}, {2, LONG_TRAIN}, {3, {348}}});

// What those rows leave when the run ends at output 2: the input and
// output 1, complete.
Tree first_of_three() {
    return {{"KRX.DAT", THREE_RECORDS}, {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)}};
}

// Every signal whose default action ends a process and that a program may
// catch, by the rules of POSIX and of Linux (SIGSTKFLT, SIGPWR), and every
// real-time signal of this system, but those of a fault in the program
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and SIGPIPE and
// SIGXFSZ, which stand for a failed write: each is an interruption.
struct Signal {
    std::string name;
    int number;
};
RUDIDI_CASE_PRINTS_ITS_NAME(Signal)

std::vector<Signal> interruptions() {
    std::vector<Signal> signals = {
        {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},
        {"SIGABRT", SIGABRT}, {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
        {"SIGALRM", SIGALRM}, {"SIGTERM", SIGTERM},     {"SIGSTKFLT", SIGSTKFLT},
        {"SIGXCPU", SIGXCPU}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
        {"SIGPOLL", SIGPOLL}, {"SIGPWR", SIGPWR},
    };
    for (int number = SIGRTMIN; number <= SIGRTMAX; number++) {
        signals.push_back({"SIGRTMIN+" + std::to_string(number - SIGRTMIN), number});
    }
    return signals;
}

// The faults of a run that a signal ends. What the C library holds at that
// moment (a stream's buffer) is still reachable when the process ends by
// the signal, which no handler may release: under memcheck (memcheck.sh)
// only blocks that are lost count as leaks in such a run.
fixture::Faults signalled_run() {
    fixture::Faults faults;
    faults.environment = {"RUDIDI_MEMCHECK_LEAKS=definite,indirect,possible"};
    return faults;
}

// The user the rows that need one without privileges run the converter as.
constexpr int UNPRIVILEGED = 65534;

class FaultTable : public fixture::ConverterFolder {
  protected:
    void TearDown() override {
        for (const std::string &point : mounted_) {
            umount2(point.c_str(), MNT_DETACH);
        }
        std::error_code ignored;
        fs::remove_all(folder_ + ".bin", ignored);
        ConverterFolder::TearDown();
    }

    // The converter's command, with the program copied where any user may
    // run it: the build tree may lie in a folder that only root can enter.
    // A wrapper before it (memcheck.sh) is copied too; an emulator of the
    // system's own, under /usr, any user may run already.
    std::vector<std::string> converter_for_anyone() {
        std::vector<std::string> command = fixture::converter_command();
        const fs::path bin = folder_ + ".bin";
        fs::create_directories(bin);
        const fs::perms anyone = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec;
        fs::permissions(bin, anyone);
        const auto copy_for_anyone = [&](std::string *program) {
            const fs::path copy = bin / fs::path(*program).filename();
            fs::copy_file(*program, copy, fs::copy_options::overwrite_existing);
            fs::permissions(copy, anyone);
            *program = copy.string();
        };
        copy_for_anyone(&command.back());
        if (command.size() > 1 && command.front().compare(0, 5, "/usr/") != 0) {
            copy_for_anyone(&command.front());
        }
        return command;
    }

    // Mounts a small file system on folder `name`, with tmpfs options such
    // as "size=16384" (whole pages) or "nr_inodes=3" (files and folders,
    // its own root among them); an empty string when it did, otherwise why
    // not. What refuses it is the kernel or a container's limits, not a
    // missing tool: the rows skip, under RUDIDI_REQUIRE_TOOLS too.
    std::string mount_disk(const std::string &name, const std::string &options) {
        const std::string &unshared = private_mounts();
        if (!unshared.empty()) {
            return unshared;
        }
        fs::create_directories(at(name));
        if (mount("tmpfs", at(name).c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        }
        mounted_.push_back(at(name).string());
        return "";
    }

    // What a run interrupted by `number` must show: the end by that signal,
    // nothing on standard output, the progress line, and `left` on disk (no
    // core file among it).
    void expect_ended_by(const fixture::Outcome &outcome, int number, const Bytes &input,
                         const Tree &left) {
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.signal, number);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
        EXPECT_EQ(tree(), left);
    }

    std::vector<std::string> mounted_;
};

struct UnopenableInput {
    const char *name;
    void (*prepare)(const fs::path &input);
    int error;
};
RUDIDI_CASE_PRINTS_ITS_NAME(UnopenableInput)

std::vector<UnopenableInput> unopenable_inputs() {
    return {
        {"missing", [](const fs::path &) {}, 2},
        {"a directory", [](const fs::path &input) { fs::create_directory(input); },
         target_platform().directory_error},
        {"2 GiB, too large for 32-bit sizes",
         [](const fs::path &input) {
             std::ofstream{input};
             fs::resize_file(input, 2147483648ull);
         },
         target_platform().too_large_error},
    };
}

using RefusesInputsItCannotOpen = fixture::Table<FaultTable, UnopenableInput>;

TEST_P(RefusesInputsItCannotOpen, Case) {
    const UnopenableInput &c = GetParam();
    c.prepare(at("KRX.DAT"));
    const std::vector<std::string> before = names();
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fopen error " + std::to_string(c.error)));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(names(), before);
}

RUDIDI_CASES(FaultTable, RefusesInputsItCannotOpen, unopenable_inputs());

TEST_F(FaultTable, StopsAtAnOutputItCannotCreate) {
    const Bytes input = records(4, {{1, SHORT_TRAIN}, {3, {348}}, {4, {348}}});
    put("KRX.DAT", input);
    // A folder in the way of record 3's output: fopen fails even for root.
    fs::create_directory(at("KRX.DAT03.wav"));
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fopen error KRX.DAT03.wav " +
                                        std::to_string(target_platform().directory_error)));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input},
                            {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)},
                            {"KRX.DAT03.wav/", {}}}));
}

// Output 2's long train fails its write at a file-size limit (4096 bytes a
// file: output 1 fits), or every byte is written and its close fails. The
// file goes, and no partial WAV stays under any name: an earlier run's
// output 2 with a hard link to it, or a symbolic link at its name, leaves
// the other name empty, whichever failed. A symbolic link is the user's and
// stays: one that led nowhere leads nowhere again, the file that the create
// made through it gone. Where the name cannot go (the converter runs as a
// user who may write the earlier outputs but not their folder), the file is
// left empty, also when it is the close that fails and no descriptor is
// left to empty it through.
enum EarlierOutput { NO_EARLIER, HARD_LINK, SYMBOLIC_LINK, LINK_TO_NOTHING, NOT_REMOVABLE };

struct FailedWrite {
    const char *name;
    bool failing_close;
    EarlierOutput earlier;
    Tree left; // beside the input
};
RUDIDI_CASE_PRINTS_ITS_NAME(FailedWrite)

const Bytes TWO_RECORDS = records(2, {{1, SHORT_TRAIN}, {2, LONG_TRAIN}});

std::vector<FailedWrite> failed_writes() {
    const Bytes first = fixture::expected_wav(SHORT_RUNS);
    return {
        {"file-size limit", false, NO_EARLIER, {{"KRX.DAT01.wav", first}}},
        {"failed close", true, NO_EARLIER, {{"KRX.DAT01.wav", first}}},
        {"file-size limit, a hard link to the earlier output",
         false,
         HARD_LINK,
         {{"KRX.DAT01.wav", first}, {"other.wav", {}}}},
        {"file-size limit, a symbolic link at the output's name",
         false,
         SYMBOLIC_LINK,
         {{"KRX.DAT01.wav", first}, {"KRX.DAT02.wav -> other.wav", {}}, {"other.wav", {}}}},
        {"file-size limit, a symbolic link at the output's name that leads nowhere",
         false,
         LINK_TO_NOTHING,
         {{"KRX.DAT01.wav", first}, {"KRX.DAT02.wav -> new-target.wav", {}}}},
        // The descriptor is gone with the failed close: the file is emptied
        // through its name before the name goes.
        {"failed close, a hard link to the earlier output",
         true,
         HARD_LINK,
         {{"KRX.DAT01.wav", first}, {"other.wav", {}}}},
        {"failed close, a symbolic link at the output's name",
         true,
         SYMBOLIC_LINK,
         {{"KRX.DAT01.wav", first}, {"KRX.DAT02.wav -> other.wav", {}}, {"other.wav", {}}}},
        {"failed close, a symbolic link at the output's name that leads nowhere",
         true,
         LINK_TO_NOTHING,
         {{"KRX.DAT01.wav", first}, {"KRX.DAT02.wav -> new-target.wav", {}}}},
        {"file-size limit, an output that cannot be removed",
         false,
         NOT_REMOVABLE,
         {{"KRX.DAT01.wav", first}, {"KRX.DAT02.wav", {}}}},
        {"failed close, an output that cannot be removed",
         true,
         NOT_REMOVABLE,
         {{"KRX.DAT01.wav", first}, {"KRX.DAT02.wav", {}}}},
    };
}

using FailedWriteLeavesNoPartialOutputAnywhere = fixture::Table<FaultTable, FailedWrite>;

TEST_P(FailedWriteLeavesNoPartialOutputAnywhere, Case) {
    const FailedWrite &c = GetParam();
    if ((c.earlier == SYMBOLIC_LINK || c.earlier == LINK_TO_NOTHING) &&
        target_platform().under_wine) {
        GTEST_SKIP() << "Wine deletes the target of a symbolic link of this host, not the link, "
                        "which no Windows link does";
    }
    if (c.earlier == NOT_REMOVABLE) {
        RUDIDI_SKIP_WHERE(target_platform().no_other_user);
    }
    if (c.failing_close) {
        RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
    }
    if (c.earlier == NOT_REMOVABLE && geteuid() != 0) {
        RUDIDI_SKIP_OR_FAIL("it runs the converter as another user, which needs root");
    }
    const Bytes &input = TWO_RECORDS;
    const Bytes earlier = fixture::expected_wav(long_runs());
    fixture::Faults faults;
    if (c.failing_close) {
        faults.fail_close_of_output = 2;
    } else {
        faults.file_size_limit = 4096;
    }
    if (!target_platform().ignores_file_size_signal) {
        faults.ignored_signals = {SIGXFSZ};
    }
    std::vector<std::string> command = fixture::converter_command();
    if (c.earlier == NOT_REMOVABLE) {
        // The folder moves where another user may enter it.
        share_with_other_users();
        command = converter_for_anyone();
    }
    put("KRX.DAT", input);
    if (c.earlier == HARD_LINK) {
        put("KRX.DAT02.wav", earlier);
        fs::create_hard_link(at("KRX.DAT02.wav"), at("other.wav"));
    } else if (c.earlier == SYMBOLIC_LINK) {
        put("other.wav", earlier);
        fs::create_symlink("other.wav", at("KRX.DAT02.wav"));
    } else if (c.earlier == LINK_TO_NOTHING) {
        fs::create_symlink("new-target.wav", at("KRX.DAT02.wav"));
    } else if (c.earlier == NOT_REMOVABLE) {
        faults.user = UNPRIVILEGED;
        for (const char *name : {"KRX.DAT01.wav", "KRX.DAT02.wav"}) {
            put(name, earlier);
            ASSERT_EQ(chown(at(name).c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
        }
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    command.emplace_back("KRX.DAT");
    const fixture::Outcome outcome = fixture::run_command(command, folder_, faults);
    fs::permissions(folder_, fs::perms::owner_all);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out,
              console_line(
                  "fwrite error KRX.DAT02.wav " +
                  std::to_string(c.failing_close ? 5 : target_platform().file_size_limit_error)));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
    Tree left = c.left;
    left["KRX.DAT"] = input;
    EXPECT_EQ(tree(), left);
}

RUDIDI_CASES(FaultTable, FailedWriteLeavesNoPartialOutputAnywhere, failed_writes());

// A FIFO at output 2's name, with a reader: a failure is reported with its
// number and the FIFO stays. The reader leaves once the FIFO's buffer is
// full, so output 2's one write meets no reader any more (EPIPE, where the
// default of SIGPIPE would end the run unreported); or every byte fits and
// the close fails, with the reader still there or gone while the close was
// held.
struct FifoOutput {
    const char *name;
    std::vector<int32_t> train;
    bool reader_leaves;
    int fail_close;
    int error;
};
RUDIDI_CASE_PRINTS_ITS_NAME(FifoOutput)

std::vector<FifoOutput> fifo_outputs() {
    return {
        {"the reader leaves", LONG_TRAIN, true, 0, 32},
        {"the close fails", SHORT_TRAIN, false, 2, 5},
        // Its discard by name then finds no reader: its open must neither
        // wait for one nor take the FIFO for a file.
        {"the close fails once the reader has left", SHORT_TRAIN, true, 2, 5},
    };
}

using FifoAtAnOutputIsNeverRemoved = fixture::Table<FaultTable, FifoOutput>;

TEST_P(FifoAtAnOutputIsNeverRemoved, Case) {
    const FifoOutput &c = GetParam();
    RUDIDI_SKIP_WHERE(target_platform().no_fifo_output);
    if (c.fail_close != 0) {
        RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
    }
    const std::string fifo = at("KRX.DAT02.wav").string();
    const Bytes input = records(3, {{1, SHORT_TRAIN}, {2, c.train}, {3, {348}}});
    put("KRX.DAT", input);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    // Opened without waiting, so the converter's create finds a reader.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0) << std::strerror(errno);
    std::thread leaving;
    fixture::Faults faults;
    faults.fail_close_of_output = c.fail_close;
    if (c.reader_leaves && c.fail_close != 0) {
        faults.before_close = [reader](int n) {
            if (n == 2) {
                close(reader);
            }
        };
    } else if (c.reader_leaves) {
        leaving = std::thread([reader, capacity] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            int queued = 0;
            while ((ioctl(reader, FIONREAD, &queued) != 0 || queued < capacity) &&
                   std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            close(reader);
        });
    }
    const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
    if (leaving.joinable()) {
        leaving.join();
    } else if (!c.reader_leaves) {
        close(reader);
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.out, console_line("fwrite error KRX.DAT02.wav " + std::to_string(c.error)));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input},
                            {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)},
                            {"KRX.DAT02.wav|", {}}}));
}

RUDIDI_CASES(FaultTable, FifoAtAnOutputIsNeverRemoved, fifo_outputs());

TEST_F(FaultTable, OutputHeldOpenElsewhereIsLeftEmpty) {
    RUDIDI_SKIP_WHERE(target_platform().no_held_output);
    // Another process holds the earlier output 2 open without letting it be
    // deleted: the failed write's file cannot go, and must hold nothing.
    const char *holder = std::getenv("RUDIDI_FILE_HOLDER");
    ASSERT_TRUE(holder != nullptr && *holder != 0) << "RUDIDI_FILE_HOLDER names no program";
    const Bytes input = records(2, {{1, SHORT_TRAIN}, {2, LONG_TRAIN}});
    put("KRX.DAT", input);
    put("KRX.DAT02.wav", fixture::expected_wav(long_runs()));
    std::vector<std::string> hold = fixture::converter_command();
    hold.back() = holder;
    hold.emplace_back("KRX.DAT02.wav");
    fixture::Companion companion = fixture::start_companion(hold, folder_);
    fixture::Faults faults;
    faults.file_size_limit = 4096;
    faults.ignored_signals = {SIGXFSZ};
    const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
    EXPECT_TRUE(fixture::stop_companion(&companion));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fwrite error KRX.DAT02.wav " +
                                        std::to_string(target_platform().file_size_limit_error)));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input},
                            {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)},
                            {"KRX.DAT02.wav", {}}}));
}

TEST_F(FaultTable, FailedReadConvertsNothing) {
    RUDIDI_SKIP_WHERE(target_platform().no_read_fault);
    RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
    const Bytes input = records(2, {{1, SHORT_TRAIN}});
    put("KRX.DAT", input);
    fixture::Faults faults;
    faults.fail_reads_of = at("KRX.DAT").string();
    const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fread error 5"));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input}}));
}

TEST_F(FaultTable, RefusesOutputNamesThatDoNotFit) {
    const std::string path = fixture::longest_input_path();
    ASSERT_EQ(path.size(), 1017u);
    const Bytes input = records(100, {{1, {348}}, {100, {348}}});
    put("KRX.DAT", input);

    const std::string too_long = " " + std::to_string(target_platform().name_too_long_error);
    fixture::Outcome outcome = run({path});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fopen error " + path + too_long));
    EXPECT_EQ(outcome.err, progress_line(path, static_cast<long long>(input.size())));
    EXPECT_EQ(tree(),
              (Tree{{"KRX.DAT", input}, {"KRX.DAT01.wav", fixture::expected_wav({{MARK, 1}})}}));

    fs::remove(at("KRX.DAT01.wav"));
    outcome = run({"./" + path});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fopen error ./" + path + too_long));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input}}));
}

TEST_F(FaultTable, LargestInputConvertsItsLastRecord) {
    // 2 GiB - 1 bytes, sparse: 1048576 records, of which only the last is in
    // use. It starts 1023 bytes before the end, so its first slot is whole,
    // and the offset one record further on no longer fits 32 bits.
    const long long size = 2147483647;
    const long long last = 1024 + 2048LL * 1048575;
    { std::ofstream{at("KRX.DAT")}; }
    fs::resize_file(at("KRX.DAT"), static_cast<uintmax_t>(size));
    {
        std::fstream file(at("KRX.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(last);
        // In use, then slot 1: 3480 ticks.
        const unsigned char record[] = {1, 0, 0, 0, 0x98, 0x0d, 0, 0};
        file.write(reinterpret_cast<const char *>(record), sizeof record);
    }
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", size));
    EXPECT_EQ(read_bytes(at("KRX.DAT1048576.wav")), fixture::expected_wav({{MARK, 10}}));
    EXPECT_EQ(names(), (std::vector<std::string>{"KRX.DAT", "KRX.DAT1048576.wav"}));
}

// A disk of a few pages that already holds the input (two pages): record
// 1's output takes one page, record 2's long train needs 16. Or a disk with
// room for only so many files.
struct SmallDisk {
    const char *name;
    const char *disk;
    const char *out;
    std::vector<std::vector<fixture::Run>> finished;
};
RUDIDI_CASE_PRINTS_ITS_NAME(SmallDisk)

std::vector<SmallDisk> small_disks() {
    return {
        {"full at the second output",
         "size=16384",
         "fwrite error disk/KRX.DAT02.wav 28",
         {SHORT_RUNS}},
        {"full from the start", "size=8192", "fwrite error disk/KRX.DAT01.wav 28", {}},
        // Room for data but not for a third file beside the folder and the
        // input: record 2's output cannot even be created.
        {"out of files at the second output",
         "size=1048576,nr_inodes=3",
         "fopen error disk/KRX.DAT02.wav 28",
         {SHORT_RUNS}},
    };
}

using FullDiskKeepsOnlyFinishedOutputs = fixture::Table<FaultTable, SmallDisk>;

TEST_P(FullDiskKeepsOnlyFinishedOutputs, Case) {
    const SmallDisk &c = GetParam();
    RUDIDI_SKIP_WHERE(target_platform().no_mount_faults);
    const Bytes input = records(3, {{1, SHORT_TRAIN}, {2, LONG_TRAIN}, {3, {}}});
    ASSERT_EQ(input.size(), 7168u);
    const std::string why = mount_disk("disk", c.disk);
    if (!why.empty()) {
        GTEST_SKIP() << "the disk-full rows need a small file system: " << why;
    }
    put("disk/KRX.DAT", input);
    const fixture::Outcome outcome = run({"disk/KRX.DAT"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line(c.out));
    EXPECT_EQ(outcome.err, progress_line("disk/KRX.DAT", 7168));
    Tree expected = {{"disk/", {}}, {"disk/KRX.DAT", input}};
    if (!c.finished.empty()) {
        expected["disk/KRX.DAT01.wav"] = fixture::expected_wav(c.finished[0]);
    }
    EXPECT_EQ(tree(), expected);
}

RUDIDI_CASES(FaultTable, FullDiskKeepsOnlyFinishedOutputs, small_disks());

TEST_F(FaultTable, FolderTurnedReadOnlyStopsAtTheNextOutput) {
    RUDIDI_SKIP_WHERE(target_platform().no_mount_faults);
    RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
    const std::string why = mount_disk("disk", "size=1048576");
    if (!why.empty()) {
        GTEST_SKIP() << "the read-only row needs a file system to remount: " << why;
    }
    const Bytes input = records(4, {{1, SHORT_TRAIN}, {3, {348}}, {4, {348}}});
    put("disk/KRX.DAT", input);
    // Once record 1's output is closed and before record 3's is created,
    // the folder's file system becomes read-only under the running process.
    const std::string disk = at("disk").string();
    int remount_error = -1;
    fixture::Faults faults;
    faults.before_output = [&](int n) {
        if (n == 2) {
            remount_error =
                mount("tmpfs", disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? 0
                                                                                            : errno;
        }
    };
    const fixture::Outcome outcome = run({"disk/KRX.DAT"}, faults);
    ASSERT_EQ(remount_error, 0) << std::strerror(remount_error);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fopen error disk/KRX.DAT03.wav 30"));
    EXPECT_EQ(outcome.err, progress_line("disk/KRX.DAT", static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{"disk/", {}},
                            {"disk/KRX.DAT", input},
                            {"disk/KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)}}));
}

// Record 2's third slot holds 134552 ticks (386 frames), stored as
// 98 0d 02 00; a file cut after its first two bytes leaves 98 0d, and the
// missing bytes read as 0: 3480 ticks, 10 frames.
struct Truncation {
    const char *name;
    size_t size;
    std::vector<fixture::Run> record_2_runs;
};
RUDIDI_CASE_PRINTS_ITS_NAME(Truncation)

std::vector<Truncation> truncations() {
    const size_t record_2 = fixture::record_offset(2);
    return {
        {"after the in-use byte", record_2 + 1, {}},
        {"inside the unused bytes", record_2 + 3, {}},
        {"inside the second slot", record_2 + 9, {{MARK, 10}}},
        {"inside the third slot", record_2 + 14, {{MARK, 10}, {SPACE, 2}, {MARK, 10}}},
        {"before record 3", record_2 + 2048, {{MARK, 10}, {SPACE, 2}, {MARK, 386}}},
    };
}

using TruncatedInputConvertsWhatIsLeft = fixture::Table<FaultTable, Truncation>;

TEST_P(TruncatedInputConvertsWhatIsLeft, Case) {
    const Truncation &c = GetParam();
    const Bytes whole = records(3, {{1, SHORT_TRAIN}, {2, {3480, 696, 134552}}, {3, {348}}});
    const Bytes input(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.size));
    put("KRX.DAT", input);
    fixture::Faults faults;
    faults.environment = {fixture::HEAP_NOT_ZERO};
    const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(c.size)));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input},
                            {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)},
                            {"KRX.DAT02.wav", fixture::expected_wav(c.record_2_runs)}}));
}

RUDIDI_CASES(FaultTable, TruncatedInputConvertsWhatIsLeft, truncations());

TEST_F(FaultTable, ReplacedInputGivesOutputsOfTheNewContent) {
    const Bytes first = records(1, {{1, LONG_TRAIN}});
    put("KRX.DAT", first);
    ASSERT_EQ(run({"KRX.DAT"}).status, 0);
    ASSERT_EQ(read_bytes(at("KRX.DAT01.wav")), fixture::expected_wav(long_runs()));

    // A longer file takes the old one's place; record 1's new output is far
    // shorter than the old one, so nothing of the old may remain after it.
    const Bytes second = records(3, {{1, {1044}}, {3, SHORT_TRAIN}});
    put("KRX.DAT.new", second);
    fs::rename(at("KRX.DAT.new"), at("KRX.DAT"));
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(second.size())));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", second},
                            {"KRX.DAT01.wav", fixture::expected_wav({{MARK, 3}})},
                            {"KRX.DAT03.wav", fixture::expected_wav(SHORT_RUNS)}}));
}

// Either input would convert to two files if it could be measured; it
// cannot, so the run stops before the progress line.
// Each input would convert to two files if it could be measured; it cannot,
// so the run stops before the progress line.
enum Unmeasurable { A_PIPE, FIFO_WITH_WRITER, FIFO_ALONE, A_TERMINAL };

struct UnmeasurableInput {
    const char *name;
    Unmeasurable kind;
};
RUDIDI_CASE_PRINTS_ITS_NAME(UnmeasurableInput)

std::vector<UnmeasurableInput> unmeasurable_inputs() {
    return {
        // A pipe, by the path of the converter's standard input.
        {"a pipe", A_PIPE},
        // A FIFO whose bytes fit its buffer, held open for writing here so
        // that the converter's open for reading does not wait for a writer.
        {"a FIFO", FIFO_WITH_WRITER},
        // A FIFO that nothing writes to: refused at once, not waited on.
        {"a FIFO without a writer", FIFO_ALONE},
        // A pseudo-terminal's slave, by its path: a device that may be read
        // but has no size, where a read waits for a line that never comes.
        {"a terminal", A_TERMINAL},
    };
}

// A pseudo-terminal, its master held here and its slave open too, so that
// the converter finds a terminal at the slave's path; both close with it.
struct Terminal {
    int master = -1;
    int slave_fd = -1;
    std::string slave;
    ~Terminal() {
        for (const int fd : {slave_fd, master}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

// Opens `terminal`; an empty string, or the call that failed and why. A
// host without pseudo-terminals (a root without /dev/pts) fails here.
std::string open_a_terminal(Terminal *terminal) {
    terminal->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal->master < 0) {
        return std::string("posix_openpt: ") + std::strerror(errno);
    }
    if (grantpt(terminal->master) != 0 || unlockpt(terminal->master) != 0) {
        return std::string("grantpt or unlockpt: ") + std::strerror(errno);
    }
    const char *name = ptsname(terminal->master);
    if (name == nullptr) {
        return std::string("ptsname: ") + std::strerror(errno);
    }
    terminal->slave = name;
    terminal->slave_fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal->slave_fd < 0) {
        return terminal->slave + ": " + std::strerror(errno);
    }
    return "";
}

using RefusesInputsItCannotMeasure = fixture::Table<FaultTable, UnmeasurableInput>;

TEST_P(RefusesInputsItCannotMeasure, Case) {
    const UnmeasurableInput &c = GetParam();
    const Bytes input = records(2, {{1, SHORT_TRAIN}, {2, {348}}});
    fixture::Outcome outcome;
    Terminal terminal;
    if (c.kind == A_TERMINAL) {
        RUDIDI_SKIP_WHERE(target_platform().no_terminal_input);
        const std::string why = open_a_terminal(&terminal);
        if (!why.empty()) {
            RUDIDI_SKIP_OR_FAIL("no pseudo-terminal can be opened here (" + why + ")");
        }
        put("KRX.DAT", input);
        outcome = run({terminal.slave});
    } else if (c.kind == FIFO_ALONE) {
        RUDIDI_SKIP_WHERE(target_platform().no_fifo_without_writer);
        ASSERT_EQ(mkfifo(at("KRX.DAT").c_str(), 0644), 0) << std::strerror(errno);
        outcome = run({"KRX.DAT"});
    } else if (c.kind == FIFO_WITH_WRITER) {
        ASSERT_EQ(mkfifo(at("KRX.DAT").c_str(), 0644), 0) << std::strerror(errno);
        const int writer = open(at("KRX.DAT").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0) << std::strerror(errno);
        ASSERT_EQ(write(writer, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        outcome = run({"KRX.DAT"});
        close(writer);
    } else {
        RUDIDI_SKIP_WHERE(target_platform().no_stdin_path);
        put("KRX.DAT", input);
        std::vector<std::string> piped = {"/bin/sh", "-c", "cat KRX.DAT | \"$@\" /dev/stdin", "sh"};
        for (const std::string &word : fixture::converter_command()) {
            piped.push_back(word);
        }
        outcome = fixture::run_command(piped, folder_);
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fopen error 29"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(names(), (std::vector<std::string>{"KRX.DAT"}));
}

RUDIDI_CASES(FaultTable, RefusesInputsItCannotMeasure, unmeasurable_inputs());

// The file is measured whole and then loses its end before it is read:
// what the read no longer delivers must read as 0. Record 2's list is
// full, and the cut after its third slot ends it. Or the lost byte is the
// buffer's very last, the top byte of a slot the list still reads:
// 0x01000D98 ends the list as it stands, 0x00000D98 is 3480 ticks.
struct Shrinking {
    const char *name;
    Bytes whole;
    size_t cut;
    std::vector<fixture::Run> record_2_runs;
};
RUDIDI_CASE_PRINTS_ITS_NAME(Shrinking)

std::vector<Shrinking> shrinkings() {
    const Bytes full = records(2, {{1, SHORT_TRAIN}, {2, std::vector<int32_t>(511, 348)}});
    Bytes last_byte = records(2, {{1, SHORT_TRAIN}, {2, {3480, 696, 0x01000D98}}});
    last_byte.resize(fixture::record_offset(2) + 16);
    return {
        {"after the third slot",
         full,
         fixture::record_offset(2) + 16,
         {{MARK, 1}, {SPACE, 1}, {MARK, 1}}},
        {"the buffer's last byte",
         last_byte,
         last_byte.size() - 1,
         {{MARK, 10}, {SPACE, 2}, {MARK, 10}}},
    };
}

using InputShrunkBeforeItsReadReadsAsZero = fixture::Table<FaultTable, Shrinking>;

TEST_P(InputShrunkBeforeItsReadReadsAsZero, Case) {
    const Shrinking &c = GetParam();
    RUDIDI_SKIP_WHERE(target_platform().no_read_fault);
    RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
    put("KRX.DAT", c.whole);
    const std::string input = at("KRX.DAT").string();
    fixture::Faults faults;
    faults.environment = {fixture::HEAP_NOT_ZERO};
    faults.hold_reads_of = input;
    const size_t cut = c.cut;
    faults.before_read = [&] { fs::resize_file(input, cut); };
    const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(c.whole.size())));
    EXPECT_EQ(tree(),
              (Tree{{"KRX.DAT", Bytes(c.whole.begin(), c.whole.begin() + static_cast<long>(cut))},
                    {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)},
                    {"KRX.DAT02.wav", fixture::expected_wav(c.record_2_runs)}}));
}

RUDIDI_CASES(FaultTable, InputShrunkBeforeItsReadReadsAsZero, shrinkings());

// A 64 MiB input, sparse but for record 1: its buffer does not fit a 64 MiB
// address space beside the program, and fits one of 128 MiB (each scaled
// for what runs the converter).
constexpr long long SPARSE_INPUT_SIZE = 64LL << 20;

struct AddressSpace {
    const char *name;
    long long limit;
    int status;
    std::string out;
    std::vector<std::string> left;
};
RUDIDI_CASE_PRINTS_ITS_NAME(AddressSpace)

std::vector<AddressSpace> address_spaces() {
    const long long limit = SPARSE_INPUT_SIZE * target_platform().address_space_scale;
    return {
        {"refused", limit, 2, "malloc error 12", {"KRX.DAT"}},
        {"granted", 2 * limit, 0, "", {"KRX.DAT", "KRX.DAT01.wav"}},
    };
}

using RefusedBufferEndsWithNoMemory = fixture::Table<FaultTable, AddressSpace>;

TEST_P(RefusedBufferEndsWithNoMemory, Case) {
    const AddressSpace &c = GetParam();
    RUDIDI_SKIP_WHERE(target_platform().no_address_space_limit);
#ifdef RUDIDI_SANITIZED
    GTEST_SKIP() << "a sanitized converter cannot start under an address-space limit: its "
                    "shadow memory alone is larger";
#endif
    { std::ofstream{at("KRX.DAT")}; }
    fs::resize_file(at("KRX.DAT"), static_cast<uintmax_t>(SPARSE_INPUT_SIZE));
    {
        const Bytes first = records(1, {{1, SHORT_TRAIN}});
        std::fstream file(at("KRX.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        file.write(reinterpret_cast<const char *>(first.data()),
                   static_cast<std::streamsize>(first.size()));
    }
    fixture::Faults faults;
    faults.address_space_limit = c.limit;
    const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out.empty() ? "" : console_line(c.out));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", SPARSE_INPUT_SIZE));
    EXPECT_EQ(names(), c.left);
    if (c.status == 0) {
        EXPECT_EQ(read_bytes(at("KRX.DAT01.wav")), fixture::expected_wav(SHORT_RUNS));
    }
}

RUDIDI_CASES(FaultTable, RefusedBufferEndsWithNoMemory, address_spaces());

// Each interruption while output 2's one write is held: the run ends by
// that very signal (a shell shows 128 + its number), with no core file
// where its default dumps one (the harness allows none); output 1 stays,
// and output 2, of which nothing was written, goes.
using EachInterruptionEndsTheRunByItself = fixture::Table<FaultTable, Signal>;

TEST_P(EachInterruptionEndsTheRunByItself, Case) {
    const Signal &c = GetParam();
    RUDIDI_SKIP_WHERE(target_platform().no_posix_signals);
    RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
    if (c.number == SIGSTKFLT) {
        RUDIDI_SKIP_WHERE(target_platform().no_stack_fault_signal);
    }
    if (c.number == SIGRTMAX) {
        RUDIDI_SKIP_WHERE(target_platform().no_last_real_time_signal);
    }
    const Bytes &input = THREE_RECORDS;
    put("KRX.DAT", input);
    fixture::Faults faults = signalled_run();
    faults.interruption.signal = c.number;
    faults.interruption.step = fixture::Interruption::WRITE;
    faults.interruption.output = 2;
    expect_ended_by(run({"KRX.DAT"}, faults), c.number, input, first_of_three());
}

RUDIDI_CASES(FaultTable, EachInterruptionEndsTheRunByItself, interruptions());

// A SIGTERM while output 2 is created, written or closed, and what stands
// at its name. The signal either cuts the call short, as it cuts short a
// create that waits (for a FIFO's reader, a lease, a network share) or a
// close on a network share, or the call runs to its end first, as on a
// local disk. A create cut short made nothing, and leaves what stood at
// the name as it was; one that ran to its end made or emptied the file,
// which goes (an earlier output there is lost with it), or failed (a
// folder), and the run still ends by the signal. A write never finishes
// its file, which goes. A close that ran to its end leaves a complete
// file, which stays; one cut short did not close it, and it goes. A
// symbolic link at the name is the user's and stays: the file it led to
// is left empty, or, where it led nowhere, the file made through it goes.
enum InTheWay {
    NOTHING,
    AN_EARLIER_OUTPUT,
    A_FOLDER,
    A_LINK_TO_AN_EARLIER_OUTPUT,
    A_LINK_TO_NOTHING
};

struct HeldCall {
    const char *name;
    fixture::Interruption::Step step;
    bool runs_to_its_end;
    InTheWay in_the_way;
    // Left beside the input and output 1.
    Tree left;
};
RUDIDI_CASE_PRINTS_ITS_NAME(HeldCall)

// An earlier run's output 2, of another train than this run's.
const Bytes EARLIER_OUTPUT = fixture::expected_wav({{MARK, 7}});

std::vector<HeldCall> held_calls() {
    using Call = fixture::Interruption;
    const Tree dangling = {{"KRX.DAT02.wav -> new-target.wav", {}}};
    return {
        {"the create cut short", Call::CREATE, false, NOTHING, {}},
        {"the create run to its end", Call::CREATE, true, NOTHING, {}},
        {"the create of an earlier output cut short",
         Call::CREATE,
         false,
         AN_EARLIER_OUTPUT,
         {{"KRX.DAT02.wav", EARLIER_OUTPUT}}},
        {"the create of an earlier output run to its end",
         Call::CREATE,
         true,
         AN_EARLIER_OUTPUT,
         {}},
        {"the create at a folder cut short",
         Call::CREATE,
         false,
         A_FOLDER,
         {{"KRX.DAT02.wav/", {}}}},
        {"the create at a folder run to its end",
         Call::CREATE,
         true,
         A_FOLDER,
         {{"KRX.DAT02.wav/", {}}}},
        {"the create through a link that leads nowhere run to its end", Call::CREATE, true,
         A_LINK_TO_NOTHING, dangling},
        {"the write cut short", Call::WRITE, false, NOTHING, {}},
        {"the write run to its end", Call::WRITE, true, NOTHING, {}},
        {"the write through a link to an earlier output cut short",
         Call::WRITE,
         false,
         A_LINK_TO_AN_EARLIER_OUTPUT,
         {{"KRX.DAT02.wav -> other.wav", {}}, {"other.wav", {}}}},
        {"the write through a link that leads nowhere cut short", Call::WRITE, false,
         A_LINK_TO_NOTHING, dangling},
        {"the close cut short", Call::CLOSE, false, NOTHING, {}},
        {"the close run to its end",
         Call::CLOSE,
         true,
         NOTHING,
         {{"KRX.DAT02.wav", fixture::expected_wav(long_runs())}}},
        // Its descriptor is gone: the file is reached through the link.
        {"the close through a link that leads nowhere cut short", Call::CLOSE, false,
         A_LINK_TO_NOTHING, dangling},
    };
}

using InterruptionRemovesOnlyTheOutputInTheMaking = fixture::Table<FaultTable, HeldCall>;

TEST_P(InterruptionRemovesOnlyTheOutputInTheMaking, Case) {
    const HeldCall &c = GetParam();
    RUDIDI_SKIP_WHERE(target_platform().no_posix_signals);
    if (c.runs_to_its_end) {
        RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_run_to_their_end());
    } else {
        RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
        if (c.step == fixture::Interruption::CLOSE) {
            RUDIDI_SKIP_WHERE(target_platform().no_signal_in_a_held_close);
        }
    }
    const Bytes &input = THREE_RECORDS;
    put("KRX.DAT", input);
    if (c.in_the_way == AN_EARLIER_OUTPUT) {
        put("KRX.DAT02.wav", EARLIER_OUTPUT);
    } else if (c.in_the_way == A_FOLDER) {
        fs::create_directory(at("KRX.DAT02.wav"));
    } else if (c.in_the_way == A_LINK_TO_AN_EARLIER_OUTPUT) {
        put("other.wav", EARLIER_OUTPUT);
        fs::create_symlink("other.wav", at("KRX.DAT02.wav"));
    } else if (c.in_the_way == A_LINK_TO_NOTHING) {
        fs::create_symlink("new-target.wav", at("KRX.DAT02.wav"));
    }
    Tree left = first_of_three();
    left.insert(c.left.begin(), c.left.end());
    fixture::Faults faults = signalled_run();
    faults.interruption.signal = SIGTERM;
    faults.interruption.step = c.step;
    faults.interruption.output = 2;
    faults.interruption.runs_to_its_end = c.runs_to_its_end;
    expect_ended_by(run({"KRX.DAT"}, faults), SIGTERM, input, left);
}

RUDIDI_CASES(FaultTable, InterruptionRemovesOnlyTheOutputInTheMaking, held_calls());

// A read lease that this process holds on a file, as a file server holds
// one for its client: another process's open for writing waits until the
// lease is given back or the system breaks it (fs.lease-break-time, 45 s
// unless set). The system tells the holder with SIGIO, which this process
// ignores while it holds the lease.
struct ReadLease {
    int fd = -1;
    struct sigaction kept {};
    bool ignoring = false;
    ~ReadLease() {
        if (fd >= 0) {
            close(fd);
        }
        if (ignoring) {
            sigaction(SIGIO, &kept, nullptr);
        }
    }
};

// Takes a read lease on `path`: an empty string, or the call that failed
// and why.
std::string take_read_lease(const std::string &path, ReadLease *lease) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    lease->ignoring = sigaction(SIGIO, &ignore, &lease->kept) == 0;
    lease->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (lease->fd < 0) {
        return "open: " + std::string(std::strerror(errno));
    }
    if (fcntl(lease->fd, F_SETLEASE, F_RDLCK) != 0) {
        return "fcntl(F_SETLEASE): " + std::string(std::strerror(errno));
    }
    return "";
}

// A create that waits, with no call held: at a FIFO that no reader opens
// (or a symbolic link to one), for ever; at an earlier output on which
// another program holds a read lease, until the system breaks the lease.
// The first signal must end the run at once, by that signal, and leave
// what stands at the name as it was: the FIFO, the link, the earlier
// output byte for byte. A create that waited on to the lease's break would
// have emptied the earlier output, and the run would have discarded it.
// The signal comes once output 1 is whole and the converter waits at
// output 2.
enum Wait { AT_A_FIFO, AT_A_LINK_TO_A_FIFO, AT_A_LEASE };

struct WaitingCreate {
    const char *name;
    Wait wait;
    int signal;
};
RUDIDI_CASE_PRINTS_ITS_NAME(WaitingCreate)

const WaitingCreate WAITING_CREATES[] = {
    {"SIGTERM at a FIFO", AT_A_FIFO, SIGTERM},
    {"SIGINT at a FIFO", AT_A_FIFO, SIGINT},
    {"SIGTERM at a symbolic link to a FIFO", AT_A_LINK_TO_A_FIFO, SIGTERM},
    {"SIGTERM at a read lease on an earlier output", AT_A_LEASE, SIGTERM},
    {"SIGINT at a read lease on an earlier output", AT_A_LEASE, SIGINT},
};

using OneSignalEndsACreateThatWaits = fixture::Table<FaultTable, WaitingCreate>;

TEST_P(OneSignalEndsACreateThatWaits, Case) {
    const WaitingCreate &c = GetParam();
    RUDIDI_SKIP_WHERE(target_platform().no_posix_signals);
    if (c.wait != AT_A_LEASE) {
        RUDIDI_SKIP_WHERE(target_platform().no_fifo_output);
    }
    const Bytes &input = THREE_RECORDS;
    put("KRX.DAT", input);
    Tree left = first_of_three();
    fixture::Faults faults = signalled_run();
    faults.interruption.signal = c.signal;
    ReadLease lease;
    if (c.wait == AT_A_LEASE) {
        put("KRX.DAT02.wav", EARLIER_OUTPUT);
        left["KRX.DAT02.wav"] = EARLIER_OUTPUT;
        const std::string why = take_read_lease(at("KRX.DAT02.wav").string(), &lease);
        if (!why.empty()) {
            GTEST_SKIP() << "no read lease can be held here (" << why << ")";
        }
        // The system breaks the lease once the converter's create waits
        // for it.
        faults.interruption.once = [&] { return fcntl(lease.fd, F_GETLEASE) == F_UNLCK; };
        faults.interruption.after_us = 0;
    } else {
        const bool through_a_link = c.wait == AT_A_LINK_TO_A_FIFO;
        const std::string fifo = at(through_a_link ? "waiting.fifo" : "KRX.DAT02.wav").string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
        if (through_a_link) {
            fs::create_symlink("waiting.fifo", at("KRX.DAT02.wav"));
            left["waiting.fifo|"] = {};
            left["KRX.DAT02.wav -> waiting.fifo"] = {};
        } else {
            left["KRX.DAT02.wav|"] = {};
        }
        const size_t first = left.at("KRX.DAT01.wav").size();
        const std::string first_path = at("KRX.DAT01.wav").string();
        faults.interruption.once = [first, first_path] {
            std::error_code absent;
            return fs::file_size(first_path, absent) == first;
        };
        // The render of output 2 and its create, which then waits.
        faults.interruption.after_us = 200000;
    }
    expect_ended_by(run({"KRX.DAT"}, faults), c.signal, input, left);
}

RUDIDI_CASES(FaultTable, OneSignalEndsACreateThatWaits, WAITING_CREATES);

TEST_F(FaultTable, SignalIgnoredByTheParentStaysIgnored) {
    RUDIDI_SKIP_WHERE(target_platform().no_posix_signals);
    RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
    // As under nohup: a hang-up in mid-run changes nothing.
    const Bytes &input = THREE_RECORDS;
    put("KRX.DAT", input);
    fixture::Faults faults;
    faults.ignored_signals = {SIGHUP};
    faults.interruption.signal = SIGHUP;
    faults.interruption.step = fixture::Interruption::CREATE;
    faults.interruption.output = 2;
    const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input},
                            {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)},
                            {"KRX.DAT02.wav", fixture::expected_wav(long_runs())},
                            {"KRX.DAT03.wav", fixture::expected_wav({{MARK, 1}})}}));
}

// How long the quickest of three runs takes, to aim the signals of the
// next row at the span in which the converter writes; the time is never
// checked.
long long microseconds_of(const std::function<void()> &work) {
    long long quickest = 0;
    for (int i = 0; i < 3; i++) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto took = std::chrono::steady_clock::now() - start;
        const long long us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
        quickest = i == 0 || us < quickest ? us : quickest;
    }
    return quickest;
}

// A signal at a random moment of a run of 100 long records: SIGINT, and the
// other signals of this host where the converter meets them. SIGQUIT as
// well, which dumps core: an emulator may say so on the converter's
// standard error, and only that line is let through. And for each run one
// drawn from every interruption of this system, 200 runs of them.
struct RandomSignal {
    const char *name;
    int signal; // 0: drawn for each run
    int runs;
};
RUDIDI_CASE_PRINTS_ITS_NAME(RandomSignal)

const RandomSignal RANDOM_SIGNALS[] = {{"SIGINT", SIGINT, 100},
                                       {"SIGTERM", SIGTERM, 100},
                                       {"SIGQUIT", SIGQUIT, 100},
                                       {"every interruption", 0, 200}};

using InterruptionsAtRandomMomentsLeaveNoPartialOutput = fixture::Table<FaultTable, RandomSignal>;

TEST_P(InterruptionsAtRandomMomentsLeaveNoPartialOutput, Case) {
    const RandomSignal &c = GetParam();
    if (c.signal != SIGINT) {
        RUDIDI_SKIP_WHERE(target_platform().no_posix_signals);
    }
    const std::vector<Signal> every = interruptions();
    // Every record gives a 65068-byte file, so most signals land while one
    // is being written. Whenever a signal comes, the outputs on disk are
    // records 1 to k, each complete; a run that finished first has all.
    constexpr size_t RECORDS = 100;
    std::map<size_t, std::vector<int32_t>> in_use;
    for (size_t record = 1; record <= RECORDS; record++) {
        in_use[record] = LONG_TRAIN;
    }
    const Bytes input = records(RECORDS, in_use);
    const Bytes output = fixture::expected_wav(long_runs());
    const std::string progress = progress_line("KRX.DAT", static_cast<long long>(input.size()));
    auto remove_outputs = [&] {
        for (size_t record = 1; record <= RECORDS; record++) {
            fs::remove(at(fixture::output_name("KRX.DAT", record)));
        }
    };

    // The span: from the end of a run that converts nothing (start-up and
    // loading) to the end of a whole run, each with the harness's own time.
    put("KRX.DAT", records(RECORDS, {}));
    const long long start = microseconds_of([&] { run({"KRX.DAT"}); });
    put("KRX.DAT", input);
    const long long whole = microseconds_of([&] {
        run({"KRX.DAT"});
        remove_outputs();
    });

    const char *count_setting = std::getenv("RUDIDI_INTERRUPTIONS");
    const int runs = count_setting != nullptr                   ? std::atoi(count_setting)
                     : target_platform().interrupted_status < 0 ? c.runs
                                                                : 20;
    std::mt19937 random(20261218);
    // The span narrows to the quickest run that finished before its
    // signal: the span measured at the start may have met a moment when
    // the machine was busier than it is for the runs.
    long long latest = whole;
    const int interrupted_status = target_platform().interrupted_status;
    const bool wine = target_platform().under_wine;
    // How the runs ended: by the signal once the progress line was
    // out, the converter's own handling at work; by the signal still
    // in the start-up; finished first; or by Wine itself.
    int interrupted = 0;
    int early = 0;
    int finished = 0;
    int by_wine_itself = 0;
    for (int i = 0; i < runs; i++) {
        const int number =
            c.signal != 0
                ? c.signal
                : every[std::uniform_int_distribution<size_t>(0, every.size() - 1)(random)].number;
        fixture::Faults faults = signalled_run();
        faults.interruption.signal = number;
        faults.interruption.after_us = std::uniform_int_distribution<long long>(
            start / 2, std::max(start / 2, latest))(random);
        const auto run_start = std::chrono::steady_clock::now();
        const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
        const long long took = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - run_start)
                                   .count();
        SCOPED_TRACE("signal " + std::to_string(number) + ", run " + std::to_string(i) + " after " +
                     std::to_string(faults.interruption.after_us) + " us");
        const bool by_signal = number == SIGINT && interrupted_status >= 0
                                   ? outcome.status == interrupted_status
                                   : outcome.status == -1 && outcome.signal == number;
        // Wine's own ends, outside the converter's handling: Wine ends
        // a process whose threads do not stop in time with SIGKILL, a
        // SIGINT may end Wine itself (its start-up or its teardown),
        // and the C runtime may then write the standard error stream's
        // buffer out once more. They pass only on the files below,
        // which show that nothing was left partial.
        const bool by_wine =
            wine && outcome.status == -1 && (outcome.signal == SIGKILL || outcome.signal == SIGINT);
        const bool completed = outcome.status == 0;
        EXPECT_TRUE(by_signal || by_wine || completed)
            << "status " << outcome.status << ", signal " << outcome.signal;
        EXPECT_EQ(outcome.out, "");
        const std::string err = wine && outcome.err == progress + progress ? progress : outcome.err;
        EXPECT_EQ(progress.compare(0, err.size(), err), 0) << outcome.err;
        // Only whole outputs, and those of a first stretch of records.
        const std::vector<std::string> left = names();
        std::vector<std::string> expected = {"KRX.DAT"};
        for (size_t n = 1; n < left.size() && n <= RECORDS; n++) {
            expected.push_back(fixture::output_name("KRX.DAT", n));
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(left, expected);
        for (const std::string &name : left) {
            const Bytes bytes = read_bytes(at(name));
            ASSERT_TRUE(bytes == (name == "KRX.DAT" ? input : output))
                << name << " is " << bytes.size() << " bytes and not what it must be";
        }
        // Wine's own start-up, before the converter runs, ends on SIGINT
        // with status 0 and nothing printed.
        const bool before_start = wine && outcome.err.empty() && left.size() == 1;
        if (by_wine || (completed && before_start)) {
            by_wine_itself++;
        } else if (completed) {
            EXPECT_EQ(left.size(), RECORDS + 1) << "status 0 for an unfinished run";
            finished++;
            latest = std::min(latest, took);
        } else if (err == progress) {
            interrupted++;
        } else {
            early++;
        }
        remove_outputs();
    }
    std::cout << c.name << ": " << runs << " runs aimed from " << start / 2 << " us to " << whole
              << " us, narrowed to " << latest << " us, " << interrupted
              << " ended by it after the progress line, " << early << " before it, " << finished
              << " finished first";
    if (by_wine_itself > 0) {
        std::cout << ", " << by_wine_itself << " ended by Wine itself";
    }
    std::cout << "\n";
    // Signals aimed at the span must end some runs once the converter
    // has taken over its signals, or the row shows nothing.
    EXPECT_GT(interrupted, 0);
}

RUDIDI_CASES(FaultTable, InterruptionsAtRandomMomentsLeaveNoPartialOutput, RANDOM_SIGNALS);

} // namespace
