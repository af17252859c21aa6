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

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "converter_folder.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::long_runs;
using fixture::LONG_TRAIN;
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
    const char *platform = fixture::target_platform().no_process_tools;
#ifdef RUDIDI_STATIC_CONVERTER
    if (*platform == 0) {
        return "memcheck reports the start-up of a statically linked C library as the "
               "converter's own errors, and cannot follow its allocator";
    }
#endif
    return platform;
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
    // Records 1 and 2 in use: output 2 is the one a fault meets.
    const Bytes input = fixture::records(3, {{1, SHORT_TRAIN}, {2, LONG_TRAIN}, {3, {}}});
    const std::string progress = progress_line("KRX.DAT", static_cast<long long>(input.size()));
    const Bytes empty;
    const Tree first = {{"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)}};
    // Record 2's third slot holds 134552 ticks, stored as 98 0d 02 00; cut
    // after 98 0d, the bytes no longer there read as 0: 3480 ticks.
    const Bytes whole = fixture::records(3, {{1, SHORT_TRAIN}, {2, {3480, 696, 134552}}});
    const Bytes cut(whole.begin(),
                    whole.begin() + static_cast<std::ptrdiff_t>(fixture::record_offset(2) + 14));
    const Tree cut_outputs = {
        {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)},
        {"KRX.DAT02.wav", fixture::expected_wav({{MARK, 10}, {SPACE, 2}, {MARK, 10}})}};
    const std::string version =
        "rudidi " RUDIDI_PROJECT_VERSION "\nCopyright (c) " RUDIDI_PROJECT_COPYRIGHT "\n";
    // What lies at the input's path: nothing, a file, a folder, a FIFO
    // with its writer held here (so that the converter's open does not wait
    // for one), or a sparse file of 2 GiB or of 1 GiB.
    enum Kind { NONE, FILE, FOLDER, FIFO, TWO_GIB, ONE_GIB };
    // The fault: a file-size limit of 4096 bytes, an address space of
    // 512 MiB (valgrind starts in it, a 1 GiB buffer does not fit), every
    // read of the input failing, output 2's close failing, or the input cut
    // short between its measurement and its read.
    enum Fault { NO_FAULT, SMALL_FILES, SMALL_ADDRESS_SPACE, FAILING_READ, FAILING_CLOSE, SHRINK };
    const struct {
        const char *name;
        std::vector<std::string> args;
        Kind kind;
        const Bytes &bytes; // of a FILE
        Fault fault;
        const char *in_the_way; // a folder where an output belongs, or nullptr
        const char *out;        // nullptr for the help
        std::string err;
        int status;
        Tree outputs; // what is left beside the input
    } cases[] = {
        {"usage", {}, NONE, input, NO_FAULT, nullptr, "RUDIDI  KRX.DAT\n", "", 1, {}},
        {"--help", {"--help"}, NONE, input, NO_FAULT, nullptr, nullptr, "", 0, {}},
        {"--version", {"--version"}, NONE, input, NO_FAULT, nullptr, version.c_str(), "", 0, {}},
        // Record 1: 35 frames, 10 of them marks; record 2 stops at the size
        // limit after 16 runs; record 3 is an empty list.
        {"--list",
         {"--list", "KRX.DAT"},
         FILE,
         input,
         NO_FAULT,
         nullptr,
         "record  slots  end     data   seconds  sound   output\n"
         "     1      6  zero    1164  0.006063  pulses  KRX.DAT01.wav\n"
         "     2     16  limit  65024  0.338667  pulses  KRX.DAT02.wav\n"
         "     3      0  zero    1024  0.005333  silent  KRX.DAT03.wav\n"
         "3 of 3 records in use\n",
         progress,
         0,
         {}},
        {"missing input",
         {"KRX.DAT"},
         NONE,
         input,
         NO_FAULT,
         nullptr,
         "fopen error 2\n",
         "",
         1,
         {}},
        {"a folder as input",
         {"KRX.DAT"},
         FOLDER,
         input,
         NO_FAULT,
         nullptr,
         "fopen error 21\n",
         "",
         1,
         {}},
        {"a FIFO as input",
         {"KRX.DAT"},
         FIFO,
         input,
         NO_FAULT,
         nullptr,
         "fopen error 29\n",
         "",
         1,
         {}},
        {"an input too large",
         {"KRX.DAT"},
         TWO_GIB,
         input,
         NO_FAULT,
         nullptr,
         "fopen error 75\n",
         "",
         1,
         {}},
        {"an empty input",
         {"KRX.DAT"},
         FILE,
         empty,
         NO_FAULT,
         nullptr,
         "malloc error 22\n",
         progress_line("KRX.DAT", 0),
         2,
         {}},
        {"a buffer refused",
         {"KRX.DAT"},
         ONE_GIB,
         input,
         SMALL_ADDRESS_SPACE,
         nullptr,
         "malloc error 12\n",
         progress_line("KRX.DAT", 1LL << 30),
         2,
         {}},
        {"a read error",
         {"KRX.DAT"},
         FILE,
         input,
         FAILING_READ,
         nullptr,
         "fread error 5\n",
         progress,
         1,
         {}},
        {"an output that cannot be created",
         {"KRX.DAT"},
         FILE,
         input,
         NO_FAULT,
         "KRX.DAT02.wav",
         "fopen error KRX.DAT02.wav 21\n",
         progress,
         1,
         first},
        {"a write error",
         {"KRX.DAT"},
         FILE,
         input,
         SMALL_FILES,
         nullptr,
         "fwrite error KRX.DAT02.wav 27\n",
         progress,
         1,
         first},
        {"a close error",
         {"KRX.DAT"},
         FILE,
         input,
         FAILING_CLOSE,
         nullptr,
         "fwrite error KRX.DAT02.wav 5\n",
         progress,
         1,
         first},
        {"a truncated input",
         {"KRX.DAT"},
         FILE,
         cut,
         NO_FAULT,
         nullptr,
         "",
         progress_line("KRX.DAT", static_cast<long long>(cut.size())),
         0,
         cut_outputs},
        {"an input shrunk before its read",
         {"KRX.DAT"},
         FILE,
         whole,
         SHRINK,
         nullptr,
         "",
         progress_line("KRX.DAT", static_cast<long long>(whole.size())),
         0,
         cut_outputs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool supervised =
            c.fault == FAILING_READ || c.fault == FAILING_CLOSE || c.fault == SHRINK;
        if (supervised && *fixture::no_call_supervision() != 0) {
            std::cout << "case '" << c.name << "' skipped: " << fixture::no_call_supervision()
                      << "\n";
            continue;
        }
        empty_folder();
        const std::string path = at("KRX.DAT").string();
        int writer = -1;
        if (c.kind == FILE) {
            put("KRX.DAT", c.bytes);
        } else if (c.kind == FOLDER) {
            fs::create_directory(path);
        } else if (c.kind == FIFO) {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
            writer = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(writer, 0) << std::strerror(errno);
        } else if (c.kind == TWO_GIB || c.kind == ONE_GIB) {
            { std::ofstream{path}; }
            fs::resize_file(path, c.kind == TWO_GIB ? 2147483648ULL : 1ULL << 30);
        }
        if (c.in_the_way != nullptr) {
            fs::create_directory(at(c.in_the_way));
        }
        fixture::Faults faults;
        faults.file_size_limit = c.fault == SMALL_FILES ? 4096 : 0;
        faults.address_space_limit = c.fault == SMALL_ADDRESS_SPACE ? 512LL << 20 : 0;
        faults.fail_reads_of = c.fault == FAILING_READ ? path : "";
        faults.fail_close_of_output = c.fault == FAILING_CLOSE ? 2 : 0;
        if (c.fault == SHRINK) {
            faults.hold_reads_of = path;
            faults.before_read = [&] { fs::resize_file(path, cut.size()); };
        }
        const std::vector<std::string> names_before = names();
        const fixture::Outcome outcome = memcheck(valgrind, c.args, faults);
        if (writer >= 0) {
            close(writer);
        }
        EXPECT_EQ(outcome.status, c.status) << log();
        if (c.out != nullptr) {
            EXPECT_EQ(outcome.out, c.out);
        } else {
            // Its whole text is the end-to-end tests' to check: here its
            // first line and its last.
            const std::string last = ": man rudidi\n";
            EXPECT_EQ(outcome.out.rfind("Usage: rudidi FILE\n", 0), 0u) << outcome.out;
            EXPECT_TRUE(outcome.out.size() > last.size() &&
                        outcome.out.compare(outcome.out.size() - last.size(), last.size(), last) ==
                            0)
                << outcome.out;
        }
        EXPECT_EQ(outcome.err, c.err);
        if (c.kind == TWO_GIB || c.kind == ONE_GIB) {
            // Too large to read back: the names only.
            EXPECT_EQ(names(), names_before);
            continue;
        }
        Tree left = c.outputs;
        if (c.kind == FILE) {
            left["KRX.DAT"] = c.fault == SHRINK ? cut : c.bytes;
        } else if (c.kind == FOLDER) {
            left["KRX.DAT/"] = {};
        } else if (c.kind == FIFO) {
            left["KRX.DAT|"] = {};
        }
        if (c.in_the_way != nullptr) {
            left[std::string(c.in_the_way) + "/"] = {};
        }
        EXPECT_EQ(tree(), left);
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
