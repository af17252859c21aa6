// What every test program does before its first test: it ends with
// whatever started it, so that a ctest killed outright, or a terminal
// closed, leaves no test program running on as an orphan. Where it is
// built with RUDIDI_TEST_SECONDS (the unit tests, which start no process
// and so have no run deadline), a test that takes longer than that many
// seconds names itself on standard error and ends the program, before
// ctest's own timeout steps in.
//
// Windows builds run under Wine, started by ctest directly: there ctest's
// timeout alone bounds them.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

#ifdef RUDIDI_TEST_SECONDS
#define RUDIDI_STRINGIFY_(x) #x
#define RUDIDI_STRINGIFY(x) RUDIDI_STRINGIFY_(x)

// "Suite.Name" of the test that is running, for the handler to print.
char running[512];

void say(const char *text) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

extern "C" void on_overrun(int /*number*/) {
    say("\n[  HUNG    ] ");
    say(running);
    say(" did not finish within " RUDIDI_STRINGIFY(RUDIDI_TEST_SECONDS) " s\n");
    _exit(1);
}

class Watchdog : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &info) override {
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        std::strncpy(running, name.c_str(), sizeof running - 1);
        alarm(RUDIDI_TEST_SECONDS);
    }

    void OnTestEnd(const ::testing::TestInfo & /*info*/) override {
        alarm(0);
    }
};
#endif

bool prepare_test_process() {
    // SIGKILL, which nothing can hold up: each run this process started
    // has a helper that dies with it, and the run with the helper.
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
#ifdef RUDIDI_TEST_SECONDS
    signal(SIGALRM, on_overrun);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
#endif
    return true;
}

const bool PREPARED = prepare_test_process();

} // namespace

#endif
