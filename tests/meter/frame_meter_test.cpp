// The frame meter driven by a clock the test moves by hand.
#include "frame_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace velmora {
namespace {

// The three titles share one format and differ in the two flags and the sprite count. Many tests
// below expect values parsed out of them, such as 1000 sprites and "separate textures" for this
// one, so a change of wording here must be matched by those expectations.
const char* kStartTitle =
    "Velmora: singleTexture=false ([s]), useTextureAtlas=false ([a]), spritesCount=1000 ([1]-[7])";
const char* kAtlasTitle =
    "Velmora: singleTexture=false ([s]), useTextureAtlas=true ([a]), spritesCount=1000 ([1]-[7])";
const char* kBigTitle =
    "Velmora: singleTexture=true ([s]), useTextureAtlas=true ([a]), spritesCount=64000 ([1]-[7])";

// The histogram's promise: a percentile within 0.2 % of the exact value.
double histogramError(double exact) { return exact * 0.002; }

// The rows of a CSV text past its "#" comment lines, fields unquoted.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    // Lines are split before quotes are looked at, and the quote state starts afresh with each
    // line, so a quoted field must not contain a line break.
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Starting with one empty field keeps back() valid from the first character, and makes
        // "a,,b" three fields with an empty one in the middle.
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            // This has to be tested before the plain quote below: inside quotes a doubled quote
            // stands for one literal quote, and the extra step of i skips its second half. Taken
            // as two plain quotes, the pair would toggle the state twice and the character would
            // be lost.
            if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                // An opening or closing quote only switches the state and is not stored, so commas
                // up to the next one belong to the field.
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        rows.push_back(fields);
    }
    return rows;
}

// The field of a row under the header's `column`.
std::string field(const std::vector<std::vector<std::string>>& rows, size_t row, const std::string& column) {
    // Row 0 is the header, so data rows count from 1. The row asked for must exist; only the
    // column is checked.
    auto at = std::find(rows[0].begin(), rows[0].end(), column);
    EXPECT_NE(at, rows[0].end()) << column;
    size_t i = size_t(at - rows[0].begin());
    return at == rows[0].end() || i >= rows[row].size() ? "<none>" : rows[row][i];
}

// Each test gets a fresh fixture, with its own clock, stream and meter. The clock starts at 100
// rather than 0, so a meter that took times as counted from zero would fail here.
struct MeterFixture : ::testing::Test {
    double now = 100;
    std::ostringstream status;
    // The meter holds a pointer to the stream. Declared after it, the meter is destroyed first and
    // never outlives what it points to.
    FrameMeter meter{&status};

    // n frames of the given length each, the first of them ending at now+step.
    void frames(int n, double step, const char* title, FrameStats stats = {}) {
        // The clock carries on from call to call, so the first frame after a title change ends one
        // new step after the last frame of the old title.
        for (int i = 0; i < n; ++i) {
            now += step;
            meter.frame(stats, title, now);
        }
    }
};

// Returning to the first title must add to its existing row, which is why three visits give two
// rows. The counts are per-frame averages: after two visits of 100 frames with 10 draw calls each,
// the row still says 10.
TEST_F(MeterFixture, OneRowPerTitleWithItsSettingsAndCounts) {
    frames(100, 0.01, kStartTitle, {10, 2000, 9});
    frames(100, 0.02, kAtlasTitle, {2, 2000, 1});
    frames(100, 0.01, kStartTitle, {10, 2000, 9});
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, kStartTitle);
    EXPECT_EQ(rows[1].title, kAtlasTitle);
    EXPECT_TRUE(rows[1].settings.parsed);
    EXPECT_EQ(rows[1].settings.sprites, 1000);
    EXPECT_FALSE(rows[1].settings.singleTexture);
    EXPECT_TRUE(rows[1].settings.useTextureAtlas);
    EXPECT_DOUBLE_EQ(rows[0].drawCalls, 10);
    EXPECT_DOUBLE_EQ(rows[0].triangles, 2000);
    EXPECT_DOUBLE_EQ(rows[0].textureChanges, 9);
    EXPECT_DOUBLE_EQ(rows[1].drawCalls, 2);
    EXPECT_NEAR(rows[1].fps, 50, 1e-6);
    EXPECT_NEAR(rows[1].medianMs, 20, histogramError(20));
}

TEST_F(MeterFixture, FirstQuarterSecondAfterEveryTitleChangeIsNotCounted) {
    // First frame at 100.01 starts the setting; frames ending before
    // 100.26 are settling time: 100.02 .. 100.25 is 24 frames of 100.
    frames(100, 0.01, kStartTitle);
    // A change to a title seen before settles again.
    frames(50, 0.01, kAtlasTitle);
    frames(50, 0.01, kStartTitle);
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 2u);
    // 100 - 1 (start) - 24 (settling) and 50 - 1 - 24 again.
    EXPECT_EQ(rows[0].frames, 75u + 25u);
    EXPECT_EQ(rows[1].frames, 25u);
}

// Ten frames span just 0.09 s from the first to the last, less than the quarter second of
// settling. The setting must still get a row, with 0 frames and 0 runs, and the CSV leaves its
// median and rate blank instead of printing a zero that would read as a measurement.
TEST_F(MeterFixture, SettingVisitedShorterThanSettlingHasNoMeasuredFrames) {
    frames(10, 0.01, kStartTitle);
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].frames, 0u);
    EXPECT_EQ(rows[0].runs, 0);
    std::ostringstream csv;
    meter.writeCsv(csv);
    auto table = csvRows(csv.str());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(field(table, 1, "frames"), "0");
    EXPECT_EQ(field(table, 1, "median_ms"), "");
    EXPECT_EQ(field(table, 1, "fps"), "");
}

