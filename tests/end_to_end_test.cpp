// The converter as its users meet it: the built executable run on record
// files made here, each case in a fresh folder, with standard output,
// standard error, the exit status, the set of files left behind and every
// byte of every output compared with what the rules say. Runs under faults
// are in the fault table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "converter_folder.h"
#include "table_case.h"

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

bool for_windows() {
    return std::string(fixture::target_platform().name) == "Windows";
}

// The console lines of `text`, each without the line ending the converter's
// system gives it; a line without that ending is kept with what it has.
std::vector<std::string> lines_of(const std::string &text) {
    const std::string end = fixture::target_platform().line_end;
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t found = text.find(end, at);
        const size_t stop = found == std::string::npos ? text.size() : found;
        lines.push_back(text.substr(at, stop - at) +
                        (found == std::string::npos ? "<no line end>" : ""));
        at = found == std::string::npos ? stop : stop + end.size();
    }
    return lines;
}

// The usage forms of the manual's SYNOPSIS for the converter's system, as
// one list of alternatives: each form after "rudidi", its words spelled as
// on the command line (the placeholder in capitals), the forms split at
// each break and each "|".
std::vector<std::string> synopsis_forms() {
    const Bytes bytes = fixture::read_bytes(RUDIDI_SOURCE_DIR "/docs/rudidi.1.in");
    std::istringstream page(std::string(bytes.begin(), bytes.end()));
    const std::string own = for_windows() ? "@windows " : "@linux ";
    const std::string other = for_windows() ? "@linux" : "@windows";
    std::vector<std::string> forms;
    std::string form;
    bool in_synopsis = false;
    const auto end_form = [&] {
        if (!form.empty()) {
            forms.push_back(form);
        }
        form.clear();
    };
    for (std::string line; std::getline(page, line);) {
        if (line.compare(0, own.size(), own) == 0) {
            line.erase(0, own.size());
        } else if (line.compare(0, other.size(), other) == 0) {
            continue;
        }
        if (line.compare(0, 4, ".SH ") == 0) {
            in_synopsis = line == ".SH SYNOPSIS";
            continue;
        }
        if (!in_synopsis) {
            continue;
        }
        if (line == ".br" || line == "|") {
            end_form();
            continue;
        }
        std::string word = line.substr(3);
        for (size_t at; (at = word.find("\\-")) != std::string::npos;) {
            word.erase(at, 1);
        }
        if (line.compare(0, 3, ".I ") == 0) {
            std::transform(word.begin(), word.end(), word.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        }
        if (word != "rudidi") {
            form += (form.empty() ? "" : " ") + word;
        }
    }
    end_form();
    return forms;
}

// The usage forms that the help's first lines give, up to its first empty
// line, as the same list of alternatives.
std::vector<std::string> usage_forms(const std::vector<std::string> &help) {
    std::vector<std::string> forms;
    for (size_t i = 0; i < help.size() && !help[i].empty(); i++) {
        const std::string lead = i == 0 ? "Usage: rudidi " : "       rudidi ";
        if (help[i].compare(0, lead.size(), lead) != 0) {
            forms.push_back("not a usage line: " + help[i]);
            continue;
        }
        const std::string line = help[i].substr(lead.size());
        for (size_t at = 0;;) {
            const size_t bar = line.find(" | ", at);
            forms.push_back(line.substr(at, bar == std::string::npos ? bar : bar - at));
            if (bar == std::string::npos) {
                break;
            }
            at = bar + 3;
        }
    }
    return forms;
}

// What the help must be, whatever its wording: every option and usage form
// named, as the manual's SYNOPSIS gives them; its last line where the
// manual is; every line ended as the system's console ends it, and within
// 80 columns.
void expect_help(const std::string &out) {
    const std::vector<std::string> help = lines_of(out);
    ASSERT_FALSE(help.empty());
    const std::vector<std::string> forms = usage_forms(help);
    EXPECT_EQ(forms, synopsis_forms());
    std::vector<std::string> options = {"--list FILE", "--help", "-h", "--version"};
    if (for_windows()) {
        options.emplace_back("/?");
    }
    for (const std::string &option : options) {
        EXPECT_NE(std::find(forms.begin(), forms.end(), option), forms.end()) << option;
    }
    const std::string pointer = for_windows() ? ": rudidi.html beside rudidi.exe" : ": man rudidi";
    const std::string &last = help.back();
    EXPECT_TRUE(last.size() > pointer.size() &&
                last.compare(last.size() - pointer.size(), pointer.size(), pointer) == 0)
        << last;
    for (const std::string &line : help) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// What an option's run must print: the help, the version, or no file.
enum Answer { HELP, VERSION, NO_SUCH_FILE };

struct OptionRun {
    const char *name;
    std::vector<std::string> args;
    Answer answer;
};
RUDIDI_CASE_PRINTS_ITS_NAME(OptionRun)

std::vector<OptionRun> option_runs() {
    return {
        {"--help", {"--help"}, HELP},
        {"-h", {"-h"}, HELP},
        // Only the first argument is read, options as paths.
        {"--help and a file", {"--help", "KRX.DAT"}, HELP},
        {"--version", {"--version"}, VERSION},
        {"--version and --help", {"--version", "--help"}, VERSION},
        // On Linux a path like any other, and there is no such file.
        {"Windows' /?", {"/?"}, for_windows() ? HELP : NO_SUCH_FILE},
        // Only the exact spellings are options.
        {"--helpers.DAT", {"--helpers.DAT"}, NO_SUCH_FILE},
        {"--versions", {"--versions"}, NO_SUCH_FILE},
    };
}

using AnswersHelpAndVersion = fixture::Table<Converter, OptionRun>;

TEST_P(AnswersHelpAndVersion, Case) {
    const OptionRun &c = GetParam();
    put("KRX.DAT", records(1, {{1, {348}}}));
    const fixture::Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.answer == NO_SUCH_FILE ? 1 : 0);
    if (c.answer == HELP) {
        expect_help(outcome.out);
    } else if (c.answer == VERSION) {
        EXPECT_EQ(outcome.out,
                  fixture::console_line("rudidi " RUDIDI_PROJECT_VERSION) +
                      fixture::console_line("Copyright (c) " RUDIDI_PROJECT_COPYRIGHT));
    } else {
        EXPECT_EQ(outcome.out, fixture::console_line("fopen error 2"));
    }
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", records(1, {{1, {348}}})}}));
}

RUDIDI_CASES(Converter, AnswersHelpAndVersion, option_runs());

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

struct NoRecords {
    const char *name;
    size_t size;
};
RUDIDI_CASE_PRINTS_ITS_NAME(NoRecords)

const NoRecords NO_RECORDS[] = {{"1 byte", 1}, {"500 bytes", 500}, {"1024 bytes", 1024}};

using InputsWithoutRecordsGiveNoOutputs = fixture::Table<Converter, NoRecords>;

TEST_P(InputsWithoutRecordsGiveNoOutputs, Case) {
    const size_t size = GetParam().size;
    put("KRX.DAT", Bytes(size, 0xff));
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(size)));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", Bytes(size, 0xff)}}));
}

