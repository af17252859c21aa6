// The converter as its users meet it: the built executable run on record
// files made here, each case in a fresh folder, with standard output,
// standard error, the exit status, the set of files left behind and every
// byte of every output compared with what the rules say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "converter_process.h"
#include "record_builder.h"
#include "target_platform.h"
#include "wav_expect.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::console_line;
using fixture::MARK;
using fixture::Run;
using fixture::SPACE;
using fixture::target_platform;

// Files a folder holds once a run is over, by path relative to the folder;
// folders are listed with a trailing slash and no content.
using Tree = std::map<std::string, Bytes>;

Bytes read_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string PROGRESS_PREFIX = "Input File ";

std::string progress_line(const std::string &path, long long size) {
    return console_line(PROGRESS_PREFIX + path + " :" + std::to_string(size) + " ");
}

class Converter : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rudidi-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path at(const std::string &name) const {
        return fs::path(folder_) / name;
    }

    void put(const std::string &name, const Bytes &bytes) {
        fs::create_directories(at(name).parent_path());
        ASSERT_TRUE(fixture::write_file(at(name).string(), bytes));
    }

    fixture::Outcome run(const std::vector<std::string> &args, const fixture::Faults &faults = {}) {
        return fixture::run_converter(args, folder_, faults);
    }

    Tree tree() const {
        Tree files;
        for (const auto &entry : fs::recursive_directory_iterator(folder_)) {
            const std::string name = fs::relative(entry.path(), folder_).generic_string();
            if (entry.is_directory()) {
                files[name + "/"] = {};
            } else {
                files[name] = read_bytes(entry.path());
            }
        }
        return files;
    }

    // Names only, for folders that hold inputs too large to read back.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto &entry : fs::recursive_directory_iterator(folder_)) {
            found.push_back(fs::relative(entry.path(), folder_).generic_string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string folder_;
};

// A record file with a record in use for each entry, by record number.
Bytes records(size_t count, const std::map<size_t, std::vector<int32_t>> &in_use) {
    Bytes file = fixture::record_file(count);
    for (const auto &[number, durations] : in_use) {
        fixture::put_record(file, number, durations);
    }
    return file;
}

// Durations of record 1 in the mixed fixture and the runs they give.
const std::vector<int32_t> SHORT_TRAIN = {3480, 696, 347, 1044, -5, 6960};
const std::vector<Run> SHORT_RUNS = {{MARK, 10}, {SPACE, 2}, {SPACE, 3}, {SPACE, 20}};
const std::vector<int32_t> LONG_TRAIN = std::vector<int32_t>(511, 348000);
std::vector<Run> long_runs() {
    std::vector<Run> runs;
    for (int i = 0; i < 16; i++) {
        runs.push_back({i % 2 == 0 ? MARK : SPACE, 1000});
    }
    return runs;
}

TEST_F(Converter, WithoutAnArgumentPrintsUsage) {
    const fixture::Outcome outcome = run({});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("RUDIDI  KRX.DAT"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(tree(), Tree{});
}

TEST_F(Converter, RefusesInputsItCannotOpen) {
    const struct {
        const char *name;
        void (*prepare)(const fs::path &input);
        int error;
    } cases[] = {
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = at("KRX.DAT");
        c.prepare(input);
        const std::vector<std::string> before = names();
        const fixture::Outcome outcome = run({"KRX.DAT"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, console_line("fopen error " + std::to_string(c.error)));
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(names(), before);
        fs::remove_all(input);
    }
}

TEST_F(Converter, EmptyInputIsRefusedItsBuffer) {
    put("KRX.DAT", {});
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out,
              console_line("malloc error " + std::to_string(target_platform().empty_buffer_error)));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", 0));
    EXPECT_EQ(tree().size(), 1u);
}

TEST_F(Converter, InputsWithoutRecordsGiveNoOutputs) {
    for (const size_t size : {size_t{1}, size_t{500}, size_t{1024}}) {
        SCOPED_TRACE(size);
        put("KRX.DAT", Bytes(size, 0xff));
        const fixture::Outcome outcome = run({"KRX.DAT"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(size)));
        EXPECT_EQ(tree().size(), 1u);
    }
}

TEST_F(Converter, OneByteRecordIsAnEmptyTrain) {
    Bytes input(1025, 0);
    input[1024] = 0x80;
    put("KRX.DAT", input);
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", 1025));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input}, {"KRX.DAT01.wav", fixture::expected_wav({})}}));
}

TEST_F(Converter, ConvertsEveryRecordInUseUnderItsNumber) {
    // Record 2 holds a train but is not in use; record 4 is cut short by
    // the end of the file after its first slot.
    Bytes input = records(4, {{1, SHORT_TRAIN}, {3, LONG_TRAIN}, {4, {3480, 3480}}});
    fixture::put_record(input, 2, {3480, 3480}, 0);
    input.resize(fixture::record_offset(4) + 8);
    put("KRX.DAT", input);
    // Only the first argument counts.
    put("OTHER.DAT", records(1, {{1, {}}}));

    const fixture::Outcome outcome = run({"KRX.DAT", "OTHER.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input},
                            {"OTHER.DAT", records(1, {{1, {}}})},
                            {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)},
                            {"KRX.DAT03.wav", fixture::expected_wav(long_runs())},
                            {"KRX.DAT04.wav", fixture::expected_wav({{MARK, 10}})}}));
}

