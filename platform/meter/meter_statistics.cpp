// The frame-time histogram and the median; see meter_statistics.h.
#include "meter_statistics.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora::meter {
namespace {

// Must stay above bucketCount, which divides by it: variables in one file are initialized from top
// to bottom.
const double logBucketRatio = std::log(FrameHistogram::bucketRatio);
// A range of 1e8 in steps of 1.002 takes ln(1e8) / ln(1.002) = 9219.5 steps, rounded up to 9220
// buckets.
const size_t bucketCount = static_cast<size_t>(
    std::ceil(std::log(FrameHistogram::longestSeconds / FrameHistogram::shortestSeconds) / logBucketRatio));

size_t bucketOf(double seconds) {
    // The negated comparison also catches NaN, for which a plain <= would be false and let it
    // reach the cast below.
    if (!(seconds > FrameHistogram::shortestSeconds)) return 0;  // NaN too
    double at = std::log(seconds / FrameHistogram::shortestSeconds) / logBucketRatio;
    // One millisecond is 1000 times the shortest time and lands in bucket 3457.
    return std::min(static_cast<size_t>(at), bucketCount - 1);
}

}  // namespace

FrameHistogram::FrameHistogram() : buckets_(bucketCount) {}

void FrameHistogram::add(double seconds) {
    Bucket& b = buckets_[bucketOf(seconds)];
    ++b.frames;
    b.seconds += seconds;
    ++frames_;
    seconds_ += seconds;
}

// The time of the given rank (1 is the shortest), as the mean time of the
// bucket it falls in.
double FrameHistogram::rankSeconds(uint64_t rank) const {
    // Ranks start at 1: a rank of 0 would match an empty first bucket and divide by its zero
    // frames. For other ranks the bucket that brings seen up to the rank cannot be empty.
    uint64_t seen = 0;
    for (const Bucket& b : buckets_) {
        seen += b.frames;
        if (seen >= rank) return b.seconds / static_cast<double>(b.frames);
    }
    return 0;  // no such rank
}

double FrameHistogram::median() const {
    if (!frames_) return 0;
    // For an odd count both ranks are the same, 3 and 3 of 5 frames; for an even one they are the
    // middle pair, 2 and 3 of 4.
    return (rankSeconds((frames_ + 1) / 2) + rankSeconds(frames_ / 2 + 1)) / 2;
}

double FrameHistogram::percentile(double p) const {
    if (!frames_) return 0;
    // With ten frames p = 0.95 gives 9.5, rounded up to rank 10. For p = 0 the rank would be 0, so
    // it is raised to 1.
    uint64_t rank = static_cast<uint64_t>(std::ceil(p * static_cast<double>(frames_)));
    return rankSeconds(std::max<uint64_t>(rank, 1));
}

double FrameHistogram::medianAbsoluteDeviation() const {
    if (!frames_) return 0;
    const double middle = median();
    // Distances fold both sides of the median together, so bucket order no longer serves and they
    // are sorted anew, each with its bucket's frame count as weight.
    std::vector<std::pair<double, uint64_t>> distances;
    for (const Bucket& b : buckets_)
        if (b.frames) distances.emplace_back(std::abs(b.seconds / static_cast<double>(b.frames) - middle), b.frames);
    std::sort(distances.begin(), distances.end());
    // The middle rank, as median() reads it: the mean of the middle pair.
    auto at = [&distances](uint64_t rank) {
        uint64_t seen = 0;
        for (const auto& [distance, frames] : distances)
            if ((seen += frames) >= rank) return distance;
        return 0.0;
    };
    return (at((frames_ + 1) / 2) + at(frames_ / 2 + 1)) / 2;
}

// A bucket counts whole or not at all, by its mean, so the result is exact only to a bucket's
// width around the limit.
uint64_t FrameHistogram::framesAbove(double seconds) const {
    uint64_t count = 0;
    for (const Bucket& b : buckets_)
        if (b.frames && b.seconds / static_cast<double>(b.frames) > seconds) count += b.frames;
    return count;
}

double FrameHistogram::longest() const {
    for (auto b = buckets_.rbegin(); b != buckets_.rend(); ++b)
        if (b->frames) return b->seconds / static_cast<double>(b->frames);
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double outlierLineFromSteps(const std::vector<double>& series, size_t lag) {
    if (lag == 0 || series.size() <= lag) return 0;
    std::vector<double> steps;
    for (size_t i = lag; i < series.size(); ++i) steps.push_back(std::abs(series[i] - series[i - lag]));
    // For the series 10, 11, 10, 12 with lag 1 the steps are 1, 1 and 2, their median is 1 and the
    // line is about 3.67.
    return 3.5 * median(std::move(steps)) / (0.6745 * std::sqrt(2.0));
}

}  // namespace velmora::meter

namespace velmora::meter {

MedianInterval medianInterval(std::vector<double> values) {
    MedianInterval out;
    out.n = static_cast<int>(values.size());
    if (values.empty()) return out;
    std::sort(values.begin(), values.end());
    out.median = median(values);
    // The extremes stay as low and high if no k qualifies below.
    out.low = values.front();
    out.high = values.back();
    // P(B <= j) for B ~ Binomial(n, 1/2), summed up from j = 0 while the
    // tail below the k-th order statistic stays within 2.5 %.
    const int n = out.n;
    double term = std::pow(0.5, n);  // P(B = 0)
    double below = 0;                // P(B <= k - 1) for the k taken
    int k = 0;
    // For n = 6 the first term, 1/64, fits, the next does not, and k = 1 covers 96.9 %. For n = 5
    // the first term, 1/32, is already over 2.5 %, so k stays 0.
    for (int j = 0; j < n / 2 && below + term <= 0.025; ++j) {
        below += term;
        k = j + 1;
        // Steps from C(n, j) to C(n, j + 1) without computing factorials.
        term *= static_cast<double>(n - j) / (j + 1);
    }
    if (k == 0) return out;
    out.bounded = true;
    out.low = values[size_t(k - 1)];
    // The k-th largest value in zero-based indexing: for n = 9, k is 2 and the interval runs from
    // values[1] to values[7].
    out.high = values[size_t(n - k)];
    out.coverage = 1 - 2 * below;
    return out;
}

Stalls stalls(const FrameHistogram& times) {
    Stalls out;
    if (!times.frames()) return out;
    const double mean = times.seconds() / static_cast<double>(times.frames());
    // With median and mean at 10 ms and a deviation of 0.01 ms, the mean wins and the line is at
    // about 61.9 ms; the deviation alone would put it just above 10 ms.
    const double scale = std::max(times.medianAbsoluteDeviation(), mean);
    const double line = times.median() + outlierMads * scale;
    out.frames = times.framesAbove(line);
    if (out.frames) out.longestSeconds = times.longest();
    return out;
}

}  // namespace velmora::meter
