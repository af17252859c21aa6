// What only strace can see of a run. The input buffer comes from the page
// allocator, which memcheck's leak check does not follow (the memcheck
// variant of the end-to-end tests runs every converter row under it), so
// its release is watched here: the mapping of exactly the file size is
// unmapped again on every path that releases it. And a finished output
// costs a look at its name (is it a link?), its create, its one write and
// its close, and no other call.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "converter_folder.h"
#include "table_case.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::read_bytes;
using fixture::SHORT_TRAIN;

// A folder whose run leaves strace's log beside it, so that the log never
// shows among the outputs; it goes with the folder.
class LoggedFolder : public fixture::ConverterFolder {
  protected:
    void TearDown() override {
        std::remove(log_path().c_str());
        ConverterFolder::TearDown();
    }

    std::string log_path() const {
        return folder_ + ".log";
    }
};

// The input buffer's mapping and its release, from strace's log of the
// run: the address of the mapping of `size` bytes, and whether that very
// mapping was unmapped with the same size.
struct BufferTrace {
    bool mapped = false;
    bool released = false;
};

// The address that strace's line of the buffer's mapping gives, or an
// empty string for any other line. 32-bit hosts map with mmap2, whose
// offset counts pages.
std::string mapped_address(const std::string &line, const std::string &length) {
    const std::string call =
        "(NULL, " + length + ", PROT_READ|PROT_WRITE, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = 0x";
    for (const char *name : {"mmap", "mmap2"}) {
        const std::string head = name + call;
        if (line.compare(0, head.size(), head) == 0) {
            const std::string address = line.substr(head.size() - 2);
            return address.substr(0, address.find(' '));
        }
    }
    return "";
}

// Whether the line unmaps `length` bytes at `address` with success. strace
// pads the result to a column: "munmap(0x7f..., 7173)      = 0".
bool unmaps(const std::string &line, const std::string &address, const std::string &length) {
    const std::string head = "munmap(" + address + ", " + length + ")";
    if (line.compare(0, head.size(), head) != 0) {
        return false;
    }
    const size_t result = line.find_first_not_of(' ', head.size());
    return result != std::string::npos && result > head.size() && line.substr(result) == "= 0";
}

BufferTrace trace_buffer(const std::string &log, long long size) {
    const std::string length = std::to_string(size);
    BufferTrace trace;
    std::string address;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!trace.mapped) {
            address = mapped_address(line, length);
            trace.mapped = !address.empty();
        } else if (unmaps(line, address, length)) {
            trace.released = true;
        }
    }
    return trace;
}

// An odd size, so that no other mapping of the run is mistaken for it.
Bytes odd_input() {
    Bytes input = fixture::records(3, {{1, SHORT_TRAIN}, {3, {348}}});
    input.resize(input.size() + 5);
    return input;
}

struct BufferPath {
    const char *name;
    const char *in_the_way; // a folder where an output belongs
    bool fail_reads;
    int status;
    const char *out;
};
RUDIDI_CASE_PRINTS_ITS_NAME(BufferPath)

const BufferPath BUFFER_PATHS[] = {
    {"all converted", nullptr, false, 0, ""},
    {"output cannot be created", "KRX.DAT03.wav", false, 1, "fopen error KRX.DAT03.wav 21\n"},
    {"input cannot be read", nullptr, true, 1, "fread error 5\n"},
};

using InputBufferIsReleasedOnEveryPathThatReleasesIt = fixture::Table<LoggedFolder, BufferPath>;

TEST_P(InputBufferIsReleasedOnEveryPathThatReleasesIt, Case) {
    const BufferPath &c = GetParam();
    RUDIDI_SKIP_WHERE(fixture::target_platform().no_process_tools);
#ifdef RUDIDI_SANITIZED
    GTEST_SKIP() << "a sanitized converter's leak check cannot run under strace's ptrace, and "
                    "ends the run with its own error; its own checks watch its memory instead";
#endif
    if (c.fail_reads) {
        RUDIDI_SKIP_WHERE(fixture::why_calls_cannot_be_held());
    }
    const std::string strace = fixture::first_line_of("command -v strace 2>/dev/null");
    if (strace.empty()) {
        RUDIDI_SKIP_OR_FAIL("not installed: strace: apt-get install strace");
    }
    const Bytes input = odd_input();
    put("KRX.DAT", input);
    if (c.in_the_way != nullptr) {
        fs::create_directory(at(c.in_the_way));
    }
    fixture::Faults faults;
    if (c.fail_reads) {
        faults.fail_reads_of = at("KRX.DAT").string();
    }
    const fixture::Outcome outcome =
        fixture::run_command({strace, "-e", "trace=/^(mmap|mmap2|munmap)$", "-o", log_path(),
                              RUDIDI_BUILT_EXECUTABLE, "KRX.DAT"},
                             folder_, faults);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    const Bytes log = read_bytes(log_path());
    const BufferTrace trace =
        trace_buffer({log.begin(), log.end()}, static_cast<long long>(input.size()));
    EXPECT_TRUE(trace.mapped);
    EXPECT_TRUE(trace.released);
}

