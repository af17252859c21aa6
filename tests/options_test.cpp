// The options as their users meet them: --list run on record files made
// here, the table it prints compared line by line with the layout the rules
// give, and nothing written beside the input; and every option's text sent
// where it cannot be written. Each line's values are worked out by hand
// from the record rules: slots rendered, how the list ended, N = 1024 + 4
// per frame, seconds = N / 192000 to six decimals, rounded half up.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "converter_folder.h"
#include "table_case.h"

namespace {

using fixture::Bytes;
using fixture::console_line;
using fixture::progress_line;
using fixture::records;
using fixture::Tree;

class Listing : public fixture::ConverterFolder {};

const char *const HEADING = "record  slots  end     data   seconds  sound   output";

// One line of the table, its columns as the table lays them out: the
// numbers right-aligned under their headings, the words left-aligned, the
// output's name last.
std::string row(int number, int slots, const std::string &end, int data, const std::string &seconds,
                const std::string &sound, const std::string &name) {
    char line[2048];
    std::snprintf(line, sizeof line, "%6d  %5d  %-5s  %5d  %s  %-6s  %s", number, slots,
                  end.c_str(), data, seconds.c_str(), sound.c_str(), name.c_str());
    return line;
}

std::string table(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        text += console_line(line);
    }
    return text;
}

// The example's table, by the rules. Record 1: 11 durations of 40 down to
// 5 frames, 215 frames in all; record 3: four slots before 1048577, two
// spaces of 20 and 10 frames, no mark frame; record 4: 16 runs of 1000
// frames pass the limit; record 5: an empty list.
const std::vector<std::string> EXAMPLE_TABLE = {
    "record  slots  end     data   seconds  sound   output",
    "     1     11  zero    1884  0.009813  pulses  KRX.DAT01.wav",
    "     3      4  range   1144  0.005958  silent  KRX.DAT03.wav",
    "     4     16  limit  65024  0.338667  pulses  KRX.DAT04.wav",
    "     5      0  zero    1024  0.005333  silent  KRX.DAT05.wav",
    "4 of 5 records in use"};

TEST_F(Listing, ShowsTheExampleAsTheReadmeDoes) {
    const Bytes example = fixture::read_bytes(RUDIDI_EXAMPLE_FILE);
    put("KRX.DAT", example);
    const fixture::Outcome outcome = run({"--list", "KRX.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, table(EXAMPLE_TABLE));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", 11264));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", example}}));
}

// The lines of `document` from its first that is the table's heading up to
// the table's last line, or none. A line of the manual page's source that
// starts with a space starts with "\&", which keeps roff from reading the
// space as a break.
std::vector<std::string> table_in(const std::string &document) {
    const Bytes bytes = fixture::read_bytes(document);
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        if (line.compare(0, 2, "\\&") == 0) {
            line.erase(0, 2);
        }
        if (lines.empty() && line != EXAMPLE_TABLE.front()) {
            continue;
        }
        lines.push_back(line);
        if (line == EXAMPLE_TABLE.back() || lines.size() == EXAMPLE_TABLE.size()) {
            break;
        }
    }
    return lines;
}

TEST(ListingDocuments, ShowTheExampleTableAsTheRulesGiveIt) {
    EXPECT_EQ(table_in(RUDIDI_SOURCE_DIR "/README.md"), EXAMPLE_TABLE);
    EXPECT_EQ(table_in(RUDIDI_SOURCE_DIR "/docs/rudidi.1.in"), EXAMPLE_TABLE);
}

struct ListedFile {
    const char *name;
    Bytes input;
    std::vector<std::string> lines;
};
RUDIDI_CASE_PRINTS_ITS_NAME(ListedFile)

