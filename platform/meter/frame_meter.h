// The frame meter's working part, apart from the process-wide instance behind
// meter.h: it is fed one call per presented frame with the time on its
// clock, and turns what it saw into a status line, a summary table, a CSV
// report and an SVG chart. Tests hand it times of their own.
//
// A frame's time is the interval since the previous Present; it belongs to
// the setting (window title) of the frame that ends it. After every change of
// title the frames of the first quarter second are left out of the summary, so
// that a setting's numbers are not mixed with the one before it or with the
// start-up.
//
// A setting keeps a fixed-size histogram of its frame times, not the times
// themselves, so that the meter's memory does not grow with the length of a
// run. The histogram's buckets are logarithmic, 0.2 % wide, from 1 us to
// 100 s, and each keeps the sum of its times: a median or 95th percentile is
// read as the mean time of its bucket, which is exact when the bucket's times
// are equal and within 0.2 % of the exact value always (times outside the
// range count in the end buckets). The mean and the rate come from the exact
// sum of all times.
#pragma once

#include "meter.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace velmora {

class FrameMeter {
public:
    static constexpr double settleSeconds = 0.25;
    static constexpr double statusSeconds = 1.0;

    // The histogram's range and bucket width (see the top of this file).
    static constexpr double shortestSeconds = 1e-6;
    static constexpr double longestSeconds = 100;
    static constexpr double bucketRatio = 1.002;

    // status: where the status line goes; null for none.
    explicit FrameMeter(std::ostream* status);

    void setDevice(const std::string& description);
    // A frame presented at `presentedAt` (seconds on a monotonic clock).
    void frame(const FrameStats& stats, const char* windowTitle, double presentedAt);

    // The settings named by a title of the form the benchmark writes.
    struct Settings {
        bool parsed = false;
        int sprites = 0;
        bool singleTexture = false;
        bool useTextureAtlas = false;
    };
    static Settings parseTitle(const std::string& title);

    struct Row {
        std::string title;
        Settings settings;
        uint64_t frames = 0;  // measured frames, after the settling time
        double medianMs = 0;
        double p95Ms = 0;
        double fps = 0;
        double drawCalls = 0;  // per frame
        double triangles = 0;
        double textureChanges = 0;
    };
    // One row per title, in the order the titles were first seen.
    std::vector<Row> rows() const;

    void writeTable(std::ostream& out) const;
    void writeCsv(std::ostream& out) const;
    void writeSvg(std::ostream& out) const;

private:
    struct Bucket {
        uint64_t frames = 0;
        double seconds = 0;
    };
    struct Setting {
        std::string title;
        std::vector<Bucket> buckets;  // by frame time, see bucketRatio
        uint64_t frames = 0;
        double seconds = 0;  // exact sum of the frame times
        uint64_t drawCalls = 0;
        uint64_t triangles = 0;
        uint64_t textureChanges = 0;
    };

    void changeSetting(const char* title, double now);
    void status(const FrameStats& stats, double now);

    std::ostream* status_;
    std::string device_;
    std::vector<Setting> settings_;
    size_t current_ = 0;  // index into settings_, valid once a frame was seen
    bool started_ = false;
    double lastFrame_ = 0;
    double settledAt_ = 0;
    // The status line's window: since the last line or the last title change.
    double statusStart_ = 0;
    uint64_t statusFrames_ = 0;
    uint64_t statusDrawCalls_ = 0;
    uint64_t statusTriangles_ = 0;
    uint64_t statusTextureChanges_ = 0;
};

}  // namespace velmora
