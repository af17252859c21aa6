// The outcome line that a console window of the program's own shows after a
// run, on every host: each failure made through the one call that prints
// and records it, then its message and its sentence compared with what the
// user must read. Every kind of problem the platform names and every
// output failure is a case. The Wine screens show the same lines in the
// window, end to end.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../src/driver/exit_status.h"
#include "../src/driver/run_outcome.h"
#include "../src/driver/run_summary.h"
#include "table_case.h"

namespace {

using rudidi::RunSummary;

// What a run did before its failure.
struct Before {
    // In bytes. The sizes used here fit a 1024-byte head followed by records of 2048 bytes: 11264
    // is 1024 + 5 * 2048, and 3072 is 1024 + 2048.
    int32_t size;
    // How many records the file holds, whether in use or not: the 5 in "record 2 of 5 is not in
    // use".
    int32_t records;
    // Record numbers, counted from 1 and listed in ascending order. The first and last of them
    // name the ends of a range such as "KRX.DAT01.wav to KRX.DAT04.wav".
    std::vector<int32_t> written;
    // Records passed over as not in use. A failed run's sentence leaves them out; a finished run's
    // gives the number of a single one, or the count of several.
    std::vector<int32_t> unused;
};

// One failure and everything it must produce. The first group of fields is what goes into
// fail_run, the rest what must come back: the exit status, the message on one of the two streams,
// and the sentence formatted afterwards from the summary.
struct FailedRun {
    const char *name;
    Before before;
    rudidi::RunFailure failure;
    // The code and the kind of problem are fixed here rather than taken from the host, so the
    // expected text is the same everywhere. The sentence follows the kind, not the code: 13
    // appears with a folder, a refused permission and a file held open, and each reads
    // differently.
    rudidi::SystemError error;
    // The record whose output failed, counted from 1, or 0 where no output is concerned. With 4
    // the message and the sentence both name KRX.DAT04.wav; the 100 of the name that is too long
    // shows in neither.
    int32_t record;
    // 2 for the two memory failures, 1 for every other case.
    int status;
    const char *out; // the message on standard output...
    // Only the lost text uses this stream, since standard output is what failed there. In each
    // case one of the two strings is empty, which also checks that nothing is printed on the wrong
    // stream.
    const char *err; // ...or on standard error
    const char *line;
};

RUDIDI_CASE_PRINTS_ITS_NAME(FailedRun)

RunSummary summary_of(const char *input, const Before &before) {
    // Both callers pass a string literal, so the name outlives the summary.
    RunSummary summary = rudidi::fresh_summary(input);
    // Overwrites whatever the fresh summary held, so a case for a run that measured nothing has to
    // say so itself, with -1.
    summary.size = before.size;
    summary.records = before.records;
    // Written records are all noted before the unused ones, not in file order: {1, 3} and {2}
    // arrive as 1, 3, 2. The expected lines must not depend on how the two kinds interleave.
    for (const int32_t number : before.written) {
        rudidi::note_written(&summary, number);
    }
    for (const int32_t number : before.unused) {
        rudidi::note_unused(&summary, number);
    }
    return summary;
}

// The sentence for a summary as a string. The buffer is far longer than any line expected here, so
// no case tests truncation.
std::string outcome(int status, const RunSummary &summary) {
    char line[4096];
    rudidi::format_outcome(line, sizeof line, status, summary);
    return line;
}

// -1 cannot be a file's size, which keeps this state apart from a measured size of 0, the empty
// file that has a sentence of its own.
const Before NOTHING_YET = {-1, 0, {}, {}};
const Before LOADED = {11264, 5, {}, {}};
// Records 4 and 5 are in neither list, as they are when a run stops at record 4.
const Before TWO_WRITTEN = {11264, 5, {1, 3}, {2}};
// Three written files are the fewest here that are told as a range. It runs from first to last, 01
// to 04, although record 2 inside it was not in use.
const Before THREE_WRITTEN = {11264, 5, {1, 3, 4}, {2}};

using rudidi::PROBLEM_BAD_NAME;
using rudidi::PROBLEM_DEVICE;
using rudidi::PROBLEM_DISK_FULL;
using rudidi::PROBLEM_FOLDER;
using rudidi::PROBLEM_HELD;
using rudidi::PROBLEM_MISSING;
using rudidi::PROBLEM_NOT_ALLOWED;
using rudidi::PROBLEM_OTHER;
using rudidi::PROBLEM_PIPE;
using rudidi::PROBLEM_READ_ONLY_DISK;
using rudidi::PROBLEM_SIZE_LIMIT;
using rudidi::PROBLEM_TOO_LARGE;

// The message keeps the input's path as given, while the sentence uses only its last part. Files
// written earlier add a closing clause: none for no file, "was" for one, "and" between two, a
// range for three.
const FailedRun FAILED_RUNS[] = {
    // The input.
    {"missing",
     NOTHING_YET,
     rudidi::FAILED_OPEN_INPUT,
     {2, PROBLEM_MISSING},
     0,
     1,
     "fopen error 2\n",
     "",
     "Failed: KRX.DAT does not exist (fopen error 2)."},
    {"a folder",
     NOTHING_YET,
     rudidi::FAILED_OPEN_INPUT,
     {13, PROBLEM_FOLDER},
     0,
     1,
     "fopen error 13\n",
     "",
     "Failed: KRX.DAT is a folder, not a file (fopen error 13)."},
    {"not readable",
     NOTHING_YET,
     rudidi::FAILED_OPEN_INPUT,
     {13, PROBLEM_NOT_ALLOWED},
     0,
     1,
     "fopen error 13\n",
     "",
     "Failed: KRX.DAT cannot be read: you may not read it (fopen error 13)."},
    {"held by another program",
     NOTHING_YET,
     rudidi::FAILED_OPEN_INPUT,
     {13, PROBLEM_HELD},
     0,
     1,
     "fopen error 13\n",
     "",
     "Failed: KRX.DAT cannot be read: another program holds it open; close that program, or "
     "copy the file (fopen error 13)."},
    {"a pipe",
     NOTHING_YET,
     rudidi::FAILED_OPEN_INPUT,
     {29, PROBLEM_PIPE},
     0,
     1,
     "fopen error 29\n",
     "",
     "Failed: KRX.DAT is a pipe, whose size cannot be measured (fopen error 29)."},
    {"a bad name",
     NOTHING_YET,
     rudidi::FAILED_OPEN_INPUT,
     {22, PROBLEM_BAD_NAME},
     0,
     1,
     "fopen error 22\n",
     "",
     "Failed: KRX.DAT is not a name that can be opened; rename it with plain characters "
     "(fopen error 22)."},
    {"2 GiB",
     NOTHING_YET,
     rudidi::FAILED_OPEN_INPUT,
     {132, PROBLEM_TOO_LARGE},
     0,
     1,
     "fopen error 132\n",
     "",
     "Failed: KRX.DAT is 2 GiB or larger, too large to convert (fopen error 132)."},
    {"any other open failure",
     NOTHING_YET,
     rudidi::FAILED_OPEN_INPUT,
     {24, PROBLEM_OTHER},
     0,
     1,
     "fopen error 24\n",
     "",
     "Failed: KRX.DAT could not be opened (fopen error 24)."},
    // Its buffer and its read.
    {"empty",
     {0, 0, {}, {}},
     rudidi::FAILED_MEMORY,
     {87, PROBLEM_OTHER},
     0,
     2,
     "malloc error 87\n",
     "",
     "Failed: the file is empty (malloc error 87)."},
    {"no memory",
     LOADED,
     rudidi::FAILED_MEMORY,
     {8, PROBLEM_OTHER},
     0,
     2,
     "malloc error 8\n",
     "",
     "Failed: there is no memory to spare for KRX.DAT, a file of this size (malloc error 8)."},
    {"a failed read",
     LOADED,
     rudidi::FAILED_READ,
     {5, PROBLEM_DEVICE},
     0,
     1,
     "fread error 5\n",
     "",
     "Failed: reading KRX.DAT failed, an error of the device (fread error 5)."},
    // The outputs, the first of them, or after two were written.
    {"a name too long",
     TWO_WRITTEN,
     rudidi::FAILED_OUTPUT_NAME,
     {38, PROBLEM_OTHER},
     100,
     1,
     "fopen error data\\KRX.DAT 38\n",
     "",
     "Failed: the WAV files' names would be longer than 1023 bytes; move KRX.DAT to a shorter "
     "path (fopen error 38); KRX.DAT01.wav and KRX.DAT03.wav were written before it."},
    {"a folder at an output's name",
     LOADED,
     rudidi::FAILED_CREATE_OUTPUT,
     {13, PROBLEM_FOLDER},
     1,
     1,
     "fopen error data\\KRX.DAT01.wav 13\n",
     "",
     "Failed: KRX.DAT01.wav could not be written: a folder of that name is in the way "
     "(fopen error 13)."},
    {"a read-only output",
     TWO_WRITTEN,
     rudidi::FAILED_CREATE_OUTPUT,
     {13, PROBLEM_NOT_ALLOWED},
     4,
     1,
     "fopen error data\\KRX.DAT04.wav 13\n",
     "",
     "Failed: KRX.DAT04.wav could not be written: the folder or that file is read-only, or you "
     "may not write there (fopen error 13); KRX.DAT01.wav and KRX.DAT03.wav were written "
     "before it."},
    {"an output held by another program",
     LOADED,
     rudidi::FAILED_CREATE_OUTPUT,
     {13, PROBLEM_HELD},
     1,
     1,
     "fopen error data\\KRX.DAT01.wav 13\n",
     "",
     "Failed: KRX.DAT01.wav could not be written: another program holds it open "
     "(fopen error 13)."},
    {"a read-only disk",
     LOADED,
     rudidi::FAILED_CREATE_OUTPUT,
     {30, PROBLEM_READ_ONLY_DISK},
     1,
     1,
     "fopen error data\\KRX.DAT01.wav 30\n",
     "",
     "Failed: KRX.DAT01.wav could not be created: the disk is read-only (fopen error 30)."},
    {"a disk out of room at a create",
     THREE_WRITTEN,
     rudidi::FAILED_CREATE_OUTPUT,
     {28, PROBLEM_DISK_FULL},
     5,
     1,
     "fopen error data\\KRX.DAT05.wav 28\n",
     "",
     "Failed: the disk is full, and KRX.DAT05.wav could not be created (fopen error 28); "
     "KRX.DAT01.wav to KRX.DAT04.wav were written before it."},
    {"an output's bad name",
     LOADED,
     rudidi::FAILED_CREATE_OUTPUT,
     {22, PROBLEM_BAD_NAME},
     1,
     1,
     "fopen error data\\KRX.DAT01.wav 22\n",
     "",
     "Failed: KRX.DAT01.wav is not a name that can be created; rename the input with plain "
     "characters (fopen error 22)."},
    {"any other create failure",
     LOADED,
     rudidi::FAILED_CREATE_OUTPUT,
     {24, PROBLEM_OTHER},
     1,
     1,
     "fopen error data\\KRX.DAT01.wav 24\n",
     "",
     "Failed: KRX.DAT01.wav could not be created (fopen error 24)."},
    {"a full disk at a write",
     {11264, 5, {1}, {2}},
     rudidi::FAILED_WRITE_OUTPUT,
     {28, PROBLEM_DISK_FULL},
     3,
     1,
     "fwrite error data\\KRX.DAT03.wav 28\n",
     "",
     "Failed: the disk is full, and KRX.DAT03.wav was removed (fwrite error 28); KRX.DAT01.wav "
     "was written before it."},
    {"the limit on file sizes",
     LOADED,
     rudidi::FAILED_WRITE_OUTPUT,
     {27, PROBLEM_SIZE_LIMIT},
     1,
     1,
     "fwrite error data\\KRX.DAT01.wav 27\n",
     "",
     "Failed: KRX.DAT01.wav passed the limit on file sizes, and was removed (fwrite error 27)."},
    {"an error of the device",
     LOADED,
     rudidi::FAILED_WRITE_OUTPUT,
     {22, PROBLEM_DEVICE},
     1,
     1,
     "fwrite error data\\KRX.DAT01.wav 22\n",
     "",
     "Failed: writing KRX.DAT01.wav failed, an error of the device; it was removed "
     "(fwrite error 22)."},
    {"any other write failure",
     LOADED,
     rudidi::FAILED_WRITE_OUTPUT,
     {32, PROBLEM_OTHER},
     1,
     1,
     "fwrite error data\\KRX.DAT01.wav 32\n",
     "",
     "Failed: KRX.DAT01.wav could not be written, and was removed (fwrite error 32)."},
    // Text that standard output did not take.
    {"the text lost",
     NOTHING_YET,
     rudidi::FAILED_STANDARD_OUTPUT,
     {28, PROBLEM_DISK_FULL},
     0,
     1,
     "",
     "fwrite error 28\n",
     "Failed: the text could not be written (fwrite error 28)."},
};

using FailureIsPrintedAndRecordedOnce = fixture::Table<::testing::Test, FailedRun>;

TEST_P(FailureIsPrintedAndRecordedOnce, Case) {
    const FailedRun &c = GetParam();
    // The backslash must count as a separator on every host, since the expected sentences drop
    // "data\".
    RunSummary summary = summary_of("data\\KRX.DAT", c.before);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Prints the message and also records the failure in the summary, so it has to run inside the
    // captures and before the sentence is formatted.
    const int status = rudidi::fail_run(&summary, c.failure, c.error, c.record);
    // Both captures end before the first expectation, so that a failed expectation's own report is
    // not swallowed by them.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
    // The summary knows of the failure only through fail_run; this shows that what was recorded
    // agrees with what was printed.
    EXPECT_EQ(outcome(status, summary), c.line);
}

RUDIDI_CASES(Outcome, FailureIsPrintedAndRecordedOnce, FAILED_RUNS);

// A run that ended well, described by its notes alone. The cases cover singular and plural: in
// "record 2 of 5" the 2 is a record's number, in "2 records of 5" it is a count.
struct DoneRun {
    const char *name;
    Before before;
    const char *line;
};

RUDIDI_CASE_PRINTS_ITS_NAME(DoneRun)

const DoneRun DONE_RUNS[] = {
    {"the example", TWO_WRITTEN,
     "Done: 2 WAV files written beside KRX.DAT, KRX.DAT01.wav and KRX.DAT03.wav; record 2 of 5 "
     "is not in use."},
    {"one of one", {3072, 1, {1}, {}}, "Done: 1 WAV file written beside KRX.DAT, KRX.DAT01.wav."},
    {"many unused",
     {11264, 5, {1, 4, 5}, {2, 3}},
     "Done: 3 WAV files written beside KRX.DAT, KRX.DAT01.wav to KRX.DAT05.wav; 2 records of 5 "
     "are not in use."},
    {"none in use",
     {5120, 2, {}, {1, 2}},
     "Done, but no record of KRX.DAT is in use: no WAV file was written."},
    {"no record at all",
     {1000, 0, {}, {}},
     "Done, but KRX.DAT holds no record: no WAV file was written."},
};

using DoneSaysWhatWasWritten = fixture::Table<::testing::Test, DoneRun>;

TEST_P(DoneSaysWhatWasWritten, Case) {
    const DoneRun &c = GetParam();
    // No fail_run here, so the summary holds no failure. The path has a forward slash this time,
    // and the sentence must drop the folder just as it does with a backslash.
    EXPECT_EQ(outcome(rudidi::EXIT_SUCCEEDED, summary_of("data/KRX.DAT", c.before)), c.line);
}

RUDIDI_CASES(Outcome, DoneSaysWhatWasWritten, DONE_RUNS);

} // namespace