TEST_F(Converter, NumbersPastNinetyNineTakeThreeDigits) {
    const Bytes input = records(100, {{99, {348}}, {100, {696}}});
    put("data/KRX.DAT", input);
    const fixture::Outcome outcome = run({"data/KRX.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, progress_line("data/KRX.DAT", static_cast<long long>(input.size())));
    // The outputs lie beside the input, in its folder.
    EXPECT_EQ(tree(), (Tree{{"data/", {}},
                            {"data/KRX.DAT", input},
                            {"data/KRX.DAT99.wav", fixture::expected_wav({{MARK, 1}})},
                            {"data/KRX.DAT100.wav", fixture::expected_wav({{MARK, 2}})}}));
}

TEST_F(Converter, ConvertsUnderANonAsciiPath) {
    // Cyrillic, Greek and CJK, in UTF-8: no Western ANSI code page of
    // Windows holds them, so there they pass only with UTF-8 as the
    // process's code page.
    const std::string folder = "Запись";
    const std::string path = folder + "/δεδομένα-録音.DAT";
    const Bytes input = records(2, {{2, {696}}});
    put(path, input);
    const fixture::Outcome outcome = run({path});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line(path, static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{folder + "/", {}},
                            {path, input},
                            {path + "02.wav", fixture::expected_wav({{MARK, 2}})}}));
}

TEST_F(Converter, ReplacesOutputsOfAnEarlierRun) {
    const Bytes input = records(1, {{1, {1044}}});
    put("KRX.DAT", input);
    put("KRX.DAT01.wav", Bytes(100000, 0xaa));
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(tree(),
              (Tree{{"KRX.DAT", input}, {"KRX.DAT01.wav", fixture::expected_wav({{MARK, 3}})}}));
}

TEST_F(Converter, StopsAtAnOutputItCannotCreate) {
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

TEST_F(Converter, FailedWriteRemovesTheIncompleteOutput) {
    // Each file may grow to 4096 bytes: record 1's output fits, record 2's
    // long train does not, and record 3 is never reached.
    const Bytes input = records(3, {{1, SHORT_TRAIN}, {2, LONG_TRAIN}, {3, {}}});
    put("KRX.DAT", input);
    fixture::Faults faults;
    faults.file_size_limit = 4096;
    const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fwrite error KRX.DAT02.wav " +
                                        std::to_string(target_platform().file_size_limit_error)));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
    EXPECT_EQ(tree(),
              (Tree{{"KRX.DAT", input}, {"KRX.DAT01.wav", fixture::expected_wav(SHORT_RUNS)}}));
}

TEST_F(Converter, FailedReadConvertsNothing) {
    if (*target_platform().no_read_fault != 0) {
        GTEST_SKIP() << "not on " << target_platform().name << ": "
                     << target_platform().no_read_fault;
    }
    const Bytes input = records(2, {{1, SHORT_TRAIN}});
    put("KRX.DAT", input);
    fixture::Faults faults;
    faults.fail_large_reads = true;
    const fixture::Outcome outcome = run({"KRX.DAT"}, faults);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, console_line("fread error 5"));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
    EXPECT_EQ(tree().size(), 1u);
}

TEST_F(Converter, RefusesOutputNamesThatDoNotFit) {
    // "./" repeated makes a long path to a short file: 1017 bytes leave room
    // for "01.wav" and the terminator in 1024 bytes, but not for "100.wav".
    std::string path;
    while (path.size() < 1010) {
        path += "./";
    }
    path += "KRX.DAT";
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
    EXPECT_EQ(tree().size(), 1u);
}

TEST_F(Converter, LargestInputConvertsItsLastRecord) {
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

// One number that an independent reader reports on a file.
std::string ask_soxi(const std::string &flag, const fs::path &file) {
    const std::string command = "soxi " + flag + " '" + file.string() + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    char line[256] = {0};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string answer = got ? line : "";
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) {
        answer.pop_back();
    }
    return answer;
}

TEST_F(Converter, AnIndependentReaderAgreesOnTheFormat) {
    if (std::system("command -v soxi >/dev/null 2>&1") != 0) {
        if (std::getenv("RUDIDI_REQUIRE_TOOLS") != nullptr) {
            FAIL() << "soxi (from sox) is required but not installed";
        }
        GTEST_SKIP() << "soxi (from sox) is not installed";
    }
    put("KRX.DAT", records(2, {{1, SHORT_TRAIN}, {2, LONG_TRAIN}}));
    ASSERT_EQ(run({"KRX.DAT"}).status, 0);
    const struct {
        const char *name;
        const char *frames;
    } outputs[] = {{"KRX.DAT01.wav", "291"}, {"KRX.DAT02.wav", "16256"}};
    for (const auto &output : outputs) {
        SCOPED_TRACE(output.name);
        EXPECT_EQ(ask_soxi("-t", at(output.name)), "wav");
        EXPECT_EQ(ask_soxi("-c", at(output.name)), "2");
        EXPECT_EQ(ask_soxi("-r", at(output.name)), "48000");
        EXPECT_EQ(ask_soxi("-b", at(output.name)), "16");
        EXPECT_EQ(ask_soxi("-e", at(output.name)), "Signed Integer PCM");
        EXPECT_EQ(ask_soxi("-s", at(output.name)), output.frames);
    }
}

} // namespace
