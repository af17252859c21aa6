// The WAV file of a record, through the conversion's one way to it,
// render_wav_file: every byte of the finished file (header, frames, size
// fields) is compared with the file laid out from the output rules. The
// listing's count of the same walk, measure_wav_file, must give the same
// figures without a frame.
#include "wav_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_builder.h"
#include "table_case.h"
#include "wav_expect.h"

namespace {

using namespace rudidi;
using fixture::Bytes;
using fixture::MARK;
using fixture::Run;
using fixture::SPACE;

struct Rendered {
    int32_t data_size;
    Bytes file;
    TrainSummary train;
};

// One block for every test, as the driver keeps one for every record, so
// each file must replace whatever the block held before.
OutputBlock block;

RecordView first_record(const Bytes &file) {
    return record_at(file.data(), static_cast<int32_t>(file.size()), 0);
}

// Converts record 1 of `file` and takes the bytes.
Rendered render(const Bytes &file) {
    Rendered rendered{};
    rendered.data_size = render_wav_file(&block, first_record(file), &rendered.train);
    rendered.file.assign(block.bytes, block.bytes + block.length);
    return rendered;
}

// Record 1 holds the durations. Its in-use byte and the three unused bytes
// after it are all ones, and record 2 is in use with a full list, so a
// renderer that read the first four bytes as a slot, or ran past slot 511
// into the next record, would lay out different runs.
Bytes one_record(const std::vector<int32_t> &durations) {
    Bytes file = fixture::record_file(2);
    fixture::put_record(file, 1, durations, 0xff);
    for (size_t i = 1; i < 4; i++) {
        file[fixture::record_offset(1) + i] = 0xff;
    }
    fixture::put_record(file, 2, std::vector<int32_t>(511, 3480));
    return file;
}

std::vector<Run> alternating(int runs, int frames) {
    std::vector<Run> out;
    for (int i = 0; i < runs; i++) {
        out.push_back({i % 2 == 0 ? MARK : SPACE, frames});
    }
    return out;
}

// Five runs of 3013 frames and one of 167 bring the data byte total, lead-in
// included, to exactly 61440; one more run is still written after them.
std::vector<Run> to_soft_limit_then(Run last) {
    std::vector<Run> runs = alternating(5, 3013);
    runs.push_back({SPACE, 167});
    runs.push_back(last);
    return runs;
}

using fixture::limit_at_the_last_slot;

std::vector<Run> limit_at_the_last_slot_runs() {
    std::vector<Run> runs = alternating(510, 29);
    runs.push_back({MARK, 1000});
    return runs;
}

struct RenderCase {
    std::string name;
    std::vector<int32_t> durations;
    std::vector<Run> runs;
    int32_t data_size;
    // The renderer's account of its walk: the slots it rendered, why it
    // stopped, and its frames at the mark level.
    int32_t slots;
    ListEnd end;
    int32_t mark_frames;
};

// A size field of the rendered file, as the file's own bytes say it.
uint32_t le32_at(const Bytes &file, size_t at) {
    return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
           uint32_t{file[at + 3]} << 24;
}

std::vector<RenderCase> render_cases() {
    // N comes from the rules: 1024 for the lead-in and lead-out, and 4 bytes
    // a frame of every run.
    return {
        {"empty list", {}, {}, 1024, 0, LIST_END_ZERO, 0},
        {"one, two, three frames",
         {348, 696, 1044},
         {{MARK, 1}, {SPACE, 2}, {MARK, 3}},
         1048,
         3,
         LIST_END_ZERO,
         4},
        {"a short mark still takes its turn",
         {347, 348, 349, 695},
         {{SPACE, 1}, {MARK, 1}, {SPACE, 1}},
         1036,
         4,
         LIST_END_ZERO,
         1},
        {"largest duration, then one past it",
         {1048576, 1048577},
         {{MARK, 3013}},
         13076,
         1,
         LIST_END_OUT_OF_RANGE,
         3013},
        {"past the largest at once", {1048577, 3480}, {}, 1024, 0, LIST_END_OUT_OF_RANGE, 0},
        {"negative durations alternate but write nothing",
         {-1, -348, -700, 3480, 3480},
         {{SPACE, 10}, {MARK, 10}},
         1104,
         5,
         LIST_END_ZERO,
         10},
        {"a negative space between two marks",
         {3480, -5, 1044, 2000000},
         {{MARK, 10}, {MARK, 3}},
         1076,
         3,
         LIST_END_OUT_OF_RANGE,
         13},
        {"full list of 1000-frame runs stops after the 16th", std::vector<int32_t>(511, 348000),
         alternating(16, 1000), 65024, 16, LIST_END_SIZE_LIMIT, 8000},
        {"511 one-frame runs, the last a mark", std::vector<int32_t>(511, 348), alternating(511, 1),
         3068, 511, LIST_END_ALL_SLOTS, 256},
        {"the soft limit passed at slot 511 itself", limit_at_the_last_slot(),
         limit_at_the_last_slot_runs(), 64184, 511, LIST_END_SIZE_LIMIT, 255 * 29 + 1000},
        {"a run starts at exactly the soft limit",
         {1048524, 1048524, 1048524, 1048524, 1048524, 58116, 348, 348},
         to_soft_limit_then({MARK, 1}),
         61956,
         7,
         LIST_END_SIZE_LIMIT,
         9040},
        {"the largest file: a full run from exactly the soft limit",
         {1048524, 1048524, 1048524, 1048524, 1048524, 58116, 1048576, 348},
         to_soft_limit_then({MARK, 3013}),
         74004,
         7,
         LIST_END_SIZE_LIMIT,
         12052},
    };
}

RUDIDI_CASE_PRINTS_ITS_NAME(RenderCase)

class LaysOutRunsAndSizes : public ::testing::TestWithParam<RenderCase> {};

TEST_P(LaysOutRunsAndSizes, Case) {
    const RenderCase &c = GetParam();
    const Bytes input = one_record(c.durations);
    const Rendered rendered = render(input);
    EXPECT_EQ(rendered.data_size, c.data_size);
    // The size patch: the file is 44 + N bytes, its data size field
    // says N and its RIFF size N + 36.
    ASSERT_EQ(rendered.file.size(), 44u + static_cast<uint32_t>(c.data_size));
    EXPECT_EQ(le32_at(rendered.file, 40), static_cast<uint32_t>(c.data_size));
    EXPECT_EQ(le32_at(rendered.file, 4), static_cast<uint32_t>(c.data_size) + 36);
    EXPECT_EQ(rendered.file, fixture::expected_wav(c.runs));
    EXPECT_EQ(rendered.train.slots, c.slots);
    EXPECT_EQ(rendered.train.end, c.end);
    EXPECT_EQ(rendered.train.mark_frames, c.mark_frames);
    // The listing's count: the same figures, with no block to write.
    TrainSummary counted{};
    EXPECT_EQ(measure_wav_file(first_record(input), &counted), c.data_size);
    EXPECT_EQ(counted.slots, c.slots);
    EXPECT_EQ(counted.end, c.end);
    EXPECT_EQ(counted.mark_frames, c.mark_frames);
}

RUDIDI_CASES(RenderRecord, LaysOutRunsAndSizes, render_cases());

// The largest file and then the smallest, through the one block: nothing
// of the earlier file may be left in the later one.
TEST(RenderRecord, EachFileStartsAfresh) {
    const std::vector<int32_t> largest = {1048524, 1048524, 1048524, 1048524,
                                          1048524, 58116,   1048576};
    ASSERT_EQ(render(one_record(largest)).file.size(), size_t{WAV_MAX_FILE_SIZE});
    const Rendered empty = render(one_record({}));
    EXPECT_EQ(empty.data_size, 1024);
    EXPECT_EQ(empty.file, fixture::expected_wav({}));
}

} // namespace
