// A fresh folder per test for the converter to run in, and what the tests
// need to look at it afterwards: every file left behind with its bytes, or
// only the names where an input is too large to read back.
#ifndef RUDIDI_TESTS_CONVERTER_FOLDER_H
#define RUDIDI_TESTS_CONVERTER_FOLDER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "converter_process.h"
#include "record_builder.h"
#include "target_platform.h"
#include "wav_expect.h"

namespace fixture {

namespace fs = std::filesystem;

// Files a folder holds once a run is over, by path relative to the folder;
// folders are listed with a trailing slash and no content, a symbolic link
// as "NAME -> TARGET" with none (what it leads to is listed under its own
// name), and anything else that is not a regular file (a FIFO) with a
// trailing "|" and none.
using Tree = std::map<std::string, Bytes>;

inline std::string progress_line(const std::string &path, long long size) {
    return console_line("Input File " + path + " :" + std::to_string(size) + " ");
}

// The first line a shell command prints, without its line ending; empty when
// it prints nothing or cannot be started.
inline std::string first_line_of(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    char line[4096] = {0};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string answer = got ? line : "";
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) {
        answer.pop_back();
    }
    return answer;
}

// The output name of record `number` of `input`: the path, the number with
// at least two digits, ".wav".
inline std::string output_name(const std::string &input, size_t number) {
    const std::string digits = std::to_string(number);
    return input + (digits.size() < 2 ? "0" : "") + digits + ".wav";
}

// "./" repeated before KRX.DAT: a path of 1017 bytes to a short file, which
// leaves room in the 1024-byte output name for "01.wav" and the terminator,
// but not for "100.wav".
inline std::string longest_input_path() {
    std::string path;
    while (path.size() < 1010) {
        path += "./";
    }
    return path + "KRX.DAT";
}

// A record file with a record in use for each entry, by record number.
inline Bytes records(size_t count, const std::map<size_t, std::vector<int32_t>> &in_use) {
    Bytes file = record_file(count);
    for (const auto &[number, durations] : in_use) {
        put_record(file, number, durations);
    }
    return file;
}

// A short train and the runs it gives: a mark, a space, a mark too short
// for a frame that still takes its turn, two spaces after it, and a negative
// duration that writes nothing.
inline const std::vector<int32_t> SHORT_TRAIN = {3480, 696, 347, 1044, -5, 6960};
inline const std::vector<Run> SHORT_RUNS = {{MARK, 10}, {SPACE, 2}, {SPACE, 3}, {SPACE, 20}};

// A full list of 1000-frame runs: rendering stops after 16 of them.
inline const std::vector<int32_t> LONG_TRAIN = std::vector<int32_t>(511, 348000);
inline std::vector<Run> long_runs() {
    std::vector<Run> runs;
    for (int i = 0; i < 16; i++) {
        runs.push_back({i % 2 == 0 ? MARK : SPACE, 1000});
    }
    return runs;
}

// For the converter's environment: the C library fills every block it
// hands out with this byte's complement (0x5a), so that memory that is not
// zero-filled cannot pass for an input buffer that is, however fresh.
inline const std::string HEAP_NOT_ZERO = "MALLOC_PERTURB_=165";

// Fails the test under RUDIDI_REQUIRE_TOOLS, where everything must run, and
// otherwise skips it saying why.
#define RUDIDI_SKIP_OR_FAIL(why)                                                                   \
    do {                                                                                           \
        if (std::getenv("RUDIDI_REQUIRE_TOOLS") != nullptr) {                                      \
            FAIL() << (why);                                                                       \
        }                                                                                          \
        GTEST_SKIP() << (why);                                                                     \
    } while (0)

// Where the tests keep their folders: RUDIDI_TEST_SCRATCH, the build
// tree's scratch folder, which ctest empties before the first test, so
// that what a killed test left is swept; or the temporary folder, where a
// test program is run by hand.
inline fs::path scratch_folder() {
    const char *scratch = std::getenv("RUDIDI_TEST_SCRATCH");
    if (scratch == nullptr || *scratch == 0) {
        return fs::temp_directory_path();
    }
    std::error_code ignored;
    fs::create_directories(scratch, ignored);
    return scratch;
}

// A fresh folder "rudidi-e2e-XXXXXX" under `parent`, or an empty path.
inline std::string fresh_folder(const fs::path &parent) {
    std::string pattern = (parent / "rudidi-e2e-XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

class ConverterFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fresh_folder(scratch_folder());
        ASSERT_FALSE(folder_.empty()) << std::strerror(errno);
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        // The captures and the temporary folder of a run that did not end
        // in the harness's hands.
        fs::remove(folder_ + ".stdout", ignored);
        fs::remove(folder_ + ".stderr", ignored);
        fs::remove_all(folder_ + ".tmp", ignored);
        if (!record_.empty()) {
            fs::remove(record_, ignored);
        }
    }

    // Moves the test's folder to the temporary folder, for a row that runs
    // the converter as another user: the build tree may be root's alone. It
    // is recorded in the scratch folder, so that it is swept too.
    void share_with_other_users() {
        const std::string shared = fresh_folder(fs::temp_directory_path());
        ASSERT_FALSE(shared.empty()) << std::strerror(errno);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        folder_ = shared;
        if (std::getenv("RUDIDI_TEST_SCRATCH") != nullptr) {
            record_ = scratch_folder() / ("shared-" + fs::path(shared).filename().string());
            fs::create_symlink(shared, record_);
        }
    }

    fs::path at(const std::string &name) const {
        return fs::path(folder_) / name;
    }

    void put(const std::string &name, const Bytes &bytes) {
        fs::create_directories(at(name).parent_path());
        ASSERT_TRUE(write_file(at(name).string(), bytes));
    }

    Outcome run(const std::vector<std::string> &args, const Faults &faults = {}) {
        return run_converter(args, folder_, faults);
    }

    Tree tree() const {
        Tree files;
        for (const auto &entry : fs::recursive_directory_iterator(folder_)) {
            const std::string name = entry.path().lexically_relative(folder_).generic_string();
            if (entry.is_symlink()) {
                files[name + " -> " + fs::read_symlink(entry.path()).string()] = {};
            } else if (entry.is_directory()) {
                files[name + "/"] = {};
            } else if (!entry.is_regular_file()) {
                files[name + "|"] = {};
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
            found.push_back(entry.path().lexically_relative(folder_).generic_string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string folder_;
    fs::path record_;
};

} // namespace fixture

#endif
