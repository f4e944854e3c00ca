// The frame meter's working part, apart from the process-wide instance behind
// velmora/meter.h: it is fed one call per presented frame with the time on its
// clock, and turns what it saw into status and progress lines, a summary
// table with headline figures, a CSV report and an SVG chart. Tests hand it
// times of their own, and a calibration of their own.
//
// A frame's time is the interval since the previous Present; it belongs to
// the setting (window title) of the frame that ends it. A visit is a stretch
// of frames under one title within one round; after every change of title or
// round the frames of the first quarter second are left out, so that a
// setting's numbers are not mixed with the one before it or with the
// start-up. A setting's rate in a round is its frames over their seconds in
// that round; its frame rate is the median of those rates over the rounds,
// with a 95 % interval for that median from the order statistics (see
// meter_statistics.h). Ratios between settings are taken round by round,
// from settings measured seconds apart, and reported the same way.
//
// When a calibration is given, the meter measures the machine's speed a few
// times back to back before the first setting, which gives a reference and
// the calibration's own noise, then at every change of visit (so after one
// and before the next; the settling time starts after it) and at the end. A
// visit around which the speed was more than 5 %, and more than the noise,
// away from the reference marks its setting as drifted (meter_calibration.h).
//
// A setting keeps a fixed-size histogram of its frame times (see
// meter_statistics.h), not the times themselves, so that the meter's memory
// does not grow with the length of a run.
//
// The reports live in rooms of their own: the text table (meter_table.cpp),
// the CSV (meter_csv.cpp), the chart (meter_chart.cpp), the headline and the
// ratios (meter_ratios.cpp) and the machine's drift (meter_calibration.cpp).
#pragma once

#include "meter.h"
#include "meter_statistics.h"
#include <velmora/platform.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace velmora {

class FrameMeter {
public:
    static constexpr double settleSeconds = 0.25;
    static constexpr double statusSeconds = 1.0;
    // An interval wider than this part of its median, or a machine's speed
    // further than this from the reference, is marked.
    static constexpr double noisyLimit = 0.05;
    // Back-to-back calibrations before the first setting.
    static constexpr int calibrationRepeats = 5;

    // status: where status and progress lines go; null for none.
    explicit FrameMeter(std::ostream* status);

    // What every report names beside its figures; see velmora/meter.h.
    void setContext(const MeterContext& context);
    void setDevice(const std::string& description, const std::string& why = "");
    void setDeviceKind(const std::string& kind, const std::string& pixelLoop) {
        context_.deviceKind = kind;
        context_.pixelLoop = pixelLoop;
    }
    void setRuns(int runs) { context_.repeat = runs; }
    const std::string& device() const { return context_.device; }
    void setCalibration(std::function<MachineSpeed()> calibrate);
    // The status line in its long form (every figure, the device, the whole
    // title) instead of one that fits 80 columns.
    void setLongStatus(bool on);
    // How many settings a round visits, for the progress lines (0: unknown).
    void setPlan(int settingsPerRound);
    // Frames from now on belong to a new round; secondsLeft is how long the
    // rounds may still go on, for the progress lines, and budgetSeconds
    // how long they may take in all, for the results file (negative: unknown).
    void beginRound(double secondsLeft, double budgetSeconds = -1);

    // Whether the current visit is of `title` and past its settling time.
    bool measuring(const std::string& title) const;
    // What --validate found for each setting, by title; a setting missing
    // from a non-empty map was not recorded.
    void setValidation(std::map<std::string, std::string> byTitle);

    // A frame presented at `presentedAt` (seconds on a monotonic clock).
    void frame(const FrameStats& stats, const char* windowTitle, double presentedAt);
    // Ends the last visit (its calibration after); rows() and the writers
    // show what was measured either way.
    void finish();
    // Whether any frame was measured (past the settling times).
    bool measured() const;

    // The settings named by a title of the form the benchmark writes.
    struct Settings {
        bool parsed = false;
        int sprites = 0;
        bool singleTexture = false;
        bool useTextureAtlas = false;
    };
    static Settings parseTitle(const std::string& title);
    // "separate textures", "atlas", "single texture", "single texture, atlas".
    static const char* modeName(const Settings& settings);

    // A stretch of frames under one title in one round, with the machine's
    // speed measured before and after it.
    struct Visit {
        int round = 0;
        uint64_t frames = 0;
        double seconds = 0;
        MachineSpeed before, after;
    };

    // The calibration's account of itself and of the machine. Back to back
    // at the start: their median (start), how far one of them lay from it
    // at most (noise) and the largest spread of one measurement's own
    // rounds. Over the whole run, every measurement's: the median
    // (reference, the machine's usual speed in this run) and the outlier
    // line (spread: 3.5 standard deviations of a measurement's change from
    // one round to the next, as a part of the median, the larger of the two
    // figures'; see outlierLineFromSteps).
    struct Calibration {
        int repeats = 0;  // 0: no calibration
        int measured = 0;  // in the whole run, the back-to-back ones too
        MachineSpeed start, reference;
        double noise = 0;
        double roundsSpread = 0;
        double spread = 0;
        // A visit is marked past this: noisyLimit, or the spread if larger.
        // Not the noise: one stray measurement of the five would set the
        // line for the whole run.
        double limit() const;
    };
    // From every measurement so far; a round takes one a setting, as many
    // as the plan names or, without one, as many as there are settings.
    Calibration calibration() const;

