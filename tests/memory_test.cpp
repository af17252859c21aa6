// The converter's memory, watched from outside. Under valgrind's memcheck,
// on the bundled example and on each way a run can fail: no read or write
// outside what it owns, no use of an undefined byte, and no block left
// unreleased at exit. memcheck's own error status is set apart from the
// converter's 1 and 2, so a memory error can never pass for an expected
// failure; the outputs are still compared byte for byte, since a run under
// the tool must be the same run.
//
// The input buffer comes from the page allocator, which memcheck's leak
// check does not follow, so its release is watched under strace instead:
// the mapping of exactly the file size is unmapped again on every path
// that releases it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "converter_folder.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::long_runs;
using fixture::MARK;
using fixture::progress_line;
using fixture::read_bytes;
using fixture::SHORT_RUNS;
using fixture::SHORT_TRAIN;
using fixture::SPACE;
using fixture::Tree;

constexpr int MEMCHECK_ERROR = 99;

// Why memcheck cannot judge this build's converter; empty where it can.
const char *no_memcheck() {
#ifdef RUDIDI_STATIC_CONVERTER
    return "memcheck reports the start-up of a statically linked C library as the "
           "converter's own errors, and cannot follow its allocator";
#else
    return fixture::target_platform().no_process_tools;
#endif
}

// The absolute path of a tool, or an empty string.
std::string find_tool(const std::string &name) {
    return fixture::first_line_of("command -v " + name + " 2>/dev/null");
}

// A folder whose run leaves a tool's log beside it, so that the log never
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

class UnderMemcheck : public LoggedFolder {
  protected:
    fixture::Outcome memcheck(const std::string &valgrind, const std::vector<std::string> &args,
                              const fixture::Faults &faults = {}) {
        std::vector<std::string> command = {valgrind, "--tool=memcheck",
                                            "--error-exitcode=" + std::to_string(MEMCHECK_ERROR),
                                            "--leak-check=full", "--show-leak-kinds=all",
                                            "--errors-for-leak-kinds=all", "--track-fds=no",
                                            // No debugger pipes, which a
                                            // killed valgrind would leave.
                                            "--vgdb=no", "--log-file=" + log_path()};
        command.emplace_back(RUDIDI_BUILT_EXECUTABLE);
        command.insert(command.end(), args.begin(), args.end());
        return fixture::run_command(command, folder_, faults);
    }

    std::string log() const {
        const Bytes bytes = read_bytes(log_path());
        return {bytes.begin(), bytes.end()};
    }
};

TEST_F(UnderMemcheck, ConvertsTheExample) {
    RUDIDI_SKIP_WHERE(no_memcheck());
    const std::string valgrind = find_tool("valgrind");
    if (valgrind.empty()) {
        RUDIDI_SKIP_OR_FAIL("valgrind is not installed");
    }
    const Bytes example = read_bytes(RUDIDI_EXAMPLE_FILE);
    ASSERT_EQ(example.size(), 11264u);
    put("KRX.DAT", example);
    const fixture::Outcome outcome = memcheck(valgrind, {"KRX.DAT"});
    ASSERT_EQ(outcome.status, 0) << log();
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", 11264));
    // The example's records, by the rules: 1 a narrowing burst, 2 not in
    // use, 3 a mark too short for a frame and a negative one between two
    // spaces up to a slot that ends the list, 4 a full list cut off after
    // 16 runs, 5 an empty list.
    const std::vector<fixture::Run> burst = {{MARK, 40}, {SPACE, 40}, {MARK, 30}, {SPACE, 30},
                                             {MARK, 20}, {SPACE, 20}, {MARK, 10}, {SPACE, 10},
                                             {MARK, 5},  {SPACE, 5},  {MARK, 5}};
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", example},
                            {"KRX.DAT01.wav", fixture::expected_wav(burst)},
                            {"KRX.DAT03.wav", fixture::expected_wav({{SPACE, 20}, {SPACE, 10}})},
                            {"KRX.DAT04.wav", fixture::expected_wav(long_runs())},
                            {"KRX.DAT05.wav", fixture::expected_wav({})}}));
}