std::vector<ListedFile> listed_files() {
    return {
        {"every way a list ends",
         records(6, {{1, std::vector<int32_t>(511, 348)},
                     {2, fixture::limit_at_the_last_slot()},
                     {3, {1048577, 3480}},
                     {5, {-5, 3480}},
                     {6, {3480, 1048576, 2000000}}}),
         {HEADING, row(1, 511, "all", 3068, "0.015979", "pulses", "KRX.DAT01.wav"),
          row(2, 511, "limit", 64184, "0.334292", "pulses", "KRX.DAT02.wav"),
          row(3, 0, "range", 1024, "0.005333", "silent", "KRX.DAT03.wav"),
          row(5, 2, "zero", 1064, "0.005542", "silent", "KRX.DAT05.wav"),
          row(6, 2, "range", 13116, "0.068313", "pulses", "KRX.DAT06.wav"),
          "5 of 6 records in use"}},
        {"a record not in use", Bytes(1025, 0), {HEADING, "0 of 1 records in use"}},
        {"a one-byte record",
         fixture::one_byte_record(),
         {HEADING, row(1, 0, "zero", 1024, "0.005333", "silent", "KRX.DAT01.wav"),
          "1 of 1 records in use"}},
        {"no records", Bytes(500, 0xff), {HEADING, "0 of 0 records in use"}},
        {"three-digit numbers",
         records(100, {{100, {696}}}),
         {HEADING, row(100, 1, "zero", 1032, "0.005375", "pulses", "KRX.DAT100.wav"),
          "1 of 100 records in use"}},
    };
}

using TellsHowEachListEnds = fixture::Table<Listing, ListedFile>;

TEST_P(TellsHowEachListEnds, Case) {
    const ListedFile &c = GetParam();
    put("KRX.DAT", c.input);
    // Only the first two arguments are read.
    const fixture::Outcome outcome = run({"--list", "KRX.DAT", "OTHER.DAT"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, table(c.lines));
    EXPECT_EQ(outcome.err, progress_line("KRX.DAT", static_cast<long long>(c.input.size())));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", c.input}}));
}

RUDIDI_CASES(Listing, TellsHowEachListEnds, listed_files());

struct FailedListing {
    const char *name;
    std::vector<std::string> args;
    bool has_input; // KRX.DAT is there
    Bytes input;
    int status;
    std::string out;
    bool progress;
};
RUDIDI_CASE_PRINTS_ITS_NAME(FailedListing)

std::vector<FailedListing> failed_listings() {
    const std::string empty_buffer = std::to_string(fixture::target_platform().empty_buffer_error);
    return {
        {"no file",
         {"--list"},
         true,
         records(1, {{1, {348}}}),
         1,
         console_line("RUDIDI  KRX.DAT"),
         false},
        {"a missing file",
         {"--list", "KRX.DAT"},
         false,
         {},
         1,
         console_line("fopen error 2"),
         false},
        {"an empty file",
         {"--list", "KRX.DAT"},
         true,
         {},
         2,
         console_line("malloc error " + empty_buffer),
         true},
    };
}

using FailsAsAConversionWould = fixture::Table<Listing, FailedListing>;

TEST_P(FailsAsAConversionWould, Case) {
    const FailedListing &c = GetParam();
    Tree left;
    if (c.has_input) {
        put("KRX.DAT", c.input);
        left["KRX.DAT"] = c.input;
    }
    const fixture::Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err,
              c.progress ? progress_line("KRX.DAT", static_cast<long long>(c.input.size())) : "");
    EXPECT_EQ(tree(), left);
}

RUDIDI_CASES(Listing, FailsAsAConversionWould, failed_listings());

TEST_F(Listing, StopsAtAnOutputNameThatDoesNotFit) {
    // As for a conversion: record 1's name fits, record 100's does not.
    const std::string path = fixture::longest_input_path();
    ASSERT_EQ(path.size(), 1017u);
    const Bytes input = records(100, {{1, {348}}, {100, {348}}});
    put("KRX.DAT", input);
    const fixture::Outcome outcome = run({"--list", path});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out,
              table({HEADING, row(1, 1, "zero", 1028, "0.005354", "pulses", path + "01.wav"),
                     "fopen error " + path + " " +
                         std::to_string(fixture::target_platform().name_too_long_error)}));
    EXPECT_EQ(outcome.err, progress_line(path, static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input}}));
}

// Only an option's exact spelling is the option: a file of that name is
// reached by another path to it, and a first argument that only starts as
// an option does is a path, converted like any other.
struct OptionLikeName {
    const char *name;
    std::string path; // the first argument
    std::string file; // the input's name in the folder
};
RUDIDI_CASE_PRINTS_ITS_NAME(OptionLikeName)

