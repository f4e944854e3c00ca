#include "span_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <climits>
#include <random>
#include <vector>

using velmora::fast::Edge;
using velmora::fast::rowRange;
using velmora::fast::SpanWalker;

namespace {

bool inside(const Edge* e, int n, int x, int y) {
    for (int i = 0; i < n; ++i)
        if (e[i].a * x + e[i].b * y + e[i].c <= 0) return false;
    return true;
}

// Every pixel of a window, walked and brute-forced, must agree.
void expectMatchesBruteForce(const Edge* edges, int n, int minX, int maxX, int minY, int maxY) {
    int y0 = minY, y1 = maxY;
    bool any = rowRange(edges, n, y0, y1);
    if (any) {
        SpanWalker walker(edges, n, y0);
        for (int y = y0; y <= y1; ++y, walker.next()) {
            int l, r;
            walker.span(minX, maxX, l, r);
            for (int x = minX; x <= maxX; ++x)
                ASSERT_EQ(inside(edges, n, x, y), x >= l && x <= r) << "x " << x << " y " << y;
        }
    }
    for (int y = minY; y <= maxY; ++y) {
        if (any && y >= y0 && y <= y1) continue;
        for (int x = minX; x <= maxX; ++x) ASSERT_FALSE(inside(edges, n, x, y)) << "x " << x << " y " << y;
    }
}

}  // namespace

TEST(SpanWalker, RandomEdgeSetsMatchPerPixelTests) {
    std::mt19937 rng(7);
    for (int scale : {1, 3, 256, 4096, 1 << 20}) {
        std::uniform_int_distribution<int64_t> coef(-scale, scale);
        for (int trial = 0; trial < 300; ++trial) {
            Edge e[3];
            for (Edge& edge : e) {
                edge.a = coef(rng);
                edge.b = coef(rng);
                edge.c = coef(rng) * 20;
                if (trial % 7 == 0) edge.a = 0;  // horizontal edges
            }
            expectMatchesBruteForce(e, 3, -20, 20, -20, 20);
        }
    }
}

// Convex quads walked in strips of a few rows, as tiles walk them: up to
// three edges on a side, the walker started at any row of the quad.
TEST(SpanWalker, ConvexQuadsInStripsMatchPerPixelTests) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(0, 6.2831853), radius(2, 14);
    for (int trial = 0; trial < 400; ++trial) {
        double turns[4];
        for (double& t : turns) t = angle(rng);
        std::sort(std::begin(turns), std::end(turns));
        // Corners in 1/16 pixel around a centre off the pixel grid.
        int64_t x[4], y[4];
        for (int i = 0; i < 4; ++i) {
            const double r = trial % 3 ? radius(rng) : 14;
            x[i] = int64_t(std::lround((1.3 + r * std::cos(turns[i])) * 16));
            y[i] = int64_t(std::lround((0.7 + r * std::sin(turns[i])) * 16));
        }
        Edge e[4];
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            // Inside positive for corners that turn clockwise on the screen
            // (increasing angle, y down); the top-left rule as the device folds it.
            const int64_t dx = x[j] - x[i], dy = y[j] - y[i];
            e[i] = {-dy * 16, dx * 16, dy * x[i] - dx * y[i] - ((dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1)};
        }
        const int height = 1 + trial % 16;
        for (int top = -16; top <= 16; top += height)
            expectMatchesBruteForce(e, 4, -17, 17, top, top + height - 1);
    }
}

TEST(SpanWalker, CasesAtTheBoundary) {
    struct Case {
        Edge e[3];
    } cases[] = {
        {{{1, 0, 0}, {-1, 0, 5}, {0, 1, 0}}},      // 1 <= x <= 4, y >= 1: strict on both sides
        {{{2, 1, -3}, {-3, 2, 30}, {0, -1, 9}}},   // exact zeros on sloped edges
        {{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},       // everything
        {{{0, 0, 0}, {1, 0, 0}, {-1, 0, 9}}},      // nothing: c == 0 with a == b == 0
        {{{-7, -5, 3}, {7, 5, 3}, {0, 1, 100}}},   // a sliver thinner than a pixel
    };
    for (const Case& c : cases) expectMatchesBruteForce(c.e, 3, -12, 12, -12, 12);
}

// floorDiv against the definition q * d <= n < (q + 1) * d, in exact
// 128-bit arithmetic: around zero, exact multiples, negative quotients, and
// magnitudes beyond what a double holds exactly, up to the 64-bit limits.
TEST(SpanWalker, FloorDivisionIsExactAtEveryMagnitude) {
    const int64_t big = int64_t(1) << 52;
    const int64_t cases[][2] = {
        {0, 1}, {7, 7}, {-7, 7}, {-1, 3}, {1, 3}, {-6, 3}, {6, 3}, {-5, 3},
        {big - 1, 1}, {-(big - 1), 1}, {big - 1, 3}, {-(big - 1), 3}, {big, 3}, {-big, 3},
        {big + 1, 2}, {-(big + 1), 2}, {(big - 1) / 7 * 7, 7}, {-((big - 1) / 7 * 7), 7},
        {((big - 1) / 8388607) * 8388607 - 1, 8388607}, {-(((big - 1) / 8388607) * 8388607) + 1, 8388607},
        {INT64_MAX, 1}, {INT64_MIN + 1, 1}, {INT64_MAX, 8388608}, {INT64_MIN + 1, 8388608}, {5, big + 3},
    };
    std::mt19937_64 rng(4);
    std::vector<std::array<int64_t, 2>> all;
    for (const auto& c : cases) all.push_back({c[0], c[1]});
    for (int i = 0; i < 20000; ++i) {
        const int64_t d = int64_t(rng() % (uint64_t(1) << (1 + rng() % 30))) + 1;
        const int64_t n = int64_t(rng() >> (rng() % 64)) * (rng() % 2 ? 1 : -1);
        all.push_back({n, d});
    }
    for (const auto& [n, d] : all) {
        const __int128 q = velmora::fast::floorDiv(n, d);
        ASSERT_TRUE(q * d <= n && n < (q + 1) * d) << n << " / " << d << " gave " << int64_t(q);
    }
}
