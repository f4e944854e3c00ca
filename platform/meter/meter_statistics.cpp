// The frame-time histogram and the median; see meter_statistics.h.
#include "meter_statistics.h"

#include <algorithm>
#include <cmath>

namespace velmora::meter {
namespace {

const double logBucketRatio = std::log(FrameHistogram::bucketRatio);
const size_t bucketCount = static_cast<size_t>(
    std::ceil(std::log(FrameHistogram::longestSeconds / FrameHistogram::shortestSeconds) / logBucketRatio));

size_t bucketOf(double seconds) {
    if (!(seconds > FrameHistogram::shortestSeconds)) return 0;  // NaN too
    double at = std::log(seconds / FrameHistogram::shortestSeconds) / logBucketRatio;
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
    uint64_t seen = 0;
    for (const Bucket& b : buckets_) {
        seen += b.frames;
        if (seen >= rank) return b.seconds / static_cast<double>(b.frames);
    }
    return 0;  // no such rank
}

double FrameHistogram::median() const {
    if (!frames_) return 0;
    return (rankSeconds((frames_ + 1) / 2) + rankSeconds(frames_ / 2 + 1)) / 2;
}

double FrameHistogram::percentile(double p) const {
    if (!frames_) return 0;
    uint64_t rank = static_cast<uint64_t>(std::ceil(p * static_cast<double>(frames_)));
    return rankSeconds(std::max<uint64_t>(rank, 1));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace velmora::meter
