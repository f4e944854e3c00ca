// How much faster one set of rounds is than another, without assuming how
// the rounds' rates are distributed: the Hodges-Lehmann estimate of the
// ratio B / A (the median of all ratios b / a of one round of B to one round
// of A) with its 95 % confidence interval from the distribution of the
// Mann-Whitney U statistic (exact for up to 30 rounds a side, by counting;
// the normal approximation with a continuity correction beyond). The ratio
// is computed as a shift of log(fps), so the interval is the same read
// either way round.
#pragma once

#include <vector>

namespace velmora::compare {

struct RatioInterval {
    double ratio = 0;      // Hodges-Lehmann estimate of B / A
    double low = 0;        // 95 % interval; 0 and infinity when the rounds are
    double high = 0;       // too few for one (fewer than 4 a side, for example)
    bool bounded = false;  // false: too few rounds to bound the ratio at 95 %
};

// `a` and `b`: positive rates, one a round.
RatioInterval ratioInterval(const std::vector<double>& a, const std::vector<double>& b);

// The largest c with P(U < c) <= alpha / 2 under the null hypothesis, for
// samples of m and n: the c-th smallest and c-th largest of the m n
// differences bound the interval. 0 when no such c exists.
long mannWhitneyBound(int m, int n, double alpha);

}  // namespace velmora::compare
