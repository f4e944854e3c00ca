// The frame meter driven by a clock the test moves by hand.
#include "frame_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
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
    EXPECT_NEAR(rows[1].fps.median, 50, 1e-6);
    EXPECT_NEAR(rows[1].presentP50Ms, 20, histogramError(20));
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

TEST_F(MeterFixture, SettingVisitedShorterThanSettlingHasNoMeasuredFrames) {
    frames(10, 0.01, kStartTitle);
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].frames, 0u);
    EXPECT_EQ(rows[0].rounds, 0);
    std::ostringstream csv, text;
    meter.writeCsv(csv);
    auto table = csvRows(csv.str());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(field(table, 1, "frames"), "0");
    EXPECT_EQ(field(table, 1, "present_interval_p50_ms"), "");
    EXPECT_EQ(field(table, 1, "fps"), "");
    EXPECT_EQ(field(table, 1, "note"), "no frames measured: visited for less than the settling time");
    // The table says why the row is empty.
    meter.writeTable(text);
    EXPECT_NE(text.str().find("separate textures          0       0  no frames measured: visited for less than the "
                              "0.25 s of settling\n"),
              std::string::npos)
        << text.str();
}

TEST_F(MeterFixture, MedianAndNinetyFifthPercentile) {
    frames(30, 0.01, kStartTitle);  // start and settling
    // Measured: 90 frames of 10 ms, 10 of 50 ms: median 10, 95th percentile 50.
    frames(90, 0.01, kStartTitle);
    frames(10, 0.05, kStartTitle);
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 1u);
    // 30 - 1 - 24 = 5 settled frames of 10 ms come before the 100.
    EXPECT_EQ(rows[0].frames, 105u);
    EXPECT_NEAR(rows[0].presentP50Ms, 10, histogramError(10));
    EXPECT_NEAR(rows[0].presentP95Ms, 50, histogramError(50));
    EXPECT_NEAR(rows[0].fps.median, 105 / (95 * 0.01 + 10 * 0.05), 1e-6);
}

TEST(FrameMeterPercentile, MedianAveragesTheMiddlePairAndP95AndP99AreNearestRank) {
    struct Case {
        std::vector<double> ms;  // each at least 10, so the first ends after settling
        double median, p95, p99;
    };
    const Case cases[] = {
        {{70}, 70, 70, 70},
        {{40, 80}, 60, 80, 80},
        {{30, 10, 20}, 20, 30, 30},
        // 20 values: rank ceil(0.95 * 20) = 19 is 190 ms, not the maximum;
        // ceil(0.99 * 20) = 20 is.
        {{200, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190},
         105, 190, 200},
        // 21 values: rank ceil(19.95) = 20 and ceil(20.79) = 21.
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210},
         110, 200, 210},
    };
    for (const Case& c : cases) {
        double now = 0;
        FrameMeter meter(nullptr);
        meter.frame({}, kStartTitle, now);
        now = 0.24;  // still settling: not measured
        meter.frame({}, kStartTitle, now);
        for (double ms : c.ms) {
            now += ms / 1000;
            meter.frame({}, kStartTitle, now);
        }
        FrameMeter::Row row = meter.rows()[0];
        ASSERT_EQ(row.frames, c.ms.size());
        EXPECT_NEAR(row.presentP50Ms, c.median, histogramError(c.median));
        EXPECT_NEAR(row.presentP95Ms, c.p95, histogramError(c.p95));
        EXPECT_NEAR(row.presentP99Ms, c.p99, histogramError(c.p99));
    }
}