RUDIDI_CASES(Converter, InputsWithoutRecordsGiveNoOutputs, NO_RECORDS);

// Each input is converted whole at the path as it is given, and its outputs
// lie beside it, named after that path.
struct GivenPath {
    const char *name;
    std::string path; // as given, and where the input lies
    Bytes input;
    Tree earlier; // what the folder holds beside the input beforehand
    Tree outputs; // what it holds beside the input afterwards
};
RUDIDI_CASE_PRINTS_ITS_NAME(GivenPath)

std::vector<GivenPath> given_paths() {
    // Cyrillic, Greek and CJK, in UTF-8: no Western ANSI code page of
    // Windows holds them, so there they pass only with UTF-8 as the
    // process's code page.
    const std::string non_ascii = "Запись/δεδομένα-録音.DAT";
    return {
        {"a one-byte record",
         "KRX.DAT",
         fixture::one_byte_record(),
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
}

using ConvertsTheInputAtThePathItIsGiven = fixture::Table<Converter, GivenPath>;

TEST_P(ConvertsTheInputAtThePathItIsGiven, Case) {
    const GivenPath &c = GetParam();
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
}

RUDIDI_CASES(Converter, ConvertsTheInputAtThePathItIsGiven, given_paths());

TEST_F(Converter, ConvertsTheExample) {
    const Bytes example = fixture::read_bytes(RUDIDI_EXAMPLE_FILE);
    ASSERT_EQ(example.size(), 11264u);
    put("KRX.DAT", example);
    const fixture::Outcome outcome = run({"KRX.DAT"});
    EXPECT_EQ(outcome.status, 0);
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
        RUDIDI_SKIP_OR_FAIL("not installed: sox (soxi): apt-get install sox");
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