TEST_F(MeterFixture, MedianAndNinetyFifthPercentile) {
    frames(30, 0.01, kStartTitle);  // start and settling
    // Measured: 90 frames of 10 ms, 10 of 50 ms: median 10, 95th percentile 50.
    frames(90, 0.01, kStartTitle);
    // With 95 frames of 10 ms and 10 of 50 ms, the 95th percentile has rank ceil(0.95 * 105) =
    // 100. Ranks 96 to 105 are the slow frames, so it must be 50, while the median at rank 53
    // stays at 10.
    frames(10, 0.05, kStartTitle);
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 1u);
    // 30 - 1 - 24 = 5 settled frames of 10 ms come before the 100.
    EXPECT_EQ(rows[0].frames, 105u);
    EXPECT_NEAR(rows[0].medianMs, 10, histogramError(10));
    EXPECT_NEAR(rows[0].p95Ms, 50, histogramError(50));
    // The rate is frames over total time, 105 / 1.45 s or about 72.4 fps, not the 100 fps that the
    // median frame time would suggest.
    EXPECT_NEAR(rows[0].fps, 105 / (95 * 0.01 + 10 * 0.05), 1e-6);
}

// For an even count the median is the mean of the two middle values, so {40, 80} gives 60. The
// 95th percentile is not interpolated: it is the value at rank ceil(0.95 * n), which for {30, 10,
// 20} is ceil(2.85) = 3 of the sorted values, or 30.
TEST(FrameMeterPercentile, MedianAveragesTheMiddlePairAndP95IsNearestRank) {
    struct Case {
        std::vector<double> ms;  // each at least 10, so the first ends after settling
        double median, p95;
    };
    const Case cases[] = {
        {{70}, 70, 70},
        {{40, 80}, 60, 80},
        {{30, 10, 20}, 20, 30},
        // 20 values: rank ceil(0.95 * 20) = 19 is 190 ms, not the maximum.
        {{200, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190},
         105, 190},
        // 21 values: rank ceil(19.95) = 20.
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210},
         110, 200},
    };
    for (const Case& c : cases) {
        double now = 0;
        FrameMeter meter(nullptr);
        meter.frame({}, kStartTitle, now);
        // The next frame is timed from here, so its whole length counts although it begins inside
        // the settling time. For {70} it ends at 0.31 s and is measured as 70 ms.
        now = 0.24;  // still settling: not measured
        meter.frame({}, kStartTitle, now);
        for (double ms : c.ms) {
            now += ms / 1000;
            meter.frame({}, kStartTitle, now);
        }
        FrameMeter::Row row = meter.rows()[0];
        // An assertion, not an expectation: if a frame were lost to settling, the percentiles
        // below would be taken over other values than the case lists.
        ASSERT_EQ(row.frames, c.ms.size());
        EXPECT_NEAR(row.medianMs, c.median, histogramError(c.median));
        EXPECT_NEAR(row.p95Ms, c.p95, histogramError(c.p95));
    }
}

// Frame times spread over four orders of magnitude, none repeated: every
// percentile comes from a bucket of different times, never an exact one.
TEST(FrameMeterPercentile, HistogramKeepsMedianAndP95WithinItsError) {
    // This frame ends at 0.3 s, past the quarter second, so it is measured itself. That makes
    // 20001 values in all, an odd count with a single middle one.
    std::vector<double> ms = {300};  // past the settling time
    // The fixed seed repeats the same sequence in every run. The unsigned 32-bit arithmetic wraps
    // by definition, which the generator relies on.
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits of the state, divided by 2^24, give a number in [0, 1). Four decades
        // above 0.05 ms, the times therefore run from 0.05 ms to just under 500 ms, evenly spread
        // in the logarithm.
        ms.push_back(0.05 * std::pow(10.0, 4.0 * (state >> 8) / double(1u << 24)));
    }
    double now = 0;
    FrameMeter meter(nullptr);
    meter.frame({}, kStartTitle, now);
    for (double t : ms) {
        now += t / 1000;
        meter.frame({}, kStartTitle, now);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[10000];
    // The nearest rank is ceil(19000.95) = 19001, which is index 19000 in the sorted vector. The
    // median above is rank 10001, index 10000.
    const double p95 = sorted[size_t(std::ceil(0.95 * 20001)) - 1];
    FrameMeter::Row row = meter.rows()[0];
    ASSERT_EQ(row.frames, 20001u);
    EXPECT_NEAR(row.medianMs, median, histogramError(median));
    EXPECT_NEAR(row.p95Ms, p95, histogramError(p95));
    EXPECT_NE(row.medianMs, median);  // really read from the histogram
}

