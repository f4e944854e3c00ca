// The frame meter's working part, apart from the process-wide instance behind
// velmora/meter.h: it is fed one call per presented frame with the time on its
// clock, and turns what it saw into status and progress lines, a summary
// table with headline figures, a CSV report and an SVG chart. Tests hand it
// times of their own, and a calibration of their own.
//
// A frame's time is the interval since the previous Present; it belongs to
// the setting (window title) of the frame that ends it. A visit is a stretch
// of frames under one title; after every change of title the frames of the
// first quarter second are left out, so that a setting's numbers are not
// mixed with the one before it or with the start-up. Each visit with
// measured frames is one run of its setting: a setting's frame rate is the
// median of its runs' rates, and their spread (lowest to highest, relative
// to that median) says how far the figure can be trusted; a spread over 5 %
// marks the setting noisy.
//
// When a calibration is given, the meter measures the machine's speed at
// every change of title (so after one visit and before the next; the
// settling time starts after it) and at the end; a visit during which the
// speed changed by more than 5 % marks its setting as drifted.
//
// A setting keeps a fixed-size histogram of its frame times (see
// meter_statistics.h), not the times themselves, so that the meter's memory
// does not grow with the length of a run.
//
// The reports live in rooms of their own: the text table (meter_table.cpp),
// the CSV (meter_csv.cpp), the chart (meter_chart.cpp), the headline and its
// ratios (meter_headline.cpp) and the machine's drift (meter_calibration.cpp).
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
    // Runs of a setting, or the machine's speed around a visit, that differ
    // by more than this part are marked.
    static constexpr double noisyLimit = 0.05;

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
    // How many settings a run visits, for the progress lines (0: unknown).
    void setPlan(int settingsPerRun);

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

    struct Row {
        std::string title;
        Settings settings;
        uint64_t frames = 0;  // measured frames, after the settling times
        int runs = 0;         // visits with measured frames
        double medianMs = 0;
        double meanMs = 0;
        double p95Ms = 0;
        double fps = 0;  // median of the runs' rates
        double fpsLow = 0;
        double fpsHigh = 0;
        double spread = 0;  // (high - low) / fps
        bool noisy = false;
        // The machine around this setting's runs: mean speed and the largest
        // change during one run (0 without a calibration).
        MachineSpeed speed;
        double drift = 0;
        bool drifted = false;
        double drawCalls = 0;  // per frame
        double triangles = 0;
        double textureChanges = 0;
        std::vector<double> runFps;  // each run's rate, in the order run
        std::string validation;      // what --validate found; empty without it
    };
    // One row per title, sorted by mode, then sprite count; titles that name
    // no benchmark setting come last, in the order first seen.
    std::vector<Row> rows() const;

    // The sprite count at which a mode's frame rate falls to `fps`, on the
    // straight lines between its points in log-log: "2720", or "above 64000"
    // and "below 1000" past the measured ends. `fpsBySprites` needs a point.
    static std::string spritesAt(const std::map<int, double>& fpsBySprites, double fps);

    // Per mode the counts at 60 and 30 fps, then the atlas's speed-up over
    // separate textures at each count; one line each.
    std::string headline() const;

    void writeTable(std::ostream& out) const;
    void writeCsv(std::ostream& out) const;
    void writeSvg(std::ostream& out) const;
    // The results file: every figure above, each run's rate and the context,
    // as JSON (docs/results-file.md).
    void writeResults(std::ostream& out) const;
    static constexpr int resultsSchemaVersion = 1;

    // A stretch of frames under one title, with the machine's speed
    // measured before and after it.
    struct Visit {
        uint64_t frames = 0;
        double seconds = 0;
        MachineSpeed before, after;
    };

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
    void status(const FrameStats& stats, double now);
    std::vector<std::pair<std::string, std::string>> contextLines() const;
    static std::map<int, std::map<int, double>> curves(const std::vector<Row>& rows);

    std::ostream* status_;
    MeterContext context_;
    std::function<MachineSpeed()> calibrate_;
    bool longStatus_ = false;
    bool deviceSaid_ = false;  // the first status line has named the device
    int settingsPerRun_ = 0;
    std::map<std::string, std::string> validation_;
    std::vector<Setting> settings_;
    size_t current_ = 0;  // index into settings_, valid once a frame was seen
    bool started_ = false;
    bool finished_ = false;
    double firstFrame_ = 0;
    double lastFrame_ = 0;
    double settledAt_ = 0;
    int visitsMeasured_ = 0;  // for the progress lines
    // The status line's window: since the last line or the last title change.
    double statusStart_ = 0;
    uint64_t statusFrames_ = 0;
    uint64_t statusDrawCalls_ = 0;
    uint64_t statusTriangles_ = 0;
    uint64_t statusTextureChanges_ = 0;
};

}  // namespace velmora
