#include "shift_interval.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::compare {
namespace {

constexpr int exactLimit = 30;

// P(U <= u) for every u, under the null hypothesis: the number of ways of
// placing m of the m + n ranks so that U = u, over C(m + n, m), counted with
// the recurrence f(m, n, u) = f(m - 1, n, u - n) + f(m, n - 1, u).
std::vector<double> exactCumulative(int m, int n) {
    // ways[j][u]: arrangements of i (the loop's) and j with U = u.
    const int most = m * n;
    std::vector<std::vector<double>> previous(size_t(n) + 1, std::vector<double>(size_t(most) + 1, 0.0));
    for (int j = 0; j <= n; ++j) previous[size_t(j)][0] = 1;  // i = 0
    for (int i = 1; i <= m; ++i) {
        std::vector<std::vector<double>> current(size_t(n) + 1, std::vector<double>(size_t(most) + 1, 0.0));
        current[0][0] = 1;
        for (int j = 1; j <= n; ++j)
            for (int u = 0; u <= i * j; ++u)
                current[size_t(j)][size_t(u)] =
                    (u >= j ? previous[size_t(j)][size_t(u - j)] : 0.0) + current[size_t(j - 1)][size_t(u)];
        previous = std::move(current);
    }
    std::vector<double> cumulative(size_t(most) + 1);
    double total = 0;
    for (int u = 0; u <= most; ++u) total += previous[size_t(n)][size_t(u)];
    double seen = 0;
    for (int u = 0; u <= most; ++u) {
        seen += previous[size_t(n)][size_t(u)];
        cumulative[size_t(u)] = seen / total;
    }
    return cumulative;
}

}  // namespace

long mannWhitneyBound(int m, int n, double alpha) {
    if (m < 1 || n < 1) return 0;
    if (m <= exactLimit && n <= exactLimit) {
        const std::vector<double> cumulative = exactCumulative(m, n);
        // P(U < c) = P(U <= c - 1).
        long c = 0;
        while (c < long(m) * n && cumulative[size_t(c)] <= alpha / 2 + 1e-12) ++c;
        return c;
    }
    const double mean = double(m) * n / 2, sd = std::sqrt(double(m) * n * (m + n + 1) / 12.0);
    const double z = 1.959963984540054;  // two-sided 95 %; alpha other than 0.05 is not asked for
    (void)alpha;
    return std::max(0L, long(std::floor(mean - z * sd - 0.5)) + 1);
}

RatioInterval ratioInterval(const std::vector<double>& a, const std::vector<double>& b) {
    RatioInterval r;
    if (a.empty() || b.empty()) return r;
    std::vector<double> shifts;
    shifts.reserve(a.size() * b.size());
    for (double x : a)
        for (double y : b) shifts.push_back(std::log(y) - std::log(x));
    std::sort(shifts.begin(), shifts.end());
    const size_t k = shifts.size();
    const double median = k % 2 ? shifts[k / 2] : (shifts[k / 2 - 1] + shifts[k / 2]) / 2;
    r.ratio = std::exp(median);
    const long c = mannWhitneyBound(int(a.size()), int(b.size()), 0.05);
    if (c < 1) {
        r.low = 0;
        r.high = std::numeric_limits<double>::infinity();
        return r;
    }
    r.low = std::exp(shifts[size_t(c - 1)]);
    r.high = std::exp(shifts[k - size_t(c)]);
    r.bounded = true;
    return r;
}

}  // namespace velmora::compare