// Frame times spread over four orders of magnitude, none repeated: every
// percentile comes from a bucket of different times, never an exact one.
TEST(FrameMeterPercentile, HistogramKeepsMedianAndP95WithinItsError) {
    std::vector<double> ms = {300};  // past the settling time
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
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
    const double p95 = sorted[size_t(std::ceil(0.95 * 20001)) - 1];
    FrameMeter::Row row = meter.rows()[0];
    ASSERT_EQ(row.frames, 20001u);
    EXPECT_NEAR(row.presentP50Ms, median, histogramError(median));
    EXPECT_NEAR(row.presentP95Ms, p95, histogramError(p95));
    EXPECT_NE(row.presentP50Ms, median);  // really read from the histogram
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

// Status lines show measured frames: their second starts after the settling.
TEST_F(MeterFixture, StatusLineAboutOnceASecondFitsEightyColumns) {
    frames(1, 0.01, kStartTitle);
    frames(24, 0.01, kStartTitle);                  // settling
    frames(99, 0.01, kStartTitle, {12, 2000, 11});  // 0.99 s measured: no line yet
    EXPECT_EQ(status.str(), "");
    frames(1, 0.01, kStartTitle, {12, 2000, 11});
    EXPECT_EQ(status.str(), "1000 sprites, separate textures: 100 fps, 10.00 ms, 12 draw calls\n");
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
    for (int i = 0; i < 25; ++i) meter.frame({}, kStartTitle, now += 0.01);  // the start and settling
    for (int i = 0; i < 101; ++i) meter.frame({12, 2000, 11}, kStartTitle, now += 0.01);
    EXPECT_EQ(status.str(),
              "100.0 fps, 10.000 ms/frame, per frame: 12 draw calls, 2000 triangles, 11 texture "
              "changes | ref | " +
                  std::string(kStartTitle) + "\n");
}

TEST(FrameMeterStatus, ATitleTooLongForTheLineIsCut) {
    std::ostringstream status;
    FrameMeter meter(&status);
    const std::string title(200, 'x');
    double now = 0;
    for (int i = 0; i < 126; ++i) meter.frame({}, title.c_str(), now += 0.01);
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

// Rounds as the script begins them: the progress names the round, the place
// in it and the setting's whole mode, within 80 columns.
TEST_F(MeterFixture, ProgressNamesTheRoundAndTheWholeMode) {
    meter.setPlan(28);
    for (int round = 0; round < 12; ++round) {
        meter.beginRound(-1);
        frames(50, 0.01, kStartTitle);
        frames(50, 0.01, kBigTitle);
    }
    meter.beginRound(100);  // 100 s of the rounds' time left
    frames(50, 0.01, kBigTitle);
    frames(1, 0.01, kStartTitle);
    meter.finish();
    const std::string text = status.str();
    EXPECT_NE(text.find("round 1, 2/28: 64000 sprites, single texture, atlas \u2014 100 fps\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("round 12, 1/28: 1000 sprites, separate textures"), std::string::npos) << text;
    // Half a second of the 100 gone.
    EXPECT_NE(text.find("round 13, 1/28: 64000 sprites, single texture, atlas \u2014 100 fps, about 2 min left\n"),
              std::string::npos)
        << text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size() - 2, 80u) << line;
    // The same title in two rounds in a row is two visits: one in each round.
    EXPECT_EQ(meter.rows()[1].rounds, 13);
    EXPECT_EQ(meter.rows()[0].rounds, 12);
}

// At a place of two digits and a rate of four, the name and "about" do not
// both fit: the name stays whole and the time left goes without "about".
TEST_F(MeterFixture, ProgressKeepsTheWholeModeAtItsLongest) {
    meter.setPlan(28);
    for (int round = 0; round < 13; ++round) {
        meter.beginRound(-1);
        frames(50, 0.01, kStartTitle);
    }
    meter.beginRound(100);
    for (int i = 0; i < 10; ++i) {
        frames(1000, 0.000365, kStartTitle);
        frames(1000, 0.000365, kBigTitle);
    }
    frames(1, 0.01, kStartTitle);
    meter.finish();
    const std::string text = status.str();
    EXPECT_NE(text.find("round 14, 20/28: 64000 sprites, single texture, atlas \u2014 2740 fps, 2 min left\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("round 14, 19/28: 1000 sprites, separate textures \u2014 2740 fps, about 2 min left\n"),
              std::string::npos)
        << text;
    std::istringstream lines(text);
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

MeterContext fullContext() {
    MeterContext c;
    c.device = "fast, 4 threads";
    c.pixelLoop = "AVX2";
    c.processor = "Test CPU (family 25, model 1, stepping 1), 4 hardware threads";
    c.operatingSystem = "Test OS, Linux 6.1.0 x86_64";
    c.build = "Release, commit 0123456789";
    c.date = "2026-12-24 22:00 UTC";
    return c;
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

// Pulls the points="..." of every data line (those with a stroke width of
// 2) out of the chart.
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

// A sweep in rounds as the script types it: each round visits every
// setting once, in an order shuffled from a seed, for half a second (a
// quarter settling, a quarter measured) at the rate `fps` gives for that
// round; `stats` gives what the device counted a frame. The meter is left
// open: the last visit ends at the next frame or at finish().
struct Sweep {
    struct Setting {
        bool single, atlas;
        int sprites;
    };
    std::vector<Setting> settings;
    std::function<double(int round, const Setting&)> fps;
    std::function<FrameStats(const Setting&)> stats = [](const Setting&) { return FrameStats{}; };

    void run(FrameMeter& meter, double& now, int rounds, uint32_t seed = 7) const {
        std::mt19937 shuffle(seed);
        std::vector<size_t> order(settings.size());
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), shuffle);
            meter.beginRound(-1);
            for (size_t i : order) {
                const Setting& s = settings[i];
                const std::string title = benchmarkTitle(s.single, s.atlas, s.sprites);
                const double step = 1 / fps(round, s);
                for (double t = 0; t < 0.5; t += step) meter.frame(stats(s), title.c_str(), now += step);
            }
        }
    }
};

TEST(FrameMeterStatistics, MedianIntervalFromOrderStatisticsOnKnownSamples) {
    // The ranks are the standard ones for a 95 % distribution-free interval
    // of the median: n = 6 to 8 the extremes, 9 the 2nd and 8th, 10 the 2nd
    // and 9th, 20 the 6th and 15th; below 6 none covers 95 %.
    struct Case {
        int n;
        bool bounded;
        int lowRank, highRank;  // 1-based, of the values 1 .. n
        double coverage;
    };
    const Case cases[] = {
        {1, false, 1, 1, 0},          {5, false, 1, 5, 0},          {6, true, 1, 6, 1 - 2.0 / 64},
        {8, true, 1, 8, 1 - 2.0 / 256}, {9, true, 2, 8, 1 - 20.0 / 512}, {10, true, 2, 9, 1 - 22.0 / 1024},
        {20, true, 6, 15, 1 - 2 * 21700.0 / 1048576},
    };
    for (const Case& c : cases) {
        // The values 1 .. n in a scrambled order, ten times each: the
        // interval reads them sorted.
        std::vector<double> values;
        for (int i = 0; i < c.n; ++i) values.push_back(10.0 * ((i * 7) % c.n + 1));
        const meter::MedianInterval m = meter::medianInterval(values);
        EXPECT_EQ(m.n, c.n);
        EXPECT_DOUBLE_EQ(m.median, 10.0 * (c.n + 1) / 2) << c.n;
        EXPECT_EQ(m.bounded, c.bounded) << c.n;
        EXPECT_DOUBLE_EQ(m.low, 10.0 * c.lowRank) << c.n;
        EXPECT_DOUBLE_EQ(m.high, 10.0 * c.highRank) << c.n;
        EXPECT_NEAR(m.coverage, c.coverage, 1e-12) << c.n;
        if (c.bounded) {
            EXPECT_GE(m.coverage, 0.95) << c.n;
        }
    }
    EXPECT_EQ(meter::medianInterval({}).n, 0);
}

// The line is 3.5 deviations of a measurement's change over `lag` places:
// wandering at that distance counts, a level that moved once hardly does.
TEST(FrameMeterStatistics, OutlierLineFromStepsOnKnownSeries) {
    const double perStep = 3.5 / (0.6745 * std::sqrt(2.0));
    struct Case {
        const char* what;
        std::vector<double> series;
        size_t lag;
        double line;
    };
    const Case cases[] = {
        {"none", {}, 1, 0},
        {"no step at this lag", {1.0, 1.1}, 2, 0},
        {"steady", std::vector<double>(9, 1.0), 1, 0},
        // Steps 0.02, 0.04, 0.02, 0.04: the median step 0.03.
        {"wandering", {1.0, 1.02, 0.98, 1.0, 0.96}, 1, 0.03 * perStep},
        // One move of a quarter among steps of 0.01: the median step 0.01,
        // where the MAD of these values (0.125) would put the line at 0.65.
        {"moved half-way", {1.0, 1.01, 1.0, 1.01, 1.0, 1.25, 1.26, 1.25, 1.26, 1.25}, 1, 0.01 * perStep},
        // Two steps of the eight are a stray's.
        {"a stray", {1.0, 1.01, 1.0, 1.01, 0.5, 1.01, 1.0, 1.01, 1.0}, 1, 0.01 * perStep},
        // Rounds of two: within a round the steps are 0.1, from one round to
        // the next 0.02 (1.0 to 1.02 to 1.0, 1.1 to 1.12 to 1.1).
        {"a round apart", {1.0, 1.1, 1.02, 1.12, 1.0, 1.1, 1.02, 1.12}, 2, 0.02 * perStep},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(meter::outlierLineFromSteps(c.series, c.lag), c.line, 1e-9) << c.what;
}

// The machine is a third slower or faster from round to round, and the
// rounds come in shuffled orders: each round's ratio is still the one put
// in, so its median and its whole interval are.
TEST(FrameMeterRatios, RatiosAndTextureChangeCostFromShuffledRoundsAreTheInjectedOnes) {
    const double speed[] = {1.0, 0.7, 1.3, 0.9, 1.1, 0.75, 1.25, 1.0};
    Sweep sweep;
    for (bool single : {false, true})
        for (bool atlas : {false, true}) sweep.settings.push_back({single, atlas, 4000});
    // Rates 100, 150, 120 and 180 times the round's speed.
    sweep.fps = [&](int round, const Sweep::Setting& s) {
        return speed[round] * (s.single ? (s.atlas ? 180 : 120) : (s.atlas ? 150 : 100));
    };
    FrameMeter meter(nullptr);
    double now = 0;
    sweep.run(meter, now, 8);
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 4u);
    const double ratios[] = {1.5, 1.2, 1.8};
    for (int mode = 1; mode < 4; ++mode) {
        const meter::MedianInterval& r = rows[size_t(mode)].overSeparate;
        EXPECT_EQ(r.n, 8);
        EXPECT_TRUE(r.bounded);
        EXPECT_NEAR(r.median, ratios[mode - 1], 1e-3) << mode;
        EXPECT_NEAR(r.low, ratios[mode - 1], 1e-3) << mode;
        EXPECT_NEAR(r.high, ratios[mode - 1], 1e-3) << mode;
    }
    EXPECT_EQ(rows[0].overSeparate.n, 0);  // separate textures over itself: none

    // A texture change: the frame of separate textures takes 999 draw calls
    // more, each 2 us more, over a base that moves from round to round.
    Sweep costs;
    costs.settings = {{false, false, 4000}, {false, true, 4000}};
    costs.fps = [&](int round, const Sweep::Setting& s) {
        return 1 / (0.004 * speed[round] + (s.atlas ? 0 : 999 * 2e-6));
    };
    costs.stats = [](const Sweep::Setting& s) { return FrameStats{s.atlas ? 1u : 1000u, 8000, s.atlas ? 0u : 999u}; };
    FrameMeter paid(nullptr);
    now = 0;
    costs.run(paid, now, 8, 99);
    rows = paid.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(rows[0].textureChangeUs.median, 2, 0.02);
    EXPECT_NEAR(rows[0].textureChangeUs.low, 2, 0.02);
    EXPECT_NEAR(rows[0].textureChangeUs.high, 2, 0.02);
    EXPECT_EQ(rows[1].textureChangeUs.n, 0);  // only on the separate-texture row
}

// The table's and the CSV's time a frame is one over the same frames' rate,
// whatever the Presents' rhythm, and the interval percentiles say what they are.
TEST(FrameMeterStatistics, FrameTimeIsOneOverTheFrameRateWhateverThePresentsRhythm) {
    struct Case {
        const char* what;
        std::vector<double> cycleMs;  // repeated 100 times
        double p50, msPerFrame;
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
        meter.frame({}, kStartTitle, now = 0.2499);  // settling; the cycles are measured
        for (int i = 0; i < 100; ++i)
            for (double ms : c.cycleMs) meter.frame({}, kStartTitle, now += ms / 1000);
        FrameMeter::Row row = meter.rows()[0];
        EXPECT_NEAR(row.presentP50Ms, c.p50, histogramError(c.p50)) << c.what;
        EXPECT_NEAR(row.msPerFrame, c.msPerFrame, 1e-9) << c.what;
        EXPECT_DOUBLE_EQ(row.msPerFrame, 1000 / row.fps.median) << c.what;
        EXPECT_EQ(row.stalls.frames, 0u) << c.what;  // two kinds of Present are no stall
        std::ostringstream csv;
        meter.writeCsv(csv);
        auto table = csvRows(csv.str());
        EXPECT_NEAR(std::stod(field(table, 1, "ms_per_frame")), 1000 / std::stod(field(table, 1, "fps")), 1e-3);
    }
}

// A process stopped for two seconds in the middle of a setting: one frame
// far outside the rest, counted and named in the row.
TEST(FrameMeterStatistics, AStallIsCountedAndNamedInItsRow) {
    FrameMeter meter(nullptr);
    double now = 0;
    for (int i = 0; i < 200; ++i) meter.frame({}, kStartTitle, now += 0.004 + 0.001 * (i % 3));
    meter.frame({}, kStartTitle, now += 2.0);
    for (int i = 0; i < 200; ++i) meter.frame({}, kStartTitle, now += 0.004 + 0.001 * (i % 3));
    for (int i = 0; i < 100; ++i) meter.frame({}, kAtlasTitle, now += 0.01);
    auto rows = meter.rows();
    EXPECT_EQ(rows[0].stalls.frames, 1u);
    EXPECT_NEAR(rows[0].stalls.longestSeconds, 2.0, histogramError(2.0));
    EXPECT_EQ(rows[1].stalls.frames, 0u);
    std::ostringstream table, csv;
    meter.writeTable(table);
    meter.writeCsv(csv);
    EXPECT_NE(table.str().find("  1 stall, longest 2000 ms\n"), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("stall: a frame whose modified Z-score exceeds 3.5"), std::string::npos);
    auto fields = csvRows(csv.str());
    EXPECT_EQ(field(fields, 1, "stalls"), "1");
    EXPECT_EQ(field(fields, 1, "longest_stall_ms"), "2000.0");
    EXPECT_EQ(field(fields, 2, "stalls"), "0");
}

// Six rounds of four settings (separate textures and the atlas at 1000 and
// 2000 sprites) whose frames hold still at 200 fps, two seconds a round.
void sweepFourSettingsSteadily(FrameMeter& meter, double& now) {
    Sweep sweep;
    for (bool atlas : {false, true})
        for (int sprites : {1000, 2000}) sweep.settings.push_back({false, atlas, sprites});
    sweep.fps = [](int, const Sweep::Setting&) { return 200.0; };
    sweep.run(meter, now, 6);
    meter.finish();
}

// The calibration's clock is the test's: the machine runs at 1000 (one
// thread) and 4000 (all), except while a hog takes a part off it; a
// wandering machine (a virtual one's neighbours) reads 1000, 1000 + w and
// 1000 - w in turn, and its start may read low.
TEST(FrameMeterCalibration, MarksOnlyWhereTheSpeedLeftTheUsualByMoreThanFivePercentAndTheNoise) {
    struct Case {
        const char* what;
        std::vector<double> backToBack;  // one thread's at the start
        double wander;                   // w, as a part of 1000
        double hog;                      // the part it takes
        bool marked;
        double limit;  // the calibration's
    };
    const std::vector<double> steady(5, 1000), repeatsTo12{1000, 880, 1000, 1120, 1000},
        lowStart{915, 918, 920, 922, 925};
    // Wandering by 4 % with a period of three measurements: a round of four
    // settings (a measurement each) apart, the steps are 4, 8 and 4 % in
    // turn, so the median step is 4 % and the outliers' line 3.5 deviations,
    // 3.5 / (0.6745 sqrt 2) times that.
    const double wanderLine = 0.04 * 3.5 / (0.6745 * std::sqrt(2.0));
    const Case cases[] = {
        {"quiet", steady, 0, 0, false, 0.05},
        {"a 4 % hog is within 5 %", steady, 0, 0.04, false, 0.05},
        {"a 20 % hog", steady, 0, 0.2, true, 0.05},
        // Five measurements at the start, one of them 12 % off, set no line.
        {"a 20 % hog after a start that strayed by 12 %", repeatsTo12, 0, 0.2, true, 0.05},
        {"a machine wandering by 4 % whose start read 8 % slow", lowStart, 0.04, 0, false, wanderLine},
        {"a 10 % hog on it is within its wandering", lowStart, 0.04, 0.1, false, wanderLine},
        {"a 60 % hog on it", lowStart, 0.04, 0.6, true, wanderLine},
    };
    for (const Case& c : cases) {
        double now = 0;
        // The hog runs through the middle third of the sweep, rounds 3 and 4
        // of 6 (two seconds each), from after the first calibration of the
        // one to before the last of the other.
        const double round = 4 * 0.5, hogFrom = 2 * round + 0.1, hogTo = 4 * round - 0.1;
        size_t calls = 0;
        FrameMeter meter(nullptr);
        meter.setCalibration([&] {
            const double wander = 1 + c.wander * ((calls % 3 == 1) - (calls % 3 == 2));
            const double usual = calls < c.backToBack.size() ? c.backToBack[calls] : 1000 * wander;
            ++calls;
            const double part = now >= hogFrom && now < hogTo ? 1 - c.hog : 1;
            return MachineSpeed{usual * part, 4 * usual * part};
        });
        sweepFourSettingsSteadily(meter, now);
        const FrameMeter::Calibration& cal = meter.calibration();
        EXPECT_EQ(cal.repeats, 5) << c.what;
        EXPECT_EQ(cal.measured, static_cast<int>(calls)) << c.what;
        std::vector<double> sorted = c.backToBack;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_NEAR(cal.start.oneThread, sorted[2], 1e-9) << c.what;
        double noise = 0;
        for (double s : c.backToBack) noise = std::max(noise, std::abs(s / cal.start.oneThread - 1));
        EXPECT_NEAR(cal.noise, noise, 1e-9) << c.what;
        // The median and the MAD of so few measurements move by up to one
        // step of the wandering when the hog's take one side.
        EXPECT_NEAR(cal.reference.oneThread, 1000, 1000 * c.wander + 1e-9) << c.what;
        EXPECT_NEAR(cal.limit(), c.limit, c.wander / 2 + 1e-9) << c.what;
        for (const FrameMeter::Row& r : meter.rows()) {
            EXPECT_EQ(r.drifted, c.marked) << c.what << ": " << r.title;
            // Rounds 3 and 4 overlapped the hog; the others did not.
            EXPECT_EQ(r.driftedRounds, c.marked ? 2 : 0) << c.what << ": " << r.title;
            // The visits inside the hog's time, if it wandered then too.
            EXPECT_NEAR(r.drift, std::max(c.hog, c.wander), c.wander + 1e-9) << c.what;
        }
    }
}

// A machine that became a quarter faster half-way through the sweep: its
// usual speed lies in one half or between them, and the visits on the other
// side are marked, not hidden behind a line the move itself would widen.
TEST(FrameMeterCalibration, AMachineThatChangedSpeedHalfWayIsMarked) {
    double now = 0;
    const double round = 4 * 0.5;
    FrameMeter meter(nullptr);
    meter.setCalibration([&] {
        const double part = now >= 3 * round + 0.1 ? 1.25 : 1.0;
        return MachineSpeed{1000 * part, 4000 * part};
    });
    sweepFourSettingsSteadily(meter, now);
    EXPECT_NEAR(meter.calibration().limit(), FrameMeter::noisyLimit, 1e-9);
    for (const FrameMeter::Row& r : meter.rows()) {
        EXPECT_TRUE(r.drifted) << r.title;
        EXPECT_GE(r.driftedRounds, 3) << r.title;
        EXPECT_EQ(r.driftByRound.size(), 6u) << r.title;
    }
}

TEST(FrameMeterCalibration, SettlingStartsAfterTheBackToBackMeasuring) {
    FrameMeter meter(nullptr);
    meter.setCalibration([] { return MachineSpeed{1000, 4000, 0.045}; });
    double now = 0;
    // Changed at 0.01; five calibrations of 0.045 s, then the quarter second:
    // measured from 0.485 on, 0.49 to 1.00.
    for (int i = 0; i < 100; ++i) meter.frame({}, kStartTitle, now += 0.01);
    EXPECT_EQ(meter.rows()[0].frames, 52u);
}

// Every report shows the marks: the table's "!" and "*", the CSV's columns,
// the chart's rings only on the points that have them.
TEST(FrameMeterCalibration, DriftAndWideIntervalsAreMarkedInTableCsvAndChart) {
    double now = 0;
    FrameMeter meter(nullptr);
    meter.setContext(fullContext());
    meter.setCalibration([&] {
        const double part = now > 3 && now < 5 ? 0.8 : 1.0;  // two thirds of the second round
        return MachineSpeed{1000 * part, 4000 * part};
    });
    Sweep sweep;
    for (bool atlas : {false, true})
        for (int sprites : {1000, 2000, 4000}) sweep.settings.push_back({false, atlas, sprites});
    // The atlas's 4000 sprites alternate 100 and 125 fps: a wide interval.
    sweep.fps = [](int round, const Sweep::Setting& s) {
        return s.atlas && s.sprites == 4000 && round % 2 ? 125.0 : 100.0;
    };
    sweep.run(meter, now, 8);
    meter.finish();
    auto rows = meter.rows();
    int drifted = 0;
    for (const FrameMeter::Row& r : rows) drifted += r.drifted;
    EXPECT_GT(drifted, 0);
    EXPECT_LT(drifted, 6);
    EXPECT_TRUE(rows[5].wide);
    EXPECT_FALSE(rows[4].wide);
    std::ostringstream table, csv, svg;
    meter.writeTable(table);
    meter.writeCsv(csv);
    meter.writeSvg(svg);
    EXPECT_NE(table.str().find("!: in at least one round the machine's speed lay further than 5.0 % from the run's "
                               "median"),
              std::string::npos)
        << table.str();
    EXPECT_NE(table.str().find("*: the interval reaches further than 5 %"), std::string::npos);
    auto fields = csvRows(csv.str());
    int csvDrifted = 0;
    for (size_t i = 1; i <= rows.size(); ++i) csvDrifted += field(fields, i, "drifted") == "true";
    EXPECT_EQ(csvDrifted, drifted);
    EXPECT_EQ(field(fields, 6, "wide"), "true");
    EXPECT_EQ(field(fields, 5, "wide"), "false");
    // Rings on the drifted and the wide points only; an interval bar on each.
    size_t ringed = 0;
    for (const FrameMeter::Row& r : rows) ringed += r.drifted || r.wide;
    EXPECT_EQ(attributes(svg.str(), "<circle class=\"ring\"", "cx").size(), ringed);
    EXPECT_EQ(attributes(svg.str(), "<line class=\"interval\"", "x1").size(), 6u);
}

// The CSV's columns by name, each row as long as the header, and the
// figures only on the rows they belong to.
TEST_F(MeterFixture, CsvOpensWithCommentedContextAndHasTheNamedColumns) {
    meter.setContext(fullContext());
    Sweep sweep;
    sweep.settings = {{false, false, 1000}, {false, true, 1000}};
    sweep.fps = [](int, const Sweep::Setting& s) { return s.atlas ? 200.0 : 100.0; };
    sweep.stats = [](const Sweep::Setting& s) { return FrameStats{s.atlas ? 1u : 812u, 2000, s.atlas ? 0u : 811u}; };
    sweep.run(meter, now, 6);
    meter.frame({}, "say \"hi\", twice", now += 0.01);
    meter.frame({}, "say \"hi\", twice", now += 0.01);
    std::ostringstream csv;
    meter.writeCsv(csv);
    const std::string text = csv.str();
    EXPECT_EQ(text.rfind("# device: fast, 4 threads\n"
                         "# pixel loop: AVX2\n"
                         "# processor: Test CPU (family 25, model 1, stepping 1), 4 hardware threads\n"
                         "# system: Test OS, Linux 6.1.0 x86_64\n"
                         "# build: Release, commit 0123456789\n"
                         "# date: 2026-12-24 22:00 UTC\n"
                         "# rounds: 6\n"
                         "title,",
                         0),
              0u)
        << text;
    auto table = csvRows(text);
    ASSERT_EQ(table.size(), 4u);
    for (const auto& row : table) EXPECT_EQ(row.size(), table[0].size());
    for (const char* column : {"fps", "fps_ci_low", "fps_ci_high", "ms_per_frame", "rounds", "drifted",
                               "texture_change_us", "texture_change_us_low", "texture_change_us_high",
                               "present_interval_p50_ms", "present_interval_p95_ms", "present_interval_p99_ms"})
        EXPECT_NE(std::find(table[0].begin(), table[0].end(), column), table[0].end()) << column;
    EXPECT_EQ(field(table, 1, "mode"), "separate textures");
    EXPECT_EQ(field(table, 1, "rounds"), "6");
    EXPECT_EQ(field(table, 1, "fps"), "100.00");
    EXPECT_EQ(field(table, 1, "fps_ci_low"), "100.00");
    EXPECT_EQ(field(table, 1, "ms_per_frame"), "10.0000");
    EXPECT_EQ(field(table, 1, "draw_calls_per_frame"), "812.00");
    // 5 ms a frame in 811 draw calls fewer: 6.165 us each.
    EXPECT_NEAR(std::stod(field(table, 1, "texture_change_us")), 5000 / 811.0, 1e-3);
    EXPECT_NE(field(table, 1, "texture_change_us_low"), "");
    EXPECT_EQ(field(table, 2, "texture_change_us"), "");
    EXPECT_EQ(field(table, 2, "over_separate"), "2.0000");
    EXPECT_EQ(field(table, 1, "over_separate"), "");
    EXPECT_EQ(field(table, 1, "drifted"), "");  // no calibration
    EXPECT_EQ(field(table, 1, "device"), "fast, 4 threads");
    // Quotes doubled, commas kept inside the field.
    EXPECT_EQ(field(table, 3, "title"), "say \"hi\", twice");
    EXPECT_EQ(field(table, 3, "sprites"), "");
}

TEST_F(MeterFixture, TableHeadingNamesTheContextAndRowsAreSortedByModeThenCount) {
    meter.setContext(fullContext());
    frames(100, 0.01, kBigTitle);
    frames(100, 0.02, kAtlasTitle);
    frames(100, 0.01, kStartTitle, {812, 2000, 813});
    frames(5, 0.01, "Velmora");
    std::ostringstream table;
    meter.writeTable(table);
    std::string text = table.str();
    EXPECT_EQ(text.rfind("Frame meter: device fast, 4 threads, pixel loop AVX2, processor Test CPU (family 25, "
                         "model 1, stepping 1), 4 hardware threads, system Test OS, Linux 6.1.0 x86_64, build "
                         "Release, commit 0123456789, date 2026-12-24 22:00 UTC, rounds 1\n",
                         0),
              0u)
        << text;
    // On a device that draws without it, the pixel loop is the calibration's.
    MeterContext gl = fullContext();
    gl.device = "gl, llvmpipe";
    gl.deviceKind = "gl";
    meter.setContext(gl);
    std::ostringstream glTable;
    meter.writeTable(glTable);
    EXPECT_EQ(glTable.str().rfind("Frame meter: device gl, llvmpipe, pixel loop AVX2, in the calibration only, "
                                  "processor Test CPU",
                                  0),
              0u)
        << glTable.str();
    const size_t separate = text.find("   1000  separate textures");
    const size_t atlas = text.find("   1000  atlas");
    const size_t big = text.find("  64000  single texture, atlas");
    const size_t untitled = text.find("  Velmora\n");
    ASSERT_NE(separate, std::string::npos) << text;
    EXPECT_LT(separate, atlas);
    EXPECT_LT(atlas, big);
    EXPECT_LT(big, untitled);
    // Whole numbers print whole: 100 fps, no "100.0"; 50 fps keeps a decimal.
    EXPECT_NE(text.find("   1000  separate textures          1      75      100              -*    10.000"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  50.0 "), std::string::npos) << text;
    EXPECT_EQ(text.find("812.0"), std::string::npos) << text;
}

TEST(FrameMeterChart, LogLogWithIntervalBarsTargetLinesRingsWhereWideAndTheAnswerPanels) {
    double now = 0;
    FrameMeter meter(nullptr);
    meter.setContext(fullContext());
    // 1000, 10000 and 100000 sprites at 1000, 100 and 10 fps, in two modes
    // (the atlas a quarter faster), over eight rounds; the atlas's 10000
    // alternates 125 and 150 fps: wide.
    Sweep sweep;
    for (bool atlas : {false, true})
        for (int sprites : {1000, 10000, 100000}) sweep.settings.push_back({false, atlas, sprites});
    sweep.fps = [](int round, const Sweep::Setting& s) {
        const double base = 1e6 / s.sprites * (s.atlas ? 1.25 : 1);
        return s.atlas && s.sprites == 10000 && round % 2 ? base * 1.2 : base;
    };
    sweep.stats = [](const Sweep::Setting& s) {
        return FrameStats{s.atlas ? 1u : uint32_t(s.sprites / 2), 0, s.atlas ? 0u : uint32_t(s.sprites / 2 - 1)};
    };
    sweep.run(meter, now, 8);
    std::ostringstream out;
    meter.writeSvg(out);
    const std::string svg = out.str();
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_NE(svg.find("sprites per frame (log scale)"), std::string::npos);
    EXPECT_NE(svg.find("frames per second (log scale)"), std::string::npos);
    EXPECT_NE(svg.find("device fast, 4 threads, pixel loop AVX2, processor Test CPU"), std::string::npos);
    EXPECT_NE(svg.find(">separate textures</text>"), std::string::npos);
    EXPECT_NE(svg.find(">atlas</text>"), std::string::npos);
    EXPECT_EQ(svg.find(">single texture"), std::string::npos);

    auto lines = polylines(svg);
    ASSERT_EQ(lines.size(), 2u);
    double x[3], y[3];
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "%lf,%lf %lf,%lf %lf,%lf", &x[0], &y[0], &x[1], &y[1], &x[2], &y[2]),
              6)
        << lines[0];
    // Decades are equal steps on both axes, and more is higher.
    EXPECT_NEAR(x[1] - x[0], x[2] - x[1], 0.15);
    EXPECT_NEAR(y[1] - y[0], y[2] - y[1], 0.15);
    EXPECT_LT(x[0], x[1]);
    EXPECT_LT(y[0], y[1]);
    // The 60 and 30 fps lines: 30 lies log10(2) of a decade below 60.
    std::vector<double> targets = attributes(svg, "<line class=\"target\"", "y1");
    ASSERT_EQ(targets.size(), 2u);
    const double decade = y[2] - y[1];
    EXPECT_NEAR(targets[1] - targets[0], decade * std::log10(2.0), 0.15);
    EXPECT_NEAR(targets[0] - y[1], decade * std::log10(100.0 / 60), 0.15);
    // Every point marked with its interval; only the wide one ringed.
    EXPECT_EQ(attributes(svg, "<circle class=\"point\"", "cx").size(), 6u);
    EXPECT_EQ(attributes(svg, "<line class=\"interval\"", "x1").size(), 6u);
    std::vector<double> rings = attributes(svg, "<circle class=\"ring\"", "cx");
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(rings[0], x[1], 0.15);
    EXPECT_NE(svg.find(">interval past 5 % or machine drifted</text>"), std::string::npos);
    // The panels: the gain and the cost at each of the three counts, and the
    // caption with the cost at the largest: 1 / (10 fps * 1.25) less than
    // 1 / (10 fps) in 49999 draw calls, 0.4 us each.
    EXPECT_EQ(attributes(svg, "<circle class=\"panel-point\"", "cx").size(), 6u);
    EXPECT_NE(svg.find(">atlas over separate textures (frame rate ratio)</text>"), std::string::npos);
    EXPECT_NE(svg.find("a texture change costs 0.400 \u00b5s (0.400 to 0.400) on fast, 4 threads at 100000 sprites; "
                       "the atlas draws 1.25x (1.25 to 1.25) as fast"),
              std::string::npos)
        << svg;
}

// A target line's label stays at the right end unless a curve ends on it
// there and the left end is clearer: the largest counts often run at about
// 60 fps, and the label would sit on their points.
TEST(FrameMeterChart, TargetLabelsGoToTheEndTheCurvesLeaveClear) {
    struct Case {
        double fewFps, manyFps;  // at 1000 and 8000 sprites
        const char *sixty, *thirty;  // the labels' anchors
    };
    const Case cases[] = {
        {480, 60, "start", "end"},   // the curve ends on 60 fps
        {480, 31, "end", "start"},   // ... on 30 fps
        {2000, 300, "end", "end"},   // above both lines
        {60, 60, "end", "end"},      // flat on 60 fps: both ends crowded, the right kept
    };
    for (const Case& c : cases) {
        double now = 0;
        FrameMeter meter(nullptr);
        Sweep sweep;
        sweep.settings = {{false, false, 1000}, {false, false, 8000}};
        sweep.fps = [&](int, const Sweep::Setting& s) { return s.sprites == 1000 ? c.fewFps : c.manyFps; };
        sweep.run(meter, now, 2);
        std::ostringstream out;
        meter.writeSvg(out);
        const std::string svg = out.str();
        const auto labelAnchor = [&](const std::string& label) {
            const size_t end = svg.find(">" + label + "</text>");
            if (end == std::string::npos) return std::string("missing");
            const size_t start = svg.rfind("<text", end);
            const size_t a = svg.find("text-anchor=\"", start) + 13;
            return svg.substr(a, svg.find('"', a) - a);
        };
        EXPECT_EQ(labelAnchor("60 fps"), c.sixty) << c.fewFps << " to " << c.manyFps;
        EXPECT_EQ(labelAnchor("30 fps"), c.thirty) << c.fewFps << " to " << c.manyFps;
    }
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

TEST(FrameMeterHeadline, PerModeCountsTheRatiosAndTheTextureChangeCost) {
    FrameMeter meter(nullptr);
    meter.setDevice("gl, llvmpipe");
    double now = 0;
    // Rates whose frame times add up exactly, so that no sum falls a hair
    // short of a target; six rounds, so every figure has its interval.
    Sweep sweep;
    for (bool atlas : {false, true})
        for (int sprites : {1000, 2000, 4000}) sweep.settings.push_back({false, atlas, sprites});
    sweep.fps = [](int, const Sweep::Setting& s) {
        const double separate = s.sprites == 1000 ? 128 : s.sprites == 2000 ? 64 : 16;
        return s.atlas ? 2 * separate : separate;
    };
    // 1000 draw calls more a frame without the atlas.
    sweep.stats = [](const Sweep::Setting& s) { return FrameStats{s.atlas ? 1u : 1001u, 0, 0}; };
    sweep.run(meter, now, 6);
    std::ostringstream table;
    meter.writeTable(table);
    EXPECT_EQ(meter.headline(),
              "separate textures: 2066 sprites at 60 fps, 2921 at 30 fps\n"
              "atlas: 2921 sprites at 60 fps, above 4000 at 30 fps\n"
              "atlas over separate textures: 1000: 2.00x (2.00 to 2.00), 2000: 2.00x (2.00 to 2.00), 4000: 2.00x "
              "(2.00 to 2.00)\n"
              "a texture change costs, in \u00b5s, on gl, llvmpipe: 1000: 3.91 (3.91 to 3.91), 2000: 7.81 (7.81 to "
              "7.81), 4000: 31.2 (31.2 to 31.2)\n");
    EXPECT_NE(table.str().find(meter.headline()), std::string::npos);
}

}  // namespace
}  // namespace velmora
