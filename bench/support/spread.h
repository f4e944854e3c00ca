// The median, lowest and highest of a benchmark's repeated measurements
// (turns, rounds, passes). The benchmarks measure in turns on a machine
// whose speed drifts, and print a figure with its spread so that a reader
// can see how far it holds.
#pragma once

#include <algorithm>
#include <vector>

struct Spread {
    double median = 0, low = 0, high = 0;
};

// All zero for no values; of an even count, the median is the mean of the
// middle two.
inline Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(), values.back()};
}
