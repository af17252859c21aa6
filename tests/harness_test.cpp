// The harness that runs the converter, tried on commands of this host's
// own whose behaviour is known: every run starts from the same state, ends
// every process it started, and fails the test that left one running or
// that hung, whatever the process that ran the test does.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "converter_folder.h"
#include "table_case.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whether process `id` still runs: its stat line names a state other than
// a zombie's.
bool still_runs(pid_t id) {
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
        return false;
    }
    const char state = line[line.rfind(')') + 2];
    return state != 'Z' && state != 'X';
}

// Whether process `id` has ended within `seconds`.
bool ends_within(pid_t id, int seconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (still_runs(id)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The process ids a shell command printed, one a line.
std::vector<pid_t> ids_in(const std::string &out) {
    std::vector<pid_t> ids;
    std::istringstream lines(out);
    for (long id = 0; lines >> id;) {
        ids.push_back(static_cast<pid_t>(id));
    }
    return ids;
}

// The fields of /proc/self/status and /proc/self/limits that a run's
// process starts with, by name.
std::map<std::string, std::string> process_state(const std::string &out) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (line.rfind("Max ", 0) == 0) {
            // The name takes 26 columns, then the soft and the hard limit.
            std::istringstream words(line.substr(26));
            std::string soft;
            std::string hard;
            words >> soft >> hard;
            fields[line.substr(0, line.find("  "))] = soft + " " + hard;
        } else if (colon != std::string::npos) {
            const size_t value = line.find_first_not_of(" \t", colon + 1);
            fields[line.substr(0, colon)] = value != std::string::npos ? line.substr(value) : "";
        }
    }
    return fields;
}

// A subshell that writes its own id to the file `id`, as this host numbers
// it (the first field of /proc/self/stat, which the shell itself reads:
// within the run's PID namespace $! numbers it differently), and then
// runs `then`. SAID waits until it has, and prints the id.
std::string saying_its_id(const std::string &then) {
    return "(read id rest </proc/self/stat; echo $id >id; " + then + ")";
}
const std::string SAID = "\nuntil [ -s id ]; do :; done; cat id";

class Harness : public fixture::ConverterFolder {};

// The first folder above `path` that a user other than its owner may not
// enter, or an empty string where every one may be entered.
std::string closed_to_others(const std::filesystem::path &path) {
    for (std::filesystem::path folder = path.parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        const auto perms = std::filesystem::status(folder).permissions();
        if ((perms & std::filesystem::perms::others_exec) == std::filesystem::perms::none) {
            return folder.string();
        }
        if (folder == folder.root_path()) {
            break;
        }
    }
    return "";
}

// The test process ignores and blocks signals of its own; no run may
// inherit them. A row's own ignored signals and file-size limit hold.
struct StartState {
    const char *name;
    bool own_faults;
    const char *ignored;
    const char *file_size;
};
RUDIDI_CASE_PRINTS_ITS_NAME(StartState)

const StartState START_STATES[] = {
    {"the harness's own", false, "0000000000000000", "67108864 67108864"},
    // SIGHUP is 1 and SIGPIPE 13: bits 0 and 12.
    {"a row's own", true, "0000000000001001", "4096 4096"},
};

using StartsEveryRunFromTheSameState = fixture::Table<Harness, StartState>;

TEST_P(StartsEveryRunFromTheSameState, Case) {
    const StartState &c = GetParam();
    const auto ignored_before = signal(SIGUSR1, SIG_IGN);
    const auto term_before = signal(SIGTERM, SIG_IGN);
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigprocmask(SIG_BLOCK, &blocked, &before);
    fixture::Faults faults;
    if (c.own_faults) {
        faults.ignored_signals = {SIGHUP, SIGPIPE};
        faults.file_size_limit = 4096;
    }
    const fixture::Outcome outcome = fixture::run_command(
        {"/bin/cat", "/proc/self/status", "/proc/self/limits"}, folder_, faults);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    signal(SIGTERM, term_before);
    signal(SIGUSR1, ignored_before);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::map<std::string, std::string> state = process_state(outcome.out);
    EXPECT_EQ(state["SigIgn"], c.ignored);
    EXPECT_EQ(state["SigBlk"], "0000000000000000");
    EXPECT_EQ(state["Max file size"], c.file_size);
    EXPECT_EQ(state["Max core file size"], "0 0");
    // Without root it runs in a user namespace of its own, as the same
    // user, and holds no capability there.
    if (geteuid() != 0) {
        EXPECT_EQ(state["CapEff"], "0000000000000000");
    }
    // Its parent is the run's init, not the test process.
    EXPECT_NE(state["PPid"], std::to_string(getpid()));
}