    struct Row {
        std::string title;
        Settings settings;
        uint64_t frames = 0;  // measured frames, after the settling times
        // The setting's rate in each round it was measured in.
        std::map<int, double> rateByRound;
        int rounds = 0;
        // Median of the rounds' rates and its 95 % interval.
        meter::MedianInterval fps;
        double msPerFrame = 0;  // 1000 / fps
        bool wide = false;      // the interval reaches past noisyLimit of fps
        // The intervals between Presents; with frames in flight they come in
        // two kinds (see the README), so they are not a frame's time.
        double presentP50Ms = 0;
        double presentP95Ms = 0;
        double presentP99Ms = 0;
        meter::Stalls stalls;
        // The machine around this setting's visits: mean speed, the largest
        // distance from the reference, and in how many rounds it was marked.
        MachineSpeed speed;
        double drift = 0;
        bool drifted = false;
        int driftedRounds = 0;
        std::map<int, double> driftByRound;  // the largest distance in each calibrated round
        double drawCalls = 0;  // per frame
        double triangles = 0;
        double textureChanges = 0;
        // On separate-texture rows: what one more draw call (texture change)
        // costs, from this count's atlas row, round by round, in us.
        meter::MedianInterval textureChangeUs;
        // On the other modes' rows: the frame rate over separate textures'
        // at this count, round by round.
        meter::MedianInterval overSeparate;
        std::string validation;  // what --validate found; empty without it
    };
    // One row per title, sorted by mode, then sprite count; titles that name
    // no benchmark setting come last, in the order first seen.
    std::vector<Row> rows() const;

    // The sprite count at which a mode's frame rate falls to `fps`, on the
    // straight lines between its points in log-log: "2720", or "above 64000"
    // and "below 1000" past the measured ends. `fpsBySprites` needs a point.
    static std::string spritesAt(const std::map<int, double>& fpsBySprites, double fps);

    // Per mode the counts at 60 and 30 fps, then each mode's frame rate over
    // separate textures' and the cost of a texture change at each count, with
    // their intervals; one line each.
    std::string headline() const;

    void writeTable(std::ostream& out) const;
    void writeCsv(std::ostream& out) const;
    void writeSvg(std::ostream& out) const;
    // The results file: every figure above, each round's rate and the context,
    // as JSON (docs/results-file.md).
    void writeResults(std::ostream& out) const;
    static constexpr int resultsSchemaVersion = 1;

private:
    struct Setting {
        std::string title;
        meter::FrameHistogram times;
        std::vector<Visit> visits;
        uint64_t drawCalls = 0;
        uint64_t triangles = 0;
        uint64_t textureChanges = 0;
    };

    void changeSetting(const char* title, double now);
    void endVisit(double now, const MachineSpeed& after);
    MachineSpeed calibrate();
    void status(const FrameStats& stats, double now);
    std::vector<std::pair<std::string, std::string>> contextLines(const std::vector<Row>& rows) const;
    static std::map<int, std::map<int, double>> curves(const std::vector<Row>& rows);

    std::ostream* status_;
    MeterContext context_;
    std::function<MachineSpeed()> calibrate_;
    std::vector<MachineSpeed> backToBack_, speeds_;  // speeds_: all of them
    bool longStatus_ = false;
    bool deviceSaid_ = false;  // the first status line has named the device
    int settingsPerRound_ = 0;
    std::map<std::string, std::string> validation_;
    std::vector<Setting> settings_;
    size_t current_ = 0;  // index into settings_, valid once a frame was seen
    bool started_ = false;
    bool finished_ = false;
    double firstFrame_ = 0;
    double lastFrame_ = 0;
    double settledAt_ = 0;
    // Rounds: the current one (0 before any began), whether the next frame
    // starts a new one, and when the rounds' time runs out (0: unknown).
    int round_ = 0;
    bool roundChanged_ = false;
    double secondsLeft_ = -1;
    double timeBudget_ = -1;  // the rounds' budget, for the results file (negative: none)
    double roundsEnd_ = 0;
    int visitsMeasured_ = 0;  // for the progress lines
    int visitsInRound_ = 0;
    // The status line's window: since the last line or the last title change.
    double statusStart_ = 0;
    uint64_t statusFrames_ = 0;
    uint64_t statusDrawCalls_ = 0;
    uint64_t statusTriangles_ = 0;
    uint64_t statusTextureChanges_ = 0;
};

}  // namespace velmora
