#include "platform/d3d9/fast/span_walker.h"

#include <gtest/gtest.h>

#include <random>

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
