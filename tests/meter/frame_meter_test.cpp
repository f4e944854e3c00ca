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

const char* kStartTitle =
    "Velmora: singleTexture=false ([s]), useTextureAtlas=false ([a]), spritesCount=1000 ([1]-[7])";
const char* kAtlasTitle =
    "Velmora: singleTexture=false ([s]), useTextureAtlas=true ([a]), spritesCount=1000 ([1]-[7])";
const char* kBigTitle =
    "Velmora: singleTexture=true ([s]), useTextureAtlas=true ([a]), spritesCount=64000 ([1]-[7])";

// The histogram's promise: a percentile within 0.2 % of the exact value.
double histogramError(double exact) { return exact * 0.002; }

struct MeterFixture : ::testing::Test {
    double now = 100;
    std::ostringstream status;
    FrameMeter meter{&status};

    // n frames of the given length each, the first of them ending at now+step.
    void frames(int n, double step, const char* title, FrameStats stats = {}) {
        for (int i = 0; i < n; ++i) {
            now += step;
            meter.frame(stats, title, now);
        }
    }
};

TEST_F(MeterFixture, OneRowPerTitleInOrderFirstSeen) {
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

TEST_F(MeterFixture, SettingVisitedShorterThanSettlingHasNoMeasuredFrames) {
    frames(10, 0.01, kStartTitle);
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].frames, 0u);
    std::ostringstream csv;
    meter.writeCsv(csv);
    EXPECT_NE(csv.str().find(",1000,false,false,0,,,,,,,"), std::string::npos) << csv.str();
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
    EXPECT_NEAR(rows[0].medianMs, 10, histogramError(10));
    EXPECT_NEAR(rows[0].p95Ms, 50, histogramError(50));
    EXPECT_NEAR(rows[0].fps, 105 / (95 * 0.01 + 10 * 0.05), 1e-6);
}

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
        now = 0.24;  // still settling: not measured
        meter.frame({}, kStartTitle, now);
        for (double ms : c.ms) {
            now += ms / 1000;
            meter.frame({}, kStartTitle, now);
        }
        FrameMeter::Row row = meter.rows()[0];
        ASSERT_EQ(row.frames, c.ms.size());
        EXPECT_NEAR(row.medianMs, c.median, histogramError(c.median));
        EXPECT_NEAR(row.p95Ms, c.p95, histogramError(c.p95));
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
    EXPECT_NEAR(row.medianMs, median, histogramError(median));
    EXPECT_NEAR(row.p95Ms, p95, histogramError(p95));
    EXPECT_NE(row.medianMs, median);  // really read from the histogram
}

// Resident size in KiB, from the kernel's account of this process.
long residentKiB() {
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
                now += 0.001 + 0.0001 * (i % 7);
                meter.frame({}, title.c_str(), now);
            }
    };
    run(1000);
    const long before = residentKiB();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 36; ++round) run(1000);
    const long after = residentKiB();
    EXPECT_LT(after - before, 1024) << "KiB before " << before << ", after " << after;
    // Each visit's first quarter second (about 190 frames) settles.
    uint64_t measured = 0;
    for (const FrameMeter::Row& row : meter.rows()) measured += row.frames;
    EXPECT_GT(measured, 28u * 37u * 800u);
}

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
        if (!c.parsed) continue;
        EXPECT_EQ(s.sprites, c.sprites) << c.title;
        EXPECT_EQ(s.singleTexture, c.single) << c.title;
        EXPECT_EQ(s.useTextureAtlas, c.atlas) << c.title;
    }
}

TEST_F(MeterFixture, StatusLineAboutOnceASecondWithTheFiguresOfItsWindow) {
    meter.setDevice("ref");
    frames(1, 0.01, kStartTitle);
    frames(99, 0.01, kStartTitle, {12, 2000, 11});  // 0.99 s: no line yet
    EXPECT_EQ(status.str(), "");
    frames(1, 0.01, kStartTitle, {12, 2000, 11});
    EXPECT_EQ(status.str(),
              "100.0 fps, 10.000 ms/frame, per frame: 12 draw calls, 2000 triangles, 11 texture "
              "changes | ref | " +
                  std::string(kStartTitle) + "\n");
    frames(150, 0.01, kStartTitle);
    std::string text = status.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(MeterFixture, StatusWindowRestartsOnTitleChange) {
    frames(60, 0.01, kStartTitle, {12, 2000, 11});
    frames(100, 0.02, kAtlasTitle, {2, 2000, 1});  // line at the 50th frame
    std::string text = status.str();
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.rfind("50.0 fps, 20.000 ms/frame, per frame: 2 draw calls", 0), 0u) << text;
    EXPECT_NE(text.find(kAtlasTitle), std::string::npos);
}

TEST(FrameMeterStatus, QuietMeterWritesNothingButStillMeasures) {
    double now = 0;
    FrameMeter meter(nullptr);
    for (int i = 0; i < 300; ++i) {
        now += 0.01;
        meter.frame({1, 2, 0}, nullptr, now);  // a window without a title
    }
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "");
    EXPECT_EQ(rows[0].frames, 300u - 1 - 24);
}

