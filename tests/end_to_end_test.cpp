// The converter as its users meet it: the built executable run on record
// files made here, each case in a fresh folder, with standard output,
// standard error, the exit status, the set of files left behind and every
// byte of every output compared with what the rules say. Runs under faults
// are in the fault table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter_folder.h"

namespace {

using fixture::Bytes;
using fixture::long_runs;
using fixture::LONG_TRAIN;
using fixture::MARK;
using fixture::progress_line;
using fixture::records;
using fixture::Run;
using fixture::SHORT_RUNS;
using fixture::SHORT_TRAIN;
using fixture::SPACE;
using fixture::Tree;
namespace fs = std::filesystem;

class Converter : public fixture::ConverterFolder {};

TEST_F(Converter, WithoutAnArgumentPrintsUsage) {
    const fixture::Outcome outcome = run({});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, fixture::console_line("RUDIDI  KRX.DAT"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(tree(), Tree{});
}

// The help as the command line rules give it: the synopsis, what the
// program does, where the outputs go, that only the first argument counts
// with the loop for many files, and where the manual is. The closing lines
// are the converter's system's own.
std::string expected_help() {
    const bool windows = std::string(fixture::target_platform().name) == "Windows";
    std::string help =
        std::string("Usage: rudidi FILE\n"
                    "       rudidi --list FILE\n"
                    "       rudidi ") +
        (windows ? "--help | -h | /?" : "--help | -h") +
        " | --version\n"
        "\n"
        "Converts every record in use of the record file FILE into a PCM WAV file\n"
        "(48000 Hz, 16-bit, two identical channels) in which its pulse train becomes\n"
        "a square wave.\n"
        "\n"
        "The outputs go beside FILE and are named after it: its path, the record\n"
        "number with at least two digits, and .wav. KRX.DAT gives KRX.DAT01.wav,\n"
        "KRX.DAT02.wav and so on. An output that exists already, and may be\n"
        "written, is replaced.\n"
        "\n"
        "With --list, nothing is written: for every record in use one line tells\n"
        "its number, the slots its list uses, how the list ends, the data bytes\n"
        "and seconds of its sound, whether it is silent, and its output's name.\n"
        "\n"
        "Only the first argument is read; further ones are ignored. To convert\n"
        "many files, run it once for each:\n";
    if (windows) {
        help += "    for %f in (*.DAT) do \"C:\\full\\path\\to\\rudidi.exe\" \"%f\"\n"
                "with the full path of rudidi.exe, unless its folder is on PATH; in a\n"
                "batch file, write %%f for %f.\n"
                "A file named -h or --help is reached as .\\-h or .\\--help.\n"
                "\n"
                "The manual, with what each error number means: rudidi.html beside rudidi.exe\n";
    } else {
        help += "    for f in *.DAT; do rudidi \"$f\"; done\n"
                "A file named -h or --help is reached as ./-h or ./--help.\n"
                "\n"
                "The manual, with what each error number means: man rudidi\n";
    }
    // Every line ends as the system's console ends it.
    std::string lines;
    for (const char c : help) {
        lines += c == '\n' ? std::string(fixture::target_platform().line_end) : std::string(1, c);
    }
    return lines;
}

TEST_F(Converter, AnswersHelpAndVersion) {
    put("KRX.DAT", records(1, {{1, {348}}}));
    const std::string version = fixture::console_line("rudidi " RUDIDI_PROJECT_VERSION) +
                                fixture::console_line("Copyright (c) " RUDIDI_PROJECT_COPYRIGHT);
    const bool windows = std::string(fixture::target_platform().name) == "Windows";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, expected_help()},
        {{"-h"}, expected_help()},
        // Only the first argument is read, options as paths.
        {{"--help", "KRX.DAT"}, expected_help()},
        {{"--version"}, version},
        {{"--version", "--help"}, version},
        // On Linux a path like any other, and there is no such file.
        {{"/?"}, windows ? expected_help() : fixture::console_line("fopen error 2")},
        // Only the exact spellings are options.
        {{"--helpers.DAT"}, fixture::console_line("fopen error 2")},
        {{"--versions"}, fixture::console_line("fopen error 2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        const fixture::Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, c.out == fixture::console_line("fopen error 2") ? 1 : 0);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(tree(), (Tree{{"KRX.DAT", records(1, {{1, {348}}})}}));
    }
}

TEST_F(Converter, EmptyInputIsRefusedItsBuffer) {
    put("KRX.DAT", {});
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out,
              fixture::console_line("malloc error " +
                                    std::to_string(fixture::target_platform().empty_buffer_error)));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", 0));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", {}}}));
}

