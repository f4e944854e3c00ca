// velmora-compare: the interval and its verdict on synthetic runs whose
// difference is known, what it names between two contexts, and its answers
// to files it cannot use.
#include "comparison.h"
#include "results_file.h"
#include "shift_interval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

using namespace velmora::compare;

namespace {

// Critical values of the two-sided Mann-Whitney test at 5 % (reject when U
// is at most the table's value), from the published tables, plus one: the
// rank of the order statistics that bound the interval.
TEST(MannWhitney, BoundsMatchThePublishedCriticalValues) {
    // A bound of 0 means no rank can bound the interval. With 3 x 3 rounds even complete
    // separation has a two-sided chance of 2 in 20, or 0.1, which is over 0.05. With 4 x 4 it is 2
    // in 70, about 0.029, so U = 0 rejects and the bound is 1.
    const struct {
        int m, n;
        long bound;
    } cases[] = {{3, 3, 0}, {4, 4, 1}, {5, 5, 3}, {6, 6, 6}, {8, 8, 14}, {10, 10, 24}, {20, 20, 128}, {5, 10, 9}};
    for (const auto& c : cases) EXPECT_EQ(mannWhitneyBound(c.m, c.n, 0.05), c.bound) << c.m << " x " << c.n;
    // Past the exact counts, the normal approximation: about 1.96 standard
    // deviations under the mean of U = m n / 2.
    const long large = mannWhitneyBound(40, 40, 0.05);
    // For 40 x 40 the mean of U is 800 and its standard deviation is the square root of 40 * 40 *
    // 81 / 12, about 103.9. 800 - 1.96 * 103.9 is about 596, and the range leaves room for
    // rounding and the added one.
    EXPECT_GE(large, 595);
    EXPECT_LE(large, 600);
}

// Rounds around `fps` spread by up to `spread` either way, evenly, in a
// shuffled order.
std::vector<double> rounds(double fps, double spread, int count, unsigned seed) {
    std::vector<double> out;
    // Each value is the middle of one of `count` equal slices, so the set is symmetric about `fps`
    // and never touches the ends. 12 rounds of 500 with spread 0.01 run from about 495.4 to 504.6.
    for (int i = 0; i < count; ++i) out.push_back(fps * (1 - spread + 2 * spread * (i + 0.5) / count));
    // The seed changes only the order, never the values, so no verdict can hang on a lucky draw.
    std::shuffle(out.begin(), out.end(), std::mt19937(seed));
    return out;
}

// A context with the fields the comparison names. The pixel loop is null for a device other than
// "fast", which the list of differences prints as "none".
nlohmann::json context(const std::string& device, int threads) {
    return {{"device", device + ", " + std::to_string(threads) + " threads"},
            {"device_kind", device},
            {"threads", threads},
            {"pixel_loop", device == "fast" ? nlohmann::json("AVX2") : nlohmann::json(nullptr)},
            {"processor", {{"brand", "AMD EPYC"}, {"family", 26}, {"model", 2}, {"hardware_threads", 15}}},
            {"build_type", "Release"},
            {"commit", "0123456789"}};
}

// A results file with a single setting, 4000 sprites from the atlas. `fps` must not be empty,
// because the middle element is read without a check.
std::string resultsText(const nlohmann::json& runContext, const std::vector<double>& fps) {
    nlohmann::json file{{"schema_version", 1}, {"context", runContext}};
    // Sorting a copy leaves `round_fps` in its shuffled order. For an even count the upper of the
    // two middle values is taken, so 12 rounds around 500 give about 500.42.
    std::vector<double> sorted = fps;
    std::sort(sorted.begin(), sorted.end());
    // The outermost braces hold one object, which makes "settings" an array of one element.
    file["settings"] = {{{"title", "Velmora: ..."},
                         {"sprites", 4000},
                         {"mode", "atlas"},
                         {"fps", sorted[sorted.size() / 2]},
                         {"round_fps", fps}}};
    return file.dump();
}

TEST(Compare, VerdictsOnRunsOfKnownDifference) {
    const std::vector<double> a = rounds(500, 0.01, 12, 1);
    // Verdicts describe B against A. The tight rounds do not overlap: A ends near 504.6 while 515
    // starts near 510.3, and 485 ends near 489.4 below A's 495.4. With 20 % spread, 485 covers
    // about 396 to 574 and straddles all of A, so the same 3 % cannot be told from noise.
    const struct {
        const char* what;
        std::vector<double> b;
        Verdict verdict;
    } cases[] = {
        {"equal", rounds(500, 0.01, 12, 2), Verdict::noDifference},
        {"3 % faster, tight rounds", rounds(515, 0.01, 12, 3), Verdict::faster},
        {"3 % slower, tight rounds", rounds(485, 0.01, 12, 4), Verdict::slower},
        {"3 % slower with wide rounds (20 % either way)", rounds(485, 0.2, 12, 5), Verdict::noDifference},
    };
    const RunResults runA = parseResults(resultsText(context("fast", 15), a), "a.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResults runB = parseResults(resultsText(context("fast", 15), c.b), "b.json");
        const std::vector<SettingComparison> settings = compareSettings(runA, runB);
        ASSERT_EQ(settings.size(), 1u);
        EXPECT_EQ(settings[0].verdict, c.verdict) << settings[0].ratio.low << " to " << settings[0].ratio.high;
    }
    // Two rounds a side bound nothing at 95 %, however far apart.
    const RunResults twoA = parseResults(resultsText(context("fast", 15), rounds(500, 0.01, 2, 6)), "a.json");
    const RunResults twoB = parseResults(resultsText(context("fast", 15), rounds(600, 0.01, 2, 7)), "b.json");
    // Two values a side fall in one of six arrangements, so even complete separation has a chance
    // of 2 in 6.
    EXPECT_EQ(compareSettings(twoA, twoB)[0].verdict, Verdict::notComparable);
    // The estimate itself: 3 % faster reads as 1.03.
    const RunResults faster = parseResults(resultsText(context("fast", 15), rounds(515, 0.01, 12, 3)), "b.json");
    // Both runs hold the same relative offsets around their centres, so the ratio of B to A is 515
    // / 500.
    EXPECT_NEAR(compareSettings(runA, faster)[0].ratio.ratio, 1.03, 0.002);
}

TEST(Compare, NamesWhatDiffersBetweenTheContexts) {
    nlohmann::json other = context("gl", 2);
    other["processor"]["brand"] = "Intel Xeon";
    other["commit"] = "fedcba9876";
    const std::vector<std::string> lines = contextDifferences(context("fast", 15), other);
    // Order and number of lines both count here. The device line shows the kind alone, without the
    // thread count, which has its own line. The equal build type yields none, and the changed
    // brand adds the closing warning.
    const std::vector<std::string> expected = {
        "device: fast / gl",
        "threads: 15 / 2",
        "pixel loop: AVX2 / none",
        "commit: 0123456789 / fedcba9876",
        "processor: AMD EPYC (family 26, model 2, 15 hardware threads) / Intel Xeon (family 26, model 2, 15 "
        "hardware threads)",
        "processor differs: figures compare machines, not builds",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(contextDifferences(context("fast", 15), context("fast", 15)).empty());
    // The machine's own speed, where both runs measured it.
    nlohmann::json fast = context("fast", 15), slower = context("fast", 15);
    fast["calibration"] = {{"speed_all_mpx_s", 19244.0}};
    slower["calibration"] = {{"speed_all_mpx_s", 18446.0}};
    // 18446 / 19244 is about 0.9585, hence 4.1 % slower.
    EXPECT_EQ(contextDifferences(fast, slower), std::vector<std::string>{"machine speed (its calibration on all "
                                                                        "threads): 19244 / 18446 Mpx/s, 4.1 % "
                                                                        "slower in B; frame rates move with it"});
    // A calibration in only one of the runs gives nothing to compare and adds no line.
    EXPECT_TRUE(contextDifferences(fast, context("fast", 15)).empty());
}

TEST(Compare, TheReportCarriesVerdictAndDifferences) {
    const RunResults a = parseResults(resultsText(context("fast", 15), rounds(500, 0.01, 12, 1)), "a.json");
    // A tenth of A's rate leaves no overlap, so the verdict is certain.
    const RunResults b = parseResults(resultsText(context("gl", 15), rounds(50, 0.01, 12, 2)), "b.json");
    std::ostringstream out;
    writeComparison(out, a, b);
    EXPECT_NE(out.str().find("  device: fast / gl\n"), std::string::npos) << out.str();
    // The match includes the column padding, so a change of widths in the report fails here.
    EXPECT_NE(out.str().find("   4000  atlas"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("slower"), std::string::npos) << out.str();
}

// The chart of two runs of separate textures and the atlas only: a bar for
// each point with an interval, the legend with each run's file and device
// and only the modes drawn, the 60 and 30 fps lines labelled.
TEST(CompareChart, DrawsIntervalsAndNamesOnlyWhatItDraws) {
    // The rate falls in inverse proportion to the sprite count: 2000 fps at 1000 sprites becomes
    // 250 at 8000 and 31.25 at 64000. The context holds the device alone, so parsing must accept
    // one without the other fields.
    auto run = [](const std::string& device, double fps, bool withIntervals) {
        nlohmann::json file{{"schema_version", 1}, {"context", {{"device", device}}}};
        for (const char* mode : {"separate textures", "atlas"})
            for (int sprites : {1000, 8000, 64000}) {
                const double rate = fps * 1000 / sprites;
                nlohmann::json s{{"sprites", sprites}, {"mode", mode}, {"fps", rate}, {"round_fps", {rate}}};
                // The comma joins both assignments under the one condition, so the interval's ends
                // are present or absent together.
                if (withIntervals) s["fps_ci_low"] = rate * 0.9, s["fps_ci_high"] = rate * 1.1;
                // "settings" starts as null, and the first push_back turns it into an array.
                file["settings"].push_back(s);
            }
        return file.dump();
    };
    const std::vector<RunResults> runs = {
        parseResults(run("fast, 15 threads", 2000, true), "/some/folder/fast.json"),
        parseResults(run("gl, a renderer whose name runs on far past the legend's column", 200, false), "gl.json")};
    std::ostringstream out;
    writeComparisonChart(out, runs);
    const std::string svg = out.str();
    auto count = [&svg](const std::string& what) {
        size_t n = 0;
        for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
        return n;
    };
    // Two modes at three sprite counts make six; the second run has no intervals and adds none.
    EXPECT_EQ(count("class=\"interval\""), 6u) << svg;  // the first run's six points
    // Both runs have this mode, yet the legend names it once.
    EXPECT_EQ(count(">separate textures</text>"), 1u) << svg;
    EXPECT_EQ(count(">atlas</text>"), 1u) << svg;
    EXPECT_EQ(count("single texture"), 0u) << svg;
    // The label keeps the file name and drops its folder.
    EXPECT_EQ(count(">A: fast.json</text>"), 1u) << svg;
    EXPECT_EQ(count(">fast, 15 threads</text>"), 1u) << svg;
    // The long device name is cut after 45 characters and ends in an ellipsis.
    EXPECT_EQ(count(">gl, a renderer whose name runs on far past th\u2026</text>"), 1u) << svg;
    EXPECT_EQ(count(">60 fps</text>"), 1u) << svg;
    EXPECT_EQ(count(">30 fps</text>"), 1u) << svg;
}

TEST(Compare, RefusesFilesItCannotUseNamingThem) {
    // The cases go from text that does not parse, through JSON of the wrong shape and another
    // schema version, to the right version with settings absent or of the wrong type.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"not json", "\"x.json\" is not JSON"},
        {"[1, 2]", "\"x.json\" is not a Velmora results file"},
        {"{\"schema_version\": 2, \"settings\": []}", "\"x.json\" has results of schema version 2"},
        {"{\"schema_version\": 1}", "\"x.json\" is damaged"},
        {"{\"schema_version\": 1, \"settings\": [{\"sprites\": \"many\"}]}", "\"x.json\" is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseResults(c.text, "x.json");
            // Reached only when parsing did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const UnreadableResults& e) {
            // Compares only the start of the message, so detail may follow it.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    EXPECT_THROW(readResults("/nonexistent/a.json"), UnreadableResults);
}

}  // namespace