RUDIDI_CASES(Harness, StartsEveryRunFromTheSameState, START_STATES);

// A child in the run's process group, one in a session of its own, and an
// orphan whose parent ended first: each printed its id, each is ended, and
// the test that left it fails saying so.
struct Leftover {
    const char *name;
    std::string script;
    bool supervised;
    const char *message;
};
RUDIDI_CASE_PRINTS_ITS_NAME(Leftover)

const std::string SLEEPER = saying_its_id("exec sleep 600");

const Leftover LEFTOVERS[] = {
    {"a child", SLEEPER + " &" + SAID, false, "left a process running"},
    {"a session of its own",
     "setsid sh -c 'read id rest </proc/self/stat; echo $id >id; exec sleep 600' &" + SAID, false,
     "left a process running"},
    {"an orphan", "sh -c '" + SLEEPER + " &'" + SAID, false, "left a process running"},
    // Supervised, though no call of sh's is ever failed. Its orphan is a
    // subshell that makes no system call: once the converter has ended the
    // supervisor stops answering, so a close of the loader's in a freshly
    // started sleep fails with ENOSYS, the sleep dies within the grace, and
    // the run would seem to have left nothing running. It writes its id
    // while the converter still runs.
    {"an orphan of a supervised run",
     "sh -c '" + saying_its_id("while :; do :; done") + " &'" + SAID, true,
     "shares the converter's system call filter"},
};

using EndsWhatARunLeavesRunning = fixture::Table<Harness, Leftover>;

TEST_P(EndsWhatARunLeavesRunning, Case) {
    const Leftover &c = GetParam();
    RUDIDI_SKIP_WHERE(fixture::no_pid_namespace());
    fixture::Faults faults;
    if (c.supervised) {
        RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
        faults.fail_close_of_output = 1000;
    }
    fixture::Outcome outcome;
    EXPECT_NONFATAL_FAILURE(
        outcome = fixture::run_command({"/bin/sh", "-c", c.script}, folder_, faults), c.message);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(outcome.timed_out);
    const std::vector<pid_t> ids = ids_in(outcome.out);
    ASSERT_EQ(ids.size(), 1u) << outcome.out;
    EXPECT_FALSE(still_runs(ids[0]));
}

RUDIDI_CASES(Harness, EndsWhatARunLeavesRunning, LEFTOVERS);

// Every run has a temporary folder of its own as TMPDIR: empty, writable
// by the run's user, outside the folder whose files the rows compare, and
// gone once the run is over; valgrind keeps its files there, which the
// runs of parallel tests would otherwise clash on (each run being pid 2 in
// its own namespace). A tool's debugger pipe left there fails the test.
struct TemporaryFolder {
    const char *name;
    bool other_user;
    const char *leaves;
};
RUDIDI_CASE_PRINTS_ITS_NAME(TemporaryFolder)

const TemporaryFolder TEMPORARY_FOLDERS[] = {
    {"the test's user", false, nullptr},
    {"another user", true, nullptr},
    {"a debugger pipe left behind", false, "vgdb-pipe-from-vgdb-to-2-by-root-on-host"},
};

using GivesEveryRunATemporaryFolderOfItsOwn = fixture::Table<Harness, TemporaryFolder>;