RUDIDI_CASES(Buffer, InputBufferIsReleasedOnEveryPathThatReleasesIt, BUFFER_PATHS);

// The result strace gives a line: what follows its last "= ", the column
// padding before it aside.
std::string result_of(const std::string &line) {
    const size_t at = line.rfind("= ");
    return at == std::string::npos ? line : line.substr(at + 2);
}

// The calls strace logged from the first call on a WAV's name to the close
// of `last`: "look NAME" for any call on a WAV's name but its create (the
// C library's lstat goes by another call on another system), "create NAME"
// for its create, then "write REQUESTED = WRITTEN" and "close = RESULT" for
// those calls on the descriptor it gave, and any other call as strace
// wrote it.
std::vector<std::string> output_calls(const std::string &log, const std::string &last) {
    std::vector<std::string> calls;
    std::string name;
    std::string fd;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t quote = line.find('"');
        const size_t end = quote == std::string::npos ? quote : line.find('"', quote + 1);
        const std::string quoted =
            end == std::string::npos ? "" : line.substr(quote + 1, end - quote - 1);
        const bool on_a_wav =
            quoted.size() > 4 && quoted.compare(quoted.size() - 4, 4, ".wav") == 0;
        if (on_a_wav && line.rfind("openat(", 0) == 0) {
            name = quoted;
            fd = result_of(line);
            calls.push_back("create " + name);
        } else if (on_a_wav) {
            name = quoted;
            fd.clear();
            calls.push_back("look " + name);
        } else if (name.empty()) {
            continue;
        } else if (line.rfind("write(" + fd + ", ", 0) == 0) {
            std::string call = line.substr(0, line.rfind("= "));
            call.erase(call.find_last_not_of(' ') + 1);
            const std::string requested =
                call.substr(call.rfind(", ") + 2, call.size() - call.rfind(", ") - 3);
            calls.push_back("write " + requested + " = " + result_of(line));
        } else if (line.rfind("close(" + fd + ")", 0) == 0) {
            calls.push_back("close = " + result_of(line));
            if (name == last) {
                break;
            }
        } else {
            calls.push_back(line);
        }
    }
    return calls;
}

class OutputCalls : public LoggedFolder {};

TEST_F(OutputCalls, EachFinishedOutputIsALookItsCreateOneWriteAndItsClose) {
    RUDIDI_SKIP_WHERE(fixture::target_platform().no_process_tools);
#ifdef RUDIDI_SANITIZED
    GTEST_SKIP() << "a sanitized converter's leak check cannot run under strace's ptrace, and "
                    "ends the run with its own error";
#endif
    const std::string strace = fixture::first_line_of("command -v strace 2>/dev/null");
    if (strace.empty()) {
        RUDIDI_SKIP_OR_FAIL("not installed: strace: apt-get install strace");
    }
    // Record 1 a mark of one frame and a space of two, record 2 not in use,
    // record 3 an empty list: files of 44 + 1024 + 12 and 44 + 1024 bytes.
    put("KRX.DAT", fixture::records(3, {{1, {348, 696}}, {3, {}}}));
    const fixture::Outcome outcome = fixture::run_command(
        {strace, "-o", log_path(), RUDIDI_BUILT_EXECUTABLE, "KRX.DAT"}, folder_);
    EXPECT_EQ(outcome.status, 0);
    const Bytes log = read_bytes(log_path());
    EXPECT_EQ(output_calls({log.begin(), log.end()}, "KRX.DAT03.wav"),
              (std::vector<std::string>{"look KRX.DAT01.wav", "create KRX.DAT01.wav",
                                        "write 1080 = 1080", "close = 0", "look KRX.DAT03.wav",
                                        "create KRX.DAT03.wav", "write 1068 = 1068", "close = 0"}));
}

} // namespace