const OptionLikeName OPTION_LIKE_NAMES[] = {
    {"./--list", "./--list", "--list"},
    {"--listed.DAT", "--listed.DAT", "--listed.DAT"},
    {"--versions.DAT", "--versions.DAT", "--versions.DAT"},
    {"--helpful.DAT", "--helpful.DAT", "--helpful.DAT"},
};

using FileNamedLikeAnOptionIsAPath = fixture::Table<Listing, OptionLikeName>;

TEST_P(FileNamedLikeAnOptionIsAPath, Case) {
    const OptionLikeName &c = GetParam();
    const Bytes input = records(1, {{1, {348}}});
    put(c.file, input);
    const fixture::Outcome outcome = run({c.path});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, progress_line(c.path, static_cast<long long>(input.size())));
    EXPECT_EQ(tree(), (Tree{{c.file, input},
                            {c.file + "01.wav", fixture::expected_wav({{fixture::MARK, 1}})}}));
}

RUDIDI_CASES(Listing, FileNamedLikeAnOptionIsAPath, OPTION_LIKE_NAMES);

class Options : public fixture::ConverterFolder {};

// An option whose text goes to a file that cannot take all of it, and
// whether its run prints the progress line first.
struct OptionText {
    const char *name;
    std::vector<std::string> args;
    bool progress;
};
RUDIDI_CASE_PRINTS_ITS_NAME(OptionText)

// The converter with `args`, its standard output sent to `target`.
std::vector<std::string> writing_to(const std::string &target,
                                    const std::vector<std::string> &args) {
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" >" + target, "sh"};
    for (const std::string &word : fixture::converter_command()) {
        command.push_back(word);
    }
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Standard output is a full disk: each option's text is lost, which its
// status and a line on standard error, the only stream left, say.
const OptionText LOST_TEXTS[] = {
    {"--help", {"--help"}, false},
    {"-h", {"-h"}, false},
    {"--version", {"--version"}, false},
    {"--list", {"--list", "KRX.DAT"}, true},
    // The usage line, whose run fails either way.
    {"no argument", {}, false},
};

using FailWhenTheirTextCannotBeWritten = fixture::Table<Options, OptionText>;

TEST_P(FailWhenTheirTextCannotBeWritten, Case) {
    const OptionText &c = GetParam();
    const Bytes input = records(1, {{1, {348}}});
    put("KRX.DAT", input);
    const fixture::Outcome outcome = fixture::run_command(writing_to("/dev/full", c.args), folder_);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              (c.progress ? progress_line("KRX.DAT", static_cast<long long>(input.size())) : "") +
                  console_line("fwrite error 28"));
    EXPECT_EQ(tree(), (Tree{{"KRX.DAT", input}}));
}

RUDIDI_CASES(Options, FailWhenTheirTextCannotBeWritten, LOST_TEXTS);

// Standard output is a file under a limit of 512 bytes: the table and the
// help stop there, and the status and standard error say so, rather than
// the process ending by the limit's signal.
const OptionText PAST_LIMITS[] = {
    {"--help", {"--help"}, false},
    {"--list", {"--list", "KRX.DAT"}, true},
};

using ReportAWritePastTheFileSizeLimit = fixture::Table<Options, OptionText>;

TEST_P(ReportAWritePastTheFileSizeLimit, Case) {
    if (!fixture::target_platform().ignores_file_size_signal) {
        GTEST_SKIP() << "the converter's process cannot set the file-size signal aside here";
    }
    const OptionText &c = GetParam();
    std::map<size_t, std::vector<int32_t>> in_use;
    for (size_t number = 1; number <= 40; number++) {
        in_use[number] = {348};
    }
    const Bytes input = records(40, in_use);
    put("KRX.DAT", input);
    fixture::Faults faults;
    faults.file_size_limit = 512;
    const fixture::Outcome outcome =
        fixture::run_command(writing_to("text", c.args), folder_, faults);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              (c.progress ? progress_line("KRX.DAT", static_cast<long long>(input.size())) : "") +
                  console_line("fwrite error " +
                               std::to_string(fixture::target_platform().file_size_limit_error)));
    const Tree found = tree();
    ASSERT_EQ(found.count("text"), 1U);
    EXPECT_EQ(found.at("text").size(), 512U);
    EXPECT_EQ(found.size(), 2U);
}

RUDIDI_CASES(Options, ReportAWritePastTheFileSizeLimit, PAST_LIMITS);

} // namespace