TEST_F(Converter, InputsWithoutRecordsGiveNoOutputs) {
    for (const size_t size : {size_t{1}, size_t{500}, size_t{1024}}) {
        SCOPED_TRACE(size);
        put("KRX.DAT", Bytes(size, 0xff));
        const fixture::Outcome outcome = run({"KRX.DAT"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(size)));
        EXPECT_EQ(tree(), (Tree{{"KRX.DAT", Bytes(size, 0xff)}}));
    }
}

TEST_F(Converter, ConvertsTheInputAtThePathItIsGiven) {
    // Each input is converted whole at the path as it is given, and its
    // outputs lie beside it, named after that path.
    const Bytes one_byte_record = [] {
        // A record cut short after its in-use byte: an empty train.
        Bytes input(1025, 0);
        input[1024] = 0x80;
        return input;
    }();
    // Cyrillic, Greek and CJK, in UTF-8: no Western ANSI code page of
    // Windows holds them, so there they pass only with UTF-8 as the
    // process's code page.
    const std::string non_ascii = "Запись/δεδομένα-録音.DAT";
    const struct {
        const char *name;
        std::string path; // as given, and where the input lies
        Bytes input;
        Tree earlier; // what the folder holds beside the input beforehand
        Tree outputs; // what it holds beside the input afterwards
    } cases[] = {
        {"a one-byte record",
         "KRX.DAT",
         one_byte_record,
         {},
         {{"KRX.DAT01.wav", fixture::expected_wav({})}}},
        {"a file named like an option, reached by its path",
         "./--help",
         records(1, {{1, {348}}}),
         {},
         {{"--help01.wav", fixture::expected_wav({{MARK, 1}})}}},
        // The outputs lie beside the input, in its folder.
        {"numbers past 99 take three digits",
         "data/KRX.DAT",
         records(100, {{99, {348}}, {100, {696}}}),
         {},
         {{"data/", {}},
          {"data/KRX.DAT99.wav", fixture::expected_wav({{MARK, 1}})},
          {"data/KRX.DAT100.wav", fixture::expected_wav({{MARK, 2}})}}},
        {"a path beyond ASCII",
         non_ascii,
         records(2, {{2, {696}}}),
         {},
         {{"Запись/", {}}, {non_ascii + "02.wav", fixture::expected_wav({{MARK, 2}})}}},
        // Replaced, not appended to: the earlier file is far longer.
        {"an output of an earlier run",
         "KRX.DAT",
         records(1, {{1, {1044}}}),
         {{"KRX.DAT01.wav", Bytes(100000, 0xaa)}},
         {{"KRX.DAT01.wav", fixture::expected_wav({{MARK, 3}})}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = fs::path(c.path).lexically_normal().generic_string();
        put(stored, c.input);
        for (const auto &[name, bytes] : c.earlier) {
            put(name, bytes);
        }
        const fixture::Outcome outcome = run({c.path});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, progress_line(c.path, static_cast<long long>(c.input.size())));
        Tree left = c.outputs;
        left[stored] = c.input;
        EXPECT_EQ(tree(), left);
        empty_folder();
    }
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

TEST_F(Converter, LongSpaceIsSilentToItsLastFrame) {
    // Record 1 is a mark of 3000 frames; record 2 a mark of one frame and a
    // space of 2999 that ends on record 1's last mark frame: every frame of
    // the space is silence, none left over from the file rendered before.
    const Bytes input = records(2, {{1, {1044000}}, {2, {348, 1043652}}});
    put("KRX.DAT", input);
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input},
                            {"KRX.DAT01.wav", fixture::expected_wav({{MARK, 3000}})},
                            {"KRX.DAT02.wav", fixture::expected_wav({{MARK, 1}, {SPACE, 2999}})}}));
}

// One number that an independent reader reports on a file.
std::string ask_soxi(const std::string &flag, const std::filesystem::path &file) {
    return fixture::first_line_of("soxi " + flag + " '" + file.string() + "' 2>/dev/null");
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