// Resident size in KiB, from the kernel's account of this process.
long residentKiB() {
    // Returns -1 when the file cannot be opened or has no VmRSS line. The memory test asserts a
    // positive first reading, so a system without this file fails there rather than comparing two
    // error values.
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

TEST(FrameMeterMemory, ResidentSizeStaysFlatOverAMillionFrames) {
    // Every setting of a sweep seen first, then a long run over all of them:
    // the growth must not depend on the number of frames (a time kept per
    // frame would be 8 MB here).
    std::vector<std::string> titles;
    // Seven counts, doubling from 1000 to 64000, times four modes make 28 titles.
    for (int sprites = 1000; sprites <= 64000; sprites *= 2)
        for (const char* mode : {"false ([s]), useTextureAtlas=false", "false ([s]), useTextureAtlas=true",
                                 "true ([s]), useTextureAtlas=false", "true ([s]), useTextureAtlas=true"})
            titles.push_back(std::string("Velmora: singleTexture=") + mode + " ([a]), spritesCount=" +
                             std::to_string(sprites) + " ([1]-[7])");
    double now = 0;
    FrameMeter meter(nullptr);
    auto run = [&](int framesPerTitle) {
        for (const std::string& title : titles)
            for (int i = 0; i < framesPerTitle; ++i) {
                // Steps cycle from 1.0 to 1.6 ms, 1.3 ms on average, so the frame times are not
                // all alike and a visit of 1000 frames lasts about 1.3 s, well past settling.
                now += 0.001 + 0.0001 * (i % 7);
                meter.frame({}, title.c_str(), now);
            }
    };
    // This first pass must come before the baseline reading: it visits each title once, so that
    // storage allocated per setting is already in place and does not count as growth.
    run(1000);
    const long before = residentKiB();
    ASSERT_GT(before, 0);
    // 36 rounds of 28 titles with 1000 frames each make 1,008,000 frames, while the limit below
    // allows 1 MiB of growth.
    for (int round = 0; round < 36; ++round) run(1000);
    const long after = residentKiB();
    EXPECT_LT(after - before, 1024) << "KiB before " << before << ", after " << after;
    // Each visit's first quarter second (about 190 frames) settles.
    uint64_t measured = 0;
    for (const FrameMeter::Row& row : meter.rows()) measured += row.frames;
    // There are 28 titles with 37 visits each, one from the first pass and 36 from the rounds. A
    // visit loses its starting frame and 192 settling frames, which leaves 807, just above the 800
    // asked for. This proves that the flat memory does not come from frames being dropped.
    EXPECT_GT(measured, 28u * 37u * 800u);
}

// The rejected titles each break one thing the parser needs: no settings at all, a flag that is
// neither true nor false, a missing flag, and a count that is not a number.
TEST(FrameMeterTitle, ParsesTheBenchmarkTitleOnly) {
    struct Case {
        const char* title;
        bool parsed;
        int sprites;
        bool single, atlas;
    };
    const Case cases[] = {
        {kStartTitle, true, 1000, false, false},
        {kAtlasTitle, true, 1000, false, true},
        {kBigTitle, true, 64000, true, true},
        {"Velmora", false, 0, false, false},
        {"Velmora: singleTexture=maybe ([s]), useTextureAtlas=true ([a]), spritesCount=1000", false, 0,
         false, false},
        {"Velmora: singleTexture=true ([s]), spritesCount=1000 ([1]-[7])", false, 0, false, false},
        {"Velmora: singleTexture=true, useTextureAtlas=false, spritesCount=x", false, 0, false, false},
    };
    for (const Case& c : cases) {
        FrameMeter::Settings s = FrameMeter::parseTitle(c.title);
        EXPECT_EQ(s.parsed, c.parsed) << c.title;
        // For a rejected title only the parsed flag is checked; the zeros and falses in those
        // cases are fillers and promise nothing about the other settings.
        if (!c.parsed) continue;
        EXPECT_EQ(s.sprites, c.sprites) << c.title;
        EXPECT_EQ(s.singleTexture, c.single) << c.title;
        EXPECT_EQ(s.useTextureAtlas, c.atlas) << c.title;
    }
}

// The status window opens at the first frame, which is why that frame's empty stats do not lower
// the 12 draw calls. 99 further frames make 0.99 s and the next one completes the second. Unlike
// the measured rows, the status line does not wait for settling.
TEST_F(MeterFixture, StatusLineAboutOnceASecondFitsEightyColumns) {
    frames(1, 0.01, kStartTitle);
    frames(99, 0.01, kStartTitle, {12, 2000, 11});  // 0.99 s: no line yet
    EXPECT_EQ(status.str(), "");
    frames(1, 0.01, kStartTitle, {12, 2000, 11});
    EXPECT_EQ(status.str(), "1000 sprites, separate textures: 100 fps, 10.00 ms, 12 draw calls\n");
    // Another 1.5 s completes one more window and leaves half of the next open, so the total is
    // two lines.
    frames(150, 0.01, kStartTitle);
    std::string text = status.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(FrameMeterStatus, LongFormHasEveryFigureTheDeviceAndTheTitle) {
    std::ostringstream status;
    FrameMeter meter(&status);
    meter.setDevice("ref");
    meter.setLongStatus(true);
    double now = 0;
    // The first frame just starts the clock, so 101 frames are needed for 100 intervals of 10 ms,
    // one full second. The call passes the clock after its step, and the long line is not held to
    // 80 columns.
    for (int i = 0; i < 101; ++i) meter.frame({12, 2000, 11}, kStartTitle, now += 0.01);
    EXPECT_EQ(status.str(),
              "100.0 fps, 10.000 ms/frame, per frame: 12 draw calls, 2000 triangles, 11 texture "
              "changes | ref | " +
                  std::string(kStartTitle) + "\n");
}

// The title does not parse, so the line names the setting by the title itself, shortened to end in
// "...". The figures after it must survive the cut, and the newline is not counted in the 80
// columns.
TEST(FrameMeterStatus, ATitleTooLongForTheLineIsCut) {
    std::ostringstream status;
    FrameMeter meter(&status);
    const std::string title(200, 'x');
    double now = 0;
    for (int i = 0; i < 101; ++i) meter.frame({}, title.c_str(), now += 0.01);
    const std::string line = status.str();
    ASSERT_FALSE(line.empty());
    EXPECT_LE(line.size() - 1, 80u) << line;
    EXPECT_NE(line.find("x...: 100 fps"), std::string::npos) << line;
}

// The plan is the number of settings expected. A setting's progress line is written when the next
// title arrives, since its rate is known only then.
TEST_F(MeterFixture, ProgressLineAtEveryChangeOfSettingWithTheTimeLeft) {
    meter.setPlan(2);
    frames(100, 0.01, kStartTitle);  // 1 s
    frames(100, 0.02, kAtlasTitle);  // 2 s
    std::string text = status.str();
    // One second for the first setting, so one more for the second.
    EXPECT_NE(text.find("setting 1/2: 1000 sprites, separate textures \u2014 100 fps, about 1 s left\n"),
              std::string::npos)
        << text;
    // No further title follows the last setting, so finish() has to write its line. Nothing is
    // left to run, so that line has no time remaining.
    meter.finish();
    text = status.str();
    EXPECT_NE(text.find("setting 2/2: 1000 sprites, atlas \u2014 50.0 fps\n"), std::string::npos) << text;
}

// The plan counts the settings of one run, so the six visits are numbered in pairs: the second is
// run 1, setting 2, and the fifth is run 3, setting 1. Calling finish() must not count as a
// seventh visit, which would show as run 4 of 3.
TEST_F(MeterFixture, ProgressNamesTheRunWhenTheScriptRepeats) {
    MeterContext context;
    context.repeat = 3;
    meter.setContext(context);
    meter.setPlan(2);
    for (int run = 0; run < 3; ++run) {
        frames(50, 0.01, kStartTitle);
        frames(50, 0.01, kAtlasTitle);
    }
    meter.finish();
    const std::string text = status.str();
    EXPECT_NE(text.find("run 1/3, setting 2/2: 1000 sprites, atlas"), std::string::npos) << text;
    EXPECT_NE(text.find("run 3/3, setting 1/2: 1000 sprites, separate textures"), std::string::npos) << text;
    EXPECT_EQ(text.find("run 4/3"), std::string::npos) << text;
    // Each line within 80 columns; the dash is three bytes.
    std::istringstream lines(text);
    // Visits last half a second and the status window restarts at each title, so no once-a-second
    // lines appear here. The lines read are progress lines, each with one dash, whose two extra
    // bytes are taken off.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size() - 2, 80u) << line;
}

// The first title runs for 0.59 s and would lend that time to the second if the window carried
// over. Restarted at the first atlas frame, the window sees 1.98 s of pure 20 ms frames, enough
// for one line and just short of a second.
TEST_F(MeterFixture, StatusWindowRestartsOnTitleChange) {
    frames(60, 0.01, kStartTitle, {12, 2000, 11});
    frames(100, 0.02, kAtlasTitle, {2, 2000, 1});  // line at the 50th frame
    std::string text = status.str();
    EXPECT_NE(text.find("\n1000 sprites, atlas: 50.0 fps, 20.00 ms, 2 draw calls\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;  // and the progress line
}

// A null stream silences the meter, and a null title is taken as an empty one, with a row,
// settling and measuring like any other.
TEST(FrameMeterStatus, QuietMeterWritesNothingButStillMeasures) {
    double now = 0;
    FrameMeter meter(nullptr);
    for (int i = 0; i < 300; ++i) {
        now += 0.01;
        meter.frame({1, 2, 0}, nullptr, now);  // a window without a title
    }
    meter.finish();
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "");
    EXPECT_EQ(rows[0].frames, 300u - 1 - 24);
}

// Device, processor and build contain commas on purpose: the CSV must quote the device in its
// rows, while its comment lines carry the text as it is. Fixed values let the tests compare whole
// lines.
MeterContext fullContext() {
    MeterContext c;
    c.device = "fast, 4 threads";
    c.processor = "Test CPU, 4 hardware threads";
    c.build = "Release, commit 0123456789";
    c.date = "2026-12-24 22:00 UTC";
    c.repeat = 2;
    return c;
}

TEST_F(MeterFixture, CsvOpensWithCommentedContextAndItsRowsStillParse) {
    meter.setContext(fullContext());
    frames(100, 0.01, kStartTitle, {10, 2000, 9});
    frames(100, 0.004, kBigTitle, {3, 128000, 0});
    // Two frames are too few to be measured, but the row is still written. This title has both
    // characters that need escaping and does not parse as benchmark settings.
    frames(2, 0.01, "say \"hi\", twice");
    std::ostringstream csv;
    meter.writeCsv(csv);
    const std::string text = csv.str();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with these lines.
    EXPECT_EQ(text.rfind("# device: fast, 4 threads\n"
                         "# processor: Test CPU, 4 hardware threads\n"
                         "# build: Release, commit 0123456789\n"
                         "# date: 2026-12-24 22:00 UTC\n"
                         "# runs: 2\n"
                         "title,",
                         0),
              0u)
        << text;
    auto table = csvRows(text);
    ASSERT_EQ(table.size(), 4u);
    // A comma left unquoted in a title or device would split its row into more fields than the
    // header has.
    for (const auto& row : table) EXPECT_EQ(row.size(), table[0].size());
    // 1000 sprites: 75 measured frames of 10 ms. 64000 sprites: settled from
    // 100.254 + 0.25, so frames at 100.508 .. 100.654 count: 37 of 4 ms.
    EXPECT_EQ(field(table, 1, "title"), kStartTitle);
    EXPECT_EQ(field(table, 1, "mode"), "separate textures");
    EXPECT_EQ(field(table, 1, "frames"), "75");
    EXPECT_EQ(field(table, 1, "median_ms"), "10.0000");
    EXPECT_EQ(field(table, 1, "mean_ms"), "10.0000");
    EXPECT_EQ(field(table, 1, "fps"), "100.00");
    EXPECT_EQ(field(table, 1, "runs"), "1");
    EXPECT_EQ(field(table, 1, "noisy"), "false");
    EXPECT_EQ(field(table, 1, "draw_calls_per_frame"), "10.00");
    EXPECT_EQ(field(table, 1, "device"), "fast, 4 threads");
    EXPECT_EQ(field(table, 2, "sprites"), "64000");
    EXPECT_EQ(field(table, 2, "mode"), "single texture, atlas");
    // The clock stands at 101.00 when this title begins, so its first frame ends at 101.004.
    // Frames ending from 101.256 to 101.400 are measured: 0.144 / 0.004 + 1 = 37.
    EXPECT_EQ(field(table, 2, "frames"), "37");
    EXPECT_EQ(field(table, 2, "fps"), "250.00");
    // Quotes doubled, commas kept inside the field.
    EXPECT_EQ(field(table, 3, "title"), "say \"hi\", twice");
    // A title that does not parse has no sprite count, so the cell stays blank rather than 0.
    EXPECT_EQ(field(table, 3, "sprites"), "");
}

// The settings are visited in almost the reverse of the expected order, so the table cannot pass
// by listing them as they came. Separate textures come first, then the atlas, then the single
// texture with atlas, and the title that does not parse goes last.
TEST_F(MeterFixture, TableHeadingNamesTheContextAndRowsAreSortedByModeThenCount) {
    meter.setContext(fullContext());
    frames(100, 0.01, kBigTitle);
    frames(100, 0.02, kAtlasTitle);
    frames(100, 0.01, kStartTitle, {812, 2000, 813});
    frames(5, 0.01, "Velmora");
    std::ostringstream table;
    meter.writeTable(table);
    std::string text = table.str();
    EXPECT_EQ(text.rfind("Frame meter: device fast, 4 threads, processor Test CPU, 4 hardware threads, "
                         "build Release, commit 0123456789, date 2026-12-24 22:00 UTC, runs 2\n",
                         0),
              0u)
        << text;
    // The leading spaces belong to the right-aligned count column, which ties the match to a table
    // row instead of other text that mentions the same mode.
    const size_t separate = text.find("   1000  separate textures");
    const size_t atlas = text.find("   1000  atlas");
    const size_t big = text.find("  64000  single texture, atlas");
    const size_t untitled = text.find("  Velmora\n");
    ASSERT_NE(separate, std::string::npos) << text;
    EXPECT_LT(separate, atlas);
    EXPECT_LT(atlas, big);
    EXPECT_LT(big, untitled);
    // Whole numbers print whole: 100 fps, no "100.0"; 50 fps keeps a decimal.
    EXPECT_NE(text.find("   1000  separate textures        1      75    10.000    10.000    10.000       100"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  50.0 "), std::string::npos) << text;
    // 812 is the draw call count given above, chosen so that its digits are easy to find; as a
    // whole number it must print without a decimal.
    EXPECT_EQ(text.find("812.0"), std::string::npos) << text;
}

// Pulls the points="..." of every data line (those with a stroke width)
// out of the chart.
std::vector<std::string> polylines(const std::string& svg) {
    // The lines come back in the order in which the chart draws them, one string of "x,y" pairs
    // per line.
    std::vector<std::string> out;
    for (size_t at = svg.find("stroke-width=\"2\" points=\""); at != std::string::npos;
         at = svg.find("stroke-width=\"2\" points=\"", at + 1)) {
        size_t begin = at + std::strlen("stroke-width=\"2\" points=\"");
        out.push_back(svg.substr(begin, svg.find('"', begin) - begin));
    }
    return out;
}

// Builds titles in the format of the constants at the top, for counts they do not cover. The
// format must stay one that parseTitle accepts, or the charts and headlines below would lose their
// modes.
std::string benchmarkTitle(bool single, bool atlas, int sprites) {
    char title[200];
    std::snprintf(title, sizeof title,
                  "Velmora: singleTexture=%s ([s]), useTextureAtlas=%s ([a]), spritesCount=%i ([1]-[7])",
                  single ? "true" : "false", atlas ? "true" : "false", sprites);
    return title;
}

// The numbers of every attribute `name` in elements that start with `tag`.
std::vector<double> attributes(const std::string& svg, const std::string& tag, const std::string& name) {
    std::vector<double> out;
    for (size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
        size_t end = svg.find('>', at);
        // The leading space makes the name match as a whole, so that asking for "x" would not find
        // the end of "cx".
        size_t a = svg.find(" " + name + "=\"", at);
        // A match past the closing bracket belongs to a later element and is dropped. The 3 added
        // to the name's length skips the space, the equals sign and the opening quote, which
        // leaves atof at the first digit.
        if (a < end) out.push_back(std::atof(svg.c_str() + a + name.size() + 3));
    }
    return out;
}

TEST(FrameMeterChart, LogLogWithMarkedPointsTargetLinesAndNoisyRings) {
    double now = 0;
    FrameMeter meter(nullptr);
    MeterContext context = fullContext();
    meter.setContext(context);
    auto visit = [&](bool single, bool atlas, int sprites, double seconds) {
        const std::string title = benchmarkTitle(single, atlas, sprites);
        // Half a second plus ten frames gets past settling at any of the rates used: at 10 fps
        // that is 15 frames, of which one starts the visit, two settle and 12 are measured.
        for (int i = 0; i < int(0.5 / seconds) + 10; ++i) meter.frame({}, title.c_str(), now += seconds);
    };
    // 1000, 10000 and 100000 sprites at 1000, 100 and 10 fps, in two modes;
    // the atlas's 10000 visited twice, at 100 and 125 fps: noisy.
    for (bool atlas : {false, true})
        for (int k = 0; k < 3; ++k) visit(false, atlas, int(std::pow(10, 3 + k)), std::pow(10, k - 3));
    // The title before this one was the atlas at 100000 sprites, so this is a second run of 10000.
    // Rates of 100 and 125 have a median of 112.5 and a spread of 25 / 112.5, about 22 %, far past
    // the 5 % limit.
    visit(false, true, 10000, 0.008);
    std::ostringstream out;
    meter.writeSvg(out);
    const std::string svg = out.str();
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_NE(svg.find("sprites per frame (log scale)"), std::string::npos);
    EXPECT_NE(svg.find("frames per second (log scale)"), std::string::npos);
    EXPECT_NE(svg.find("device fast, 4 threads, processor Test CPU"), std::string::npos);
    EXPECT_NE(svg.find(">separate textures</text>"), std::string::npos);
    EXPECT_NE(svg.find(">atlas</text>"), std::string::npos);
    // The single texture modes were never run, so they must not appear in the legend.
    EXPECT_EQ(svg.find(">single texture"), std::string::npos);

    auto lines = polylines(svg);
    ASSERT_EQ(lines.size(), 2u);
    double x[3], y[3];
    // The first line has to be the mode with separate textures for the even steps below to hold:
    // the atlas's middle point lies at 112.5 fps instead of 100.
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "%lf,%lf %lf,%lf %lf,%lf", &x[0], &y[0], &x[1], &y[1], &x[2], &y[2]),
              6)
        << lines[0];
    // Decades are equal steps on both axes, and more is higher.
    EXPECT_NEAR(x[1] - x[0], x[2] - x[1], 0.15);
    EXPECT_NEAR(y[1] - y[0], y[2] - y[1], 0.15);
    EXPECT_LT(x[0], x[1]);
    // SVG's y axis points down, so the higher rate at 1000 sprites must have the smaller y.
    EXPECT_LT(y[0], y[1]);
    // The 60 and 30 fps lines: 30 lies log10(2) of a decade below 60.
    std::vector<double> targets = attributes(svg, "<line class=\"target\"", "y1");
    ASSERT_EQ(targets.size(), 2u);
    const double decade = y[2] - y[1];
    EXPECT_NEAR(targets[1] - targets[0], decade * std::log10(2.0), 0.15);
    // The middle point is at 100 fps, so the 60 fps line must lie log10(100 / 60), about 0.22 of a
    // decade, below it.
    EXPECT_NEAR(targets[0] - y[1], decade * std::log10(100.0 / 60), 0.15);
    // Every point marked; the one noisy point ringed, with its runs' range.
    EXPECT_EQ(attributes(svg, "<circle class=\"point\"", "cx").size(), 6u);
    std::vector<double> rings = attributes(svg, "<circle class=\"noisy\"", "cx");
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(rings[0], x[1], 0.15);
    EXPECT_EQ(attributes(svg, "<line class=\"range\"", "x1").size(), 1u);
    EXPECT_NE(svg.find(">noisy: runs or machine</text>"), std::string::npos);
}

// An empty meter must still write a chart, with a notice in place of lines; there is no range of
// values to scale the axes by.
TEST(FrameMeterChart, WithoutMeasuredFramesSaysSo) {
    FrameMeter meter(nullptr);
    std::ostringstream out;
    meter.writeSvg(out);
    EXPECT_NE(out.str().find("no measured frames"), std::string::npos);
    EXPECT_TRUE(polylines(out.str()).empty());
}

// Presents that alternate fast and slow, in the patterns a pipelined device
// and a window can give: the median may sit anywhere, the mean always is one
// over the rate, and a steady run has the three agree.
TEST(FrameMeterStatistics, FastAndSlowPresentsMedianMeanAndRate) {
    struct Case {
        const char* what;
        std::vector<double> cycleMs;  // repeated 100 times
        double median, mean;
    };
    const Case cases[] = {
        {"steady", {5}, 5, 5},
        {"alternating", {2, 18}, 10, 10},
        {"three fast, one slow", {0.5, 0.5, 0.5, 10.5}, 0.5, 3},
        {"one fast, three slow", {1, 9, 9, 9}, 9, 7},
    };
    for (const Case& c : cases) {
        FrameMeter meter(nullptr);
        double now = 0;
        meter.frame({}, kStartTitle, now);
        // Placed just under the quarter second so that even the shortest first step, 0.5 ms, ends
        // at 0.2504 and is measured. Each case then has exactly 100 whole cycles, which the tight
        // tolerance on the mean depends on.
        meter.frame({}, kStartTitle, now = 0.2499);  // settling; the cycles are measured
        for (int i = 0; i < 100; ++i)
            for (double ms : c.cycleMs) meter.frame({}, kStartTitle, now += ms / 1000);
        FrameMeter::Row row = meter.rows()[0];
        // In the alternating case half of the 200 frames take 2 ms and half 18, so the middle pair
        // straddles the two and averages 10. With three fast and one slow the median is 0.5, while
        // the mean is 12 / 4 = 3 and the rate 333.3 fps.
        EXPECT_NEAR(row.medianMs, c.median, histogramError(c.median)) << c.what;
        EXPECT_NEAR(row.meanMs, c.mean, 1e-9) << c.what;
        EXPECT_NEAR(row.fps, 1000 / c.mean, 1e-6) << c.what;
    }
}

// Runs of a setting at the given rates: the median of the rates, their range
// and the noisy mark past a 5 % spread.
TEST(FrameMeterStatistics, RepeatedRunsGiveTheMedianRateAndTheirSpread) {
    struct Case {
        std::vector<double> fps;
        double median, low, high;
        bool noisy;
    };
    const Case cases[] = {
        {{100}, 100, 100, 100, false},
        {{100, 104, 98}, 100, 98, 104, true},     // 6 %
        {{100, 102, 101}, 101, 100, 102, false},  // 2 %
        {{50, 52.4}, 51.2, 50, 52.4, false},      // 4.7 %
        {{50, 53}, 51.5, 50, 53, true},           // 5.8 %
    };
    for (const Case& c : cases) {
        FrameMeter meter(nullptr);
        double now = 0;
        for (double fps : c.fps) {
            // A single frame of the other title is enough to end the run; without it, the rates
            // would merge into one long run. The return settles anew, so each run loses its first
            // quarter second.
            meter.frame({}, kAtlasTitle, now += 0.01);  // another title between runs
            for (int i = 0; i < 100; ++i) meter.frame({}, kStartTitle, now += 1 / fps);
        }
        meter.finish();
        FrameMeter::Row row = meter.rows()[0];
        // The atlas title was seen first, yet the row at index 0 must be this one: rows() does not
        // return the settings in the order of their visits.
        ASSERT_EQ(row.title, kStartTitle);
        EXPECT_EQ(row.runs, int(c.fps.size()));
        EXPECT_NEAR(row.fps, c.median, 1e-6);
        EXPECT_NEAR(row.fpsLow, c.low, 1e-6);
        EXPECT_NEAR(row.fpsHigh, c.high, 1e-6);
        // The spread is the range of the runs' rates over their median: for 50 and 53 it is 3 /
        // 51.5 = 5.8 %, past the limit, and for 50 and 52.4 it is 2.4 / 51.2 = 4.7 %, within it.
        EXPECT_NEAR(row.spread, (c.high - c.low) / c.median, 1e-9);
        EXPECT_EQ(row.noisy, c.noisy) << c.fps.size() << " runs from " << c.low;
    }
}

TEST(FrameMeterStatistics, NoisySettingsAreMarkedInTableAndCsv) {
    FrameMeter meter(nullptr);
    double now = 0;
    for (double fps : {100.0, 110.0, 100.0}) {
        for (int i = 0; i < 100; ++i) meter.frame({}, kStartTitle, now += 1 / fps);
        // The visits to the atlas separate the three runs and serve as the steady counterpart,
        // which must not be marked.
        for (int i = 0; i < 100; ++i) meter.frame({}, kAtlasTitle, now += 0.01);
    }
    std::ostringstream table, csv;
    meter.writeTable(table);
    meter.writeCsv(csv);
    // Rates of 100, 110 and 100 have a median of 100 and a range of 10, so the spread is 10.0 %,
    // and the star sits directly behind the figure.
    EXPECT_NE(table.str().find(" 10.0* "), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("*: the runs differ by more than 5 %."), std::string::npos);
    auto rows = csvRows(csv.str());
    EXPECT_EQ(field(rows, 1, "noisy"), "true");
    EXPECT_EQ(field(rows, 1, "spread_pct"), "10.0");
    EXPECT_EQ(field(rows, 1, "fps_high"), "110.00");
    EXPECT_EQ(field(rows, 2, "noisy"), "false");
}

// The machine's speed from an injected calibration: measured at every change
// of title and at the end, so each run has a speed before and after.
TEST(FrameMeterCalibration, DriftDuringARunMarksTheSetting) {
    struct Case {
        std::vector<double> speeds;  // one thread; all threads is four times it
        double drift;
        bool drifted;
    };
    const Case cases[] = {
        {{1000, 1000, 1000}, 0, false},
        {{1000, 1040, 1000}, 0.04, false},
        {{1000, 1060, 1060}, 0.06, true},  // during the first run only
        {{1000, 1000, 900}, 1000.0 / 900 - 1, true},
    };
    for (const Case& c : cases) {
        size_t next = 0;
        FrameMeter meter(nullptr);
        meter.setCalibration([&] {
            // The index is clamped so that an unexpected extra call repeats the last speed instead
            // of reading past the end; the count check after finish() then reports it.
            const double s = c.speeds[std::min(next++, c.speeds.size() - 1)];
            return MachineSpeed{s, 4 * s};
        });
        double now = 0;
        for (int i = 0; i < 100; ++i) meter.frame({}, kStartTitle, now += 0.01);  // speeds 0, 1
        for (int i = 0; i < 100; ++i) meter.frame({}, kAtlasTitle, now += 0.01);  // 1, 2
        meter.finish();
        // Two titles and finish() make three measurements. The middle one is shared: it closes the
        // first run and opens the second.
        EXPECT_EQ(next, 3u);
        auto rows = meter.rows();
        ASSERT_EQ(rows.size(), 2u);
        // Drift is the faster speed over the slower, less one, so speeding up and slowing down
        // count alike: 1000 to 1060 gives 0.06 and 1000 to 900 gives 0.111.
        const double first = std::max(c.speeds[0], c.speeds[1]) / std::min(c.speeds[0], c.speeds[1]) - 1;
        EXPECT_NEAR(rows[0].drift, first, 1e-9);
        EXPECT_NEAR(rows[0].speed.oneThread, (c.speeds[0] + c.speeds[1]) / 2, 1e-9);
        // The row's speed is the mean of before and after. With all threads at four times one
        // thread, that is 4 * (a + b) / 2.
        EXPECT_NEAR(rows[0].speed.allThreads, 2 * (c.speeds[0] + c.speeds[1]), 1e-9);
        // The case does not say which run drifts, so the larger of the two is compared: in the
        // third case it is the first run, in the fourth the second.
        EXPECT_NEAR(std::max(rows[0].drift, rows[1].drift), c.drift, 1e-9);
        EXPECT_EQ(rows[0].drifted || rows[1].drifted, c.drifted);
    }
}

TEST(FrameMeterCalibration, SettlingStartsAfterTheMeasuring) {
    FrameMeter meter(nullptr);
    // The third value is how long the measuring took, in seconds. The test's clock stands still
    // during the call, so the meter has to add this time to the start of settling itself.
    meter.setCalibration([] { return MachineSpeed{1000, 4000, 0.5}; });
    double now = 0;
    // Changed at 0.01; measured from 0.01 + 0.5 + 0.25 on: 0.76 to 1.00.
    for (int i = 0; i < 100; ++i) meter.frame({}, kStartTitle, now += 0.01);
    EXPECT_EQ(meter.rows()[0].frames, 25u);
}

TEST(FrameMeterCalibration, DriftIsMarkedInTableCsvAndChart) {
    double speed = 1000;
    FrameMeter meter(nullptr);
    meter.setCalibration([&] {
        // Each measurement is a tenth slower than the last: 900 before the run and 810 after it.
        // Their mean is 855 and the drift 900 / 810 - 1 = 11.1 %, the figures looked for below.
        speed *= 0.9;
        return MachineSpeed{speed, speed};
    });
    double now = 0;
    for (int i = 0; i < 100; ++i) meter.frame({}, kStartTitle, now += 0.01);
    meter.finish();
    std::ostringstream table, csv, svg;
    meter.writeTable(table);
    meter.writeCsv(csv);
    meter.writeSvg(svg);
    EXPECT_NE(table.str().find("      855     855   11.1!"), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("!: the machine's speed changed by more than 5 % during a run."), std::string::npos);
    auto rows = csvRows(csv.str());
    EXPECT_EQ(field(rows, 1, "drifted"), "true");
    EXPECT_EQ(field(rows, 1, "speed_1_thread_mpx_s"), "855.0");
    EXPECT_EQ(field(rows, 1, "drift_pct"), "11.1");
    // The chart uses the same ring for a drifted setting as for runs that differ, so this single
    // run is ringed although it has no spread.
    EXPECT_EQ(attributes(svg.str(), "<circle class=\"noisy\"", "cx").size(), 1u);
}

// Between two neighbouring points the count follows a straight line in the logarithms of both
// count and rate. Outside the measured rates nothing is extrapolated; the answer is "below" or
// "above" the nearest count.
TEST(FrameMeterHeadline, SpriteCountAtARateOnTheLogLogCurve) {
    const std::map<int, double> curve = {{1000, 800}, {2000, 400}, {4000, 240}, {8000, 60}, {16000, 30}};
    struct Case {
        double fps;
        const char* sprites;
    };
    const Case cases[] = {
        {800, "1000"},         // exact hit at the first point
        {60, "8000"},          // exact hit inside
        {30, "16000"},         // and at the last
        {600, "1333"},         // 1000 * 2^(log(800 / 600) / log 2)
        {120, "5657"},         // halfway in log from 240 to 60: 4000 * 2^0.5
        {900, "below 1000"},   // faster than the fewest sprites ran
        {20, "above 16000"},   // slower than the most ran
    };
    for (const Case& c : cases) EXPECT_EQ(FrameMeter::spritesAt(curve, c.fps), c.sprites) << c.fps;
    // With a single point there is no segment to interpolate on, but a rate under its own can
    // still be answered with "above".
    EXPECT_EQ(FrameMeter::spritesAt({{1000, 100}}, 60), "above 1000");
}

TEST(FrameMeterHeadline, PerModeCountsAndTheAtlasSpeedUp) {
    FrameMeter meter(nullptr);
    double now = 0;
    auto visit = [&](bool atlas, int sprites, double fps) {
        const std::string title = benchmarkTitle(false, atlas, sprites);
        // As many frames as the rate make one second per visit, of which the first quarter
        // settles. Steps of 1/128 or 1/16 s are powers of two and add up without rounding.
        for (int i = 0; i < int(fps); ++i) meter.frame({}, title.c_str(), now += 1 / fps);
    };
    // Rates whose frame times add up exactly, so that no sum falls a hair
    // short of a target.
    visit(false, 1000, 128);
    visit(false, 2000, 64);
    visit(false, 4000, 16);
    visit(true, 1000, 256);
    visit(true, 2000, 128);
    visit(true, 4000, 32);
    std::ostringstream table;
    meter.writeTable(table);
    // For separate textures, 60 fps lies between 2000 sprites at 64 fps and 4000 at 16: 2000 *
    // 2^(log(64 / 60) / log 4) = 2066. The atlas at 4000 still runs at 32 fps, so its count at 30
    // is open-ended. The speed-ups compare equal counts, such as 256 / 128 = 2.
    EXPECT_EQ(meter.headline(),
              "separate textures: 2066 sprites at 60 fps, 2921 at 30 fps\n"
              "atlas: 2921 sprites at 60 fps, above 4000 at 30 fps\n"
              "atlas over separate textures: 1000: 2.00x, 2000: 2.00x, 4000: 2.00x\n");
    EXPECT_NE(table.str().find(meter.headline()), std::string::npos);
}

}  // namespace
}  // namespace velmora