TEST_F(MeterFixture, CsvHasAHeaderAndOneQuotedRowPerSetting) {
    meter.setDevice("fast, 4 threads");
    frames(100, 0.01, kStartTitle, {10, 2000, 9});
    frames(100, 0.004, kBigTitle, {3, 128000, 0});
    std::ostringstream csv;
    meter.writeCsv(csv);
    // 1000 sprites: 75 measured frames of 10 ms.
    // 64000 sprites: settled from 100.254 + 0.25, so frames at 100.508 ..
    // 100.654 count: 100 - 1 - 62 = 37 of 4 ms.
    EXPECT_EQ(csv.str(),
              "title,sprites,singleTexture,useTextureAtlas,frames,median_ms,p95_ms,fps,"
              "draw_calls_per_frame,triangles_per_frame,texture_changes_per_frame,device\n"
              "\"" + std::string(kStartTitle) + "\",1000,false,false,75,10.0000,10.0000,100.00,"
              "10.00,2000.00,9.00,\"fast, 4 threads\"\n"
              "\"" + std::string(kBigTitle) + "\",64000,true,true,37,4.0000,4.0000,250.00,"
              "3.00,128000.00,0.00,\"fast, 4 threads\"\n");
}

TEST_F(MeterFixture, CsvDoublesQuotesInsideTitles) {
    frames(2, 0.01, "say \"hi\"");
    std::ostringstream csv;
    meter.writeCsv(csv);
    EXPECT_NE(csv.str().find("\n\"say \"\"hi\"\"\",,,,0,"), std::string::npos) << csv.str();
}

TEST_F(MeterFixture, TableNamesTheDeviceAndEverySetting) {
    meter.setDevice("null");
    frames(100, 0.01, kStartTitle, {10, 2000, 9});
    frames(5, 0.01, "Velmora");
    std::ostringstream table;
    meter.writeTable(table);
    std::string text = table.str();
    EXPECT_EQ(text.rfind("Frame meter, device: null\n", 0), 0u) << text;
    EXPECT_NE(text.find("median ms"), std::string::npos);
    EXPECT_NE(text.find("    1000          false            false       75     10.000     10.000      100.0"
                        "         10.0       2000.0\n"),
              std::string::npos)
        << text;
    // A title that names no settings is shown as it is.
    EXPECT_NE(text.find("  Velmora\n"), std::string::npos) << text;
}

// Pulls the points="..." of every data line (those with a stroke width)
// out of the chart.
std::vector<std::string> polylines(const std::string& svg) {
    std::vector<std::string> out;
    for (size_t at = svg.find("stroke-width=\"2\" points=\""); at != std::string::npos;
         at = svg.find("stroke-width=\"2\" points=\"", at + 1)) {
        size_t begin = at + std::strlen("stroke-width=\"2\" points=\"");
        out.push_back(svg.substr(begin, svg.find('"', begin) - begin));
    }
    return out;
}

TEST(FrameMeterChart, OneLinePerTextureCombinationOnALogScale) {
    double now = 0;
    FrameMeter meter(nullptr);
    auto visit = [&](bool single, bool atlas, int sprites, double seconds) {
        char title[200];
        std::snprintf(title, sizeof title,
                      "Velmora: singleTexture=%s ([s]), useTextureAtlas=%s ([a]), spritesCount=%i ([1]-[7])",
                      single ? "true" : "false", atlas ? "true" : "false", sprites);
        for (int i = 0; i < 40; ++i) {
            now += seconds;
            meter.frame({}, title, now);
        }
    };
    // Two combinations; 1000, 2000 and 4000 sprites at 100, 50 and 25 fps.
    for (bool atlas : {false, true})
        for (int k = 0; k < 3; ++k) visit(false, atlas, 1000 << k, 0.01 * (1 << k));
    std::ostringstream out;
    meter.writeSvg(out);
    std::string svg = out.str();
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(svg.find("sprites per frame (log scale)"), std::string::npos);
    EXPECT_NE(svg.find(">frames per second</text>"), std::string::npos);
    EXPECT_NE(svg.find("singleTexture=false, useTextureAtlas=false"), std::string::npos);
    EXPECT_NE(svg.find("singleTexture=false, useTextureAtlas=true"), std::string::npos);
    EXPECT_EQ(svg.find("singleTexture=true"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

    auto lines = polylines(svg);
    ASSERT_EQ(lines.size(), 2u);
    // Same fps on both lines, so the same points; x of 2000 lies halfway
    // between 1000 and 4000 on the log scale.
    EXPECT_EQ(lines[0], lines[1]);
    double x[3], y[3];
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "%lf,%lf %lf,%lf %lf,%lf", &x[0], &y[0], &x[1], &y[1], &x[2],
                          &y[2]),
              6);
    EXPECT_NEAR(x[1] - x[0], x[2] - x[1], 0.15);
    EXPECT_LT(x[0], x[1]);
    // Higher fps is drawn higher: 100 above 50 above 25, evenly on the fps axis.
    EXPECT_LT(y[0], y[1]);
    EXPECT_LT(y[1], y[2]);
    EXPECT_NEAR(y[2] - y[1], (y[1] - y[0]) / 2, 0.15);
}

TEST(FrameMeterChart, WithoutMeasuredFramesSaysSo) {
    FrameMeter meter(nullptr);
    std::ostringstream out;
    meter.writeSvg(out);
    EXPECT_NE(out.str().find("no measured frames"), std::string::npos);
    EXPECT_TRUE(polylines(out.str()).empty());
}

}  // namespace
}  // namespace velmora
