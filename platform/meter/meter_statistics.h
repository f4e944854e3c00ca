// The meter's statistics: a histogram of frame times that keeps its memory
// fixed however long a run lasts, the stalls in it, and the median of a few
// values with its 95 % interval.
//
// The histogram's buckets are logarithmic, 0.2 % wide, from 1 us to 100 s,
// and each keeps the sum of its times: a median or percentile is read as the
// mean time of its bucket, which is exact when the bucket's times are equal
// and within 0.2 % of the exact value always (times outside the range count
// in the end buckets). The mean comes from the exact sum.
#pragma once

#include <cstddef>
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
    // The median of the times' distances from the median.
    double medianAbsoluteDeviation() const;
    // How many times exceed `seconds`, and the longest of them.
    uint64_t framesAbove(double seconds) const;
    double longest() const;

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

// The median of a few values (a setting's rates over its rounds) and a 95 %
// confidence interval for the median of what they were drawn from: the
// order statistics x(k) and x(n+1-k) with the largest k for which
// P(Binomial(n, 1/2) < k) <= 2.5 %. The interval needs no assumption about
// the distribution, only that the rounds are independent of each other,
// and its coverage is at least 95 % for every n (exactly, not
// asymptotically as a bootstrap's, which with ten values or fewer can only
// pick among a few of them anyway). Below six values no pair of order
// statistics covers 95 %: then `bounded` is false and low and high are the
// extremes.
struct MedianInterval {
    int n = 0;
    double median = 0;
    double low = 0, high = 0;
    bool bounded = false;
    double coverage = 0;  // of [low, high] when bounded
};
MedianInterval medianInterval(std::vector<double> values);

// Frames far outside their setting's distribution (a process stopped, a page
// fault storm): by the modified Z-score of Iglewicz and Hoaglin,
// 0.6745 (t - median) / MAD above 3.5, on the long side only. With frames in
// flight the times between Presents come in two kinds and the MAD of the
// larger kind can be near zero, which would call every slow frame a stall;
// so the MAD taken is at least the mean frame time, which puts the line at
// no less than the median plus 5.2 mean frame times.
struct Stalls {
    uint64_t frames = 0;
    double longestSeconds = 0;
};
Stalls stalls(const FrameHistogram& times);

// Iglewicz and Hoaglin's line for an outlier: a modified Z-score,
// 0.6745 (x - median) / MAD, above 3.5; that is, further from the median
// than outlierMads times the median absolute deviation.
constexpr double outlierMads = 3.5 / 0.6745;

// The same line, 3.5 standard deviations, with the deviation estimated from
// the steps of a series taken in time order, each measurement against the
// one `lag` places before it: median |x[i] - x[i-lag]| / (0.6745 sqrt 2),
// since the difference of two normal measurements has sqrt 2 times their
// deviation. With the lag of a round of a sweep, it is how far the series
// usually moves from one round to the next: slow wandering counts, while a
// level that moved once (a machine that became a quarter faster part-way)
// changes only one round's steps of the several, where the MAD of the values
// would take in the move itself. 0 without a step.
double outlierLineFromSteps(const std::vector<double>& series, size_t lag);

}  // namespace velmora::meter
