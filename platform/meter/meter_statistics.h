// The meter's statistics: a histogram of frame times that keeps its memory
// fixed however long a run lasts, and the median of a few values.
//
// The histogram's buckets are logarithmic, 0.2 % wide, from 1 us to 100 s,
// and each keeps the sum of its times: a median or percentile is read as the
// mean time of its bucket, which is exact when the bucket's times are equal
// and within 0.2 % of the exact value always (times outside the range count
// in the end buckets). The mean comes from the exact sum.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::meter {

class FrameHistogram {
public:
    static constexpr double shortestSeconds = 1e-6;
    static constexpr double longestSeconds = 100;
    static constexpr double bucketRatio = 1.002;

    FrameHistogram();

    void add(double seconds);

    uint64_t frames() const { return frames_; }
    double seconds() const { return seconds_; }  // exact sum
    // The middle time, or the mean of the middle pair; 0 without frames.
    double median() const;
    // Nearest rank: the smallest time that at least a part p of all times
    // do not exceed; 0 without frames.
    double percentile(double p) const;

private:
    struct Bucket {
        uint64_t frames = 0;
        double seconds = 0;
    };
    double rankSeconds(uint64_t rank) const;

    std::vector<Bucket> buckets_;
    uint64_t frames_ = 0;
    double seconds_ = 0;
};

// The middle value, or the mean of the middle pair; `values` must not be empty.
double median(std::vector<double> values);

}  // namespace velmora::meter
