#include "span_walker.h"

#include "pixel_rules.h"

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

// A RowBound where fitsRowBound admits it gives, on every row of the range
// and from every starting row (down), the 64-bit bound floor(n / d); where
// its values would leave 32 bits, fitsRowBound refuses. Edges as the device
// makes them: 256 * (-dy, dx) in 1/256 pixel, from sprites on screen to
// triangles across the whole guard band.
TEST(RowBound, MatchesTheWideBoundWhereverItFits) {
    using velmora::fast::boundTerms;
    using velmora::fast::fitsRowBound;
    using velmora::fast::floorDiv;
    using velmora::fast::RowBound;
    using velmora::fast::rowBound;
    const int64_t band = 16384 * 256;  // the guard band in 1/256 pixel
    const auto edge = [](int64_t ax, int64_t ay, int64_t bx, int64_t by) {
        const int64_t dx = bx - ax, dy = by - ay;
        return Edge{-dy * 256, dx * 256, dy * ax - dx * ay - ((dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1)};
    };
    struct Case {
        const char* name;
        Edge e;
        int first, last;
        bool fits;
    } cases[] = {
        {"sprite edge, left", edge(30000, 20000, 25000, 3000), 10, 80, true},
        {"sprite edge, right", edge(25000, 3000, 40000, 21000), 10, 80, true},
        {"vertical", edge(5000, 9000, 5000, 100), 0, 40, true},
        {"tiny, a quarter pixel", edge(4000, 4000, 4064, 4032), 15, 16, true},
        {"one step in y across the screen", edge(0, 25600, 1024 * 256, 25601), 100, 100, true},
        {"steep near the guard band", edge(band - 5, 0, band - 300, band / 2), 0, 8191, true},
        {"shallow across the guard band", edge(-band, 100 * 256, band, 100 * 256 + 1), 10, 140, false},
        {"shallow across the guard band, one row", edge(-band, 100 * 256, band, 100 * 256 + 1), 100, 100, true},
        {"shallow across the guard band, 40 rows", edge(-band, 100 * 256, band, 100 * 256 + 1), 100, 140, false},
        {"just under 2^30 as divisor", edge(0, -(1 << 21), band, (1 << 21) - 1), 0, 8191, true},
        {"2^30 as divisor", edge(0, -(1 << 21), band, 1 << 21), 0, 8191, false},
        {"across the whole band", edge(-band, -band, band, band), 0, 8191, false},
        // The limits themselves: |n| and |s| up to 2^28 d, on either side.
        {"left, n at the limit", Edge{256, 0, int64_t(256) << 28}, 0, 3, true},
        {"left, n past the limit", Edge{256, 0, (int64_t(256) << 28) + 1}, 0, 3, false},
        {"left, n at the limit below", Edge{256, 0, -(int64_t(256) << 28)}, 0, 3, true},
        {"right, n at the limit", Edge{-256, 0, (int64_t(256) << 28) + 1}, 0, 3, true},
        {"right, n past the limit", Edge{-256, 0, (int64_t(256) << 28) + 2}, 0, 3, false},
        {"right, n at the limit below", Edge{-256, 0, -(int64_t(256) << 28) + 1}, 0, 3, true},
        {"right, n past the limit below", Edge{-256, 0, -(int64_t(256) << 28)}, 0, 3, false},
        // Either side of 2^25 as divisor (512 pixels high), where rowBound
        // stops dividing without floorDiv's tests, n near its limit.
        {"just under 2^25 as divisor", Edge{(int64_t(1) << 25) - 256, 0, -((int64_t(1) << 53) - (int64_t(1) << 36) - 7)},
         0, 3, true},
        {"2^25 as divisor", Edge{int64_t(1) << 25, 0, -(int64_t(1) << 53) + 5}, 0, 3, true},
        {"s at the limit", Edge{256, int64_t(256) << 28, -(int64_t(256) << 27)}, 0, 0, true},
        {"s past the limit", Edge{256, (int64_t(256) << 28) + 1, -(int64_t(256) << 27)}, 0, 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(fitsRowBound(c.e, c.first, c.last + 1), c.fits) << c.name;
        if (!c.fits) continue;
        const RowBound start = rowBound(c.e, c.first);
        RowBound walked = start;
        for (int y = c.first; y <= c.last + 1; ++y, walked.next()) {
            const auto t = boundTerms(c.e, y);
            const int64_t q = floorDiv(t.n, t.d);
            ASSERT_EQ(walked.q, q) << c.name << ", row " << y;
            ASSERT_EQ(int64_t(walked.r), t.n - q * t.d) << c.name << ", row " << y;
            // Visits start part way down; only a few rows of a long range.
            if (y > c.first + 40 && y < c.last - 40) continue;
            const RowBound jumped = start.down(y - c.first);
            ASSERT_EQ(jumped.q, walked.q) << c.name << ", down to row " << y;
            ASSERT_EQ(jumped.r, walked.r) << c.name << ", down to row " << y;
        }
    }
    // Random edges anywhere in the band over random row ranges of a target
    // 8192 rows high: where they fit, the same.
    std::mt19937_64 rng(9);
    for (int trial = 0; trial < 20000; ++trial) {
        const int64_t spread = int64_t(1) << (8 + rng() % 15);
        std::uniform_int_distribution<int64_t> at(-band, band), near(-spread, spread);
        const int64_t ax = at(rng), ay = at(rng);
        const int64_t bx = std::clamp(ax + near(rng), -band, band), by = std::clamp(ay + near(rng), -band, band);
        const Edge e = edge(ax, ay, bx, by);
        if (e.a == 0) continue;
        const int first = int(rng() % 8192), last = std::min(8191, first + int(rng() % 300));
        // fitsRowBound is its own definition in BoundTerms.
        const auto top = boundTerms(e, first), bottom = boundTerms(e, last + 1);
        const int64_t limit = (int64_t(1) << 28) * top.d;
        const bool fits = top.d < (int64_t(1) << 30) && std::abs(top.n) <= limit && std::abs(bottom.n) <= limit &&
                          std::abs(top.s) <= limit;
        ASSERT_EQ(fitsRowBound(e, first, last + 1), fits) << "trial " << trial;
        if (!fits) continue;
        const RowBound start = rowBound(e, first);
        RowBound walked = start;
        for (int y = first; y <= last + 1; ++y, walked.next()) {
            const auto t = boundTerms(e, y);
            ASSERT_EQ(walked.q, floorDiv(t.n, t.d)) << "trial " << trial << ", row " << y;
        }
        const int k = int(rng() % uint64_t(last - first + 1));
        const auto t = boundTerms(e, first + k);
        ASSERT_EQ(start.down(k).q, floorDiv(t.n, t.d)) << "trial " << trial << ", down " << k;
    }
}

// An edge run the other way (the diagonal of a sprite's second triangle,
// against the first's) has the same bound terms on every row: the set-up
// takes a fit of the one for a fit of the other. Edges as the set-up makes
// them (makeEdge, then c + 1), of every direction, across the guard band.
TEST(RowBound, AnEdgeRunEitherWayHasTheSameBoundTerms) {
    using velmora::d3d9::makeEdge;
    using velmora::fast::boundTerms;
    const auto edge = [](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        const auto e = makeEdge(ax, ay, bx, by);
        return Edge{e.a, e.b, e.c + 1};
    };
    const int32_t band = 16384 * 256;
    std::mt19937_64 rng(31);
    std::uniform_int_distribution<int32_t> at(-band, band), near(-4000, 4000);
    for (int trial = 0; trial < 20000; ++trial) {
        const int32_t ax = at(rng), ay = at(rng);
        // Far apart, close, and along a column or a diagonal.
        const int32_t bx = trial % 4 == 0 ? at(rng) : trial % 4 == 3 ? ax : ax + near(rng);
        const int32_t by = trial % 4 == 0 ? at(rng) : trial % 8 == 1 ? ay + (bx - ax) : ay + near(rng);
        const Edge e = edge(ax, ay, bx, by), back = edge(bx, by, ax, ay);
        if (e.a == 0) continue;  // along a row: never a split
        for (int y : {0, 1, 599, int(rng() % 8192), -5000}) {
            const auto t = boundTerms(e, y), u = boundTerms(back, y);
            ASSERT_TRUE(t.n == u.n && t.s == u.s && t.d == u.d) << "trial " << trial << ", row " << y;
        }
    }
}