TEST_F(UnderMemcheck, FailsCleanlyOnEveryExitPath) {
    RUDIDI_SKIP_WHERE(no_memcheck());
    const std::string valgrind = find_tool("valgrind");
    if (valgrind.empty()) {
        RUDIDI_SKIP_OR_FAIL("valgrind is not installed");
    }
    const Bytes input = fixture::records(3, {{1, SHORT_TRAIN}, {2, fixture::LONG_TRAIN}, {3, {}}});
    fixture::Faults small_files;
    small_files.file_size_limit = 4096;
    const Bytes empty;
    const struct {
        const char *name;
        std::vector<std::string> args;
        const Bytes *input;     // nullptr for none
        const char *in_the_way; // a folder where an output belongs
        fixture::Faults faults;
        const char *out;
        int status;
        bool first_output_left;
    } cases[] = {
        {"usage", {}, nullptr, nullptr, {}, "RUDIDI  KRX.DAT\n", 1, false},
        {"missing input", {"KRX.DAT"}, nullptr, nullptr, {}, "fopen error 2\n", 1, false},
        {"empty input", {"KRX.DAT"}, &empty, nullptr, {}, "malloc error 22\n", 2, false},
        {"output cannot be created",
         {"KRX.DAT"},
         &input,
         "KRX.DAT02.wav",
         {},
         "fopen error KRX.DAT02.wav 21\n",
         1,
         true},
        {"output cannot be written",
         {"KRX.DAT"},
         &input,
         nullptr,
         small_files,
         "fwrite error KRX.DAT02.wav 27\n",
         1,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        empty_folder();
        if (c.input != nullptr) {
            put("KRX.DAT", *c.input);
        }
        if (c.in_the_way != nullptr) {
            fs::create_directory(at(c.in_the_way));
        }
        const fixture::Outcome outcome = memcheck(valgrind, c.args, c.faults);
        EXPECT_EQ(outcome.status, c.status) << log();
        EXPECT_EQ(outcome.out, c.out);
        if (c.first_output_left) {
            EXPECT_EQ(read_bytes(at("KRX.DAT01.wav")), fixture::expected_wav(SHORT_RUNS));
        }
    }
}

// The input buffer's mapping and its release, from strace's log of the
// run: the address of the mapping of `size` bytes, and whether that very
// mapping was unmapped with the same size.
struct BufferTrace {
    bool mapped = false;
    bool released = false;
};

// strace pads the result to a column: "munmap(0x7f..., 7173)      = 0".
// 32-bit hosts map with mmap2, whose offset counts pages.
std::regex unmap_of(const std::string &address, const std::string &length) {
    return std::regex("^munmap\\(" + address + ", " + length + "\\) += 0$");
}

BufferTrace trace_buffer(const std::string &log, long long size) {
    const std::string length = std::to_string(size);
    const std::regex map("mmap2?\\(NULL, " + length +
                         ", PROT_READ\\|PROT_WRITE, MAP_PRIVATE\\|MAP_ANONYMOUS, -1, 0\\) = "
                         "(0x[0-9a-f]+)");
    BufferTrace trace;
    std::string address;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (!trace.mapped && std::regex_search(line, found, map)) {
            trace.mapped = true;
            address = found[1];
        } else if (trace.mapped && std::regex_search(line, unmap_of(address, length))) {
            trace.released = true;
        }
    }
    return trace;
}

class InputBuffer : public LoggedFolder {};

TEST_F(InputBuffer, IsReleasedOnEveryPathThatReleasesIt) {
    RUDIDI_SKIP_WHERE(fixture::target_platform().no_process_tools);
    const std::string strace = find_tool("strace");
    if (strace.empty()) {
        RUDIDI_SKIP_OR_FAIL("strace is not installed");
    }
    // An odd size, so that no other mapping of the run is mistaken for it.
    Bytes input = fixture::records(3, {{1, SHORT_TRAIN}, {3, {348}}});
    input.resize(input.size() + 5);
    const long long size = static_cast<long long>(input.size());
    const struct {
        const char *name;
        const char *in_the_way; // a folder where an output belongs
        bool fail_reads;
        int status;
        const char *out;
    } cases[] = {
        {"all converted", nullptr, false, 0, ""},
        {"output cannot be created", "KRX.DAT03.wav", false, 1, "fopen error KRX.DAT03.wav 21\n"},
        {"input cannot be read", nullptr, true, 1, "fread error 5\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        empty_folder();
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
        const BufferTrace trace = trace_buffer({log.begin(), log.end()}, size);
        EXPECT_TRUE(trace.mapped);
        EXPECT_TRUE(trace.released);
    }
}

} // namespace