TEST_P(GivesEveryRunATemporaryFolderOfItsOwn, Case) {
    const TemporaryFolder &c = GetParam();
    fixture::Faults faults;
    if (c.other_user) {
        if (geteuid() != 0) {
            RUDIDI_SKIP_OR_FAIL("it runs a command as another user, which needs root");
        }
        share_with_other_users();
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::others_exec);
        const std::string closed = closed_to_others(folder_);
        if (!closed.empty()) {
            // The Windows variant's temporary folder lies in the build tree,
            // which may lie in a folder of root's alone.
            GTEST_SKIP() << "another user cannot enter " << closed
                         << ", which holds the temporary folder";
        }
        faults.user = 65534;
    }
    const char *outer = std::getenv("TMPDIR");
    const std::string script =
        std::string("case \"$TMPDIR\" in '' | /tmp | '") + (outer != nullptr ? outer : "/tmp") +
        "') exit 3;; esac\n"
        "[ -d \"$TMPDIR\" ] && [ -w \"$TMPDIR\" ] && [ -z \"$(ls -A \"$TMPDIR\")\" ] || exit 4\n"
        "printf %s \"$TMPDIR\"" +
        (c.leaves != nullptr ? std::string("; : >\"$TMPDIR/") + c.leaves + "\"" : "");
    fixture::Outcome outcome;
    if (c.leaves != nullptr) {
        EXPECT_NONFATAL_FAILURE(
            outcome = fixture::run_command({"/bin/sh", "-c", script}, folder_, faults),
            std::string("left ") + c.leaves + " in its temporary folder");
    } else {
        outcome = fixture::run_command({"/bin/sh", "-c", script}, folder_, faults);
    }
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_FALSE(std::filesystem::exists(outcome.out)) << outcome.out;
    EXPECT_TRUE(tree().empty());
}

RUDIDI_CASES(Harness, GivesEveryRunATemporaryFolderOfItsOwn, TEMPORARY_FOLDERS);

TEST_F(Harness, AHungRunCostsOneDeadline) {
    // The run past its deadline is killed with its whole namespace; every
    // later run of the same test fails at once.
    RUDIDI_SKIP_WHERE(fixture::no_pid_namespace());
    const char *before = std::getenv("RUDIDI_RUN_DEADLINE");
    const std::string kept = before != nullptr ? before : "";
    setenv("RUDIDI_RUN_DEADLINE", "1", 1);
    fixture::Outcome hung;
    EXPECT_NONFATAL_FAILURE(
        hung = fixture::run_command(
            {"/bin/sh", "-c", saying_its_id("exec sleep 600") + " &" + SAID + "; wait"}, folder_),
        "did not finish within 1 s");
    fixture::Outcome next;
    EXPECT_NONFATAL_FAILURE(next = fixture::run_command({"/bin/true"}, folder_),
                            "not run: an earlier run of this test did not finish");
    if (before != nullptr) {
        setenv("RUDIDI_RUN_DEADLINE", kept.c_str(), 1);
    } else {
        unsetenv("RUDIDI_RUN_DEADLINE");
    }
    EXPECT_TRUE(hung.timed_out);
    EXPECT_TRUE(next.timed_out);
    const std::vector<pid_t> ids = ids_in(hung.out);
    ASSERT_EQ(ids.size(), 1u) << hung.out;
    EXPECT_FALSE(still_runs(ids[0]));
}

TEST_F(Harness, AKilledTestLeavesNoProcess) {
    // A copy of this test process starts a run that would take ten
    // minutes and is killed outright once the run's process has said its
    // id: the run's helper and init die with it, and the kernel ends that
    // process with their namespace within seconds.
    RUDIDI_SKIP_WHERE(fixture::no_pid_namespace());
    const std::string ids_file = at("ids").string();
    const pid_t test = fork();
    if (test == 0) {
        fixture::run_command(
            {"/bin/sh", "-c",
             "(read id rest </proc/self/stat; echo $id >ids.new; mv ids.new ids; exec sleep 600) "
             "& wait"},
            folder_);
        _exit(0);
    }
    ASSERT_GT(test, 0);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(ids_file) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    std::ifstream file(ids_file);
    long id = 0;
    ASSERT_TRUE(file >> id) << "the run did not start within 60 s";
    EXPECT_TRUE(ends_within(static_cast<pid_t>(id), 10));
}

} // namespace
