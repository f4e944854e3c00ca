// Exact row spans of a triangle without a division per row. Each edge is an
// integer inequality a*x + b*y + c > 0 over pixel centres (x, y); the top-left
// rule is already folded into c. For a row y, an edge with a > 0 bounds the
// span on the left (x >= floor(-(b*y + c) / a) + 1), one with a < 0 on the
// right (x <= floor((b*y + c - 1) / -a)); from row to row each bound moves by
// a constant quotient and remainder, so stepping is a few additions.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace velmora::fast {

struct Edge {
    int64_t a, b, c;
};

// floor(n / d) for d > 0. Below 2^53 it divides in double precision, a
// fraction of the cost of a 64-bit integer division (setting up a walker
// takes several): when n / d is not an integer, the next integer up is at
// least 1/d away, more than the rounding error |n / d| * 2^-53, so the
// rounded quotient truncates to floor(n / d) or, below zero, one more.
inline int64_t floorDiv(int64_t n, int64_t d) {
    constexpr int64_t exact = int64_t(1) << 53;
    if (n > -exact && n < exact && d < exact) {
        const int64_t q = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
        return q * d > n ? q - 1 : q;
    }
    const int64_t q = n / d;
    return (n % d < 0) ? q - 1 : q;
}

class SpanWalker {
public:
    // Positions the walker at row y. Edges with a == 0 must already have
    // been applied to the row range by the caller (see rowRange).
    SpanWalker(const Edge* edges, int count, int y) {
        for (int i = 0; i < count; ++i) {
            const Edge& e = edges[i];
            if (e.a > 0)
                left_[leftCount_++] = bound(-(e.b * y + e.c), -e.b, e.a);
            else if (e.a < 0)
                right_[rightCount_++] = bound(e.b * y + e.c - 1, e.b, -e.a);
        }
    }

    // Covered columns of the current row, clamped to [minX, maxX]; empty
    // when left > right.
    void span(int minX, int maxX, int& left, int& right) const {
        int64_t l = minX, r = maxX;
        for (int i = 0; i < leftCount_; ++i) l = std::max(l, left_[i].q + 1);
        for (int i = 0; i < rightCount_; ++i) r = std::min(r, right_[i].q);
        left = static_cast<int>(l);
        right = static_cast<int>(std::max(r, l - 1));
    }

    void next() {
        for (int i = 0; i < leftCount_; ++i) step(left_[i]);
        for (int i = 0; i < rightCount_; ++i) step(right_[i]);
    }

private:
    // q = floor(n / d) with remainder r; n grows by s each row.
    struct Bound {
        int64_t q, r, d, sq, sr;
    };

    static Bound bound(int64_t n, int64_t s, int64_t d) {
        Bound b;
        b.d = d;
        b.q = floorDiv(n, d);
        b.r = n - b.q * d;
        b.sq = floorDiv(s, d);
        b.sr = s - b.sq * d;
        return b;
    }

    // Without a branch: the carry is as likely as not, and a mispredicted
    // jump per edge and row would cost more than the row's other work.
    static void step(Bound& b) {
        b.r += b.sr;
        const int64_t carry = b.r >= b.d;
        b.q += b.sq + carry;
        b.r -= b.d & -carry;
    }

    Bound left_[4];  // a convex quad has at most three edges on a side
    Bound right_[4];
    int leftCount_ = 0;
    int rightCount_ = 0;
};

// Narrows [minY, maxY] to the rows that the edges with a == 0 admit
// (b*y + c > 0). Returns false when no row is left.
inline bool rowRange(const Edge* edges, int count, int& minY, int& maxY) {
    int64_t lo = minY, hi = maxY;
    for (int i = 0; i < count; ++i) {
        const Edge& e = edges[i];
        if (e.a != 0) continue;
        if (e.b > 0)
            lo = std::max(lo, floorDiv(-e.c, e.b) + 1);
        else if (e.b < 0)
            hi = std::min(hi, floorDiv(e.c - 1, -e.b));
        else if (e.c <= 0)
            return false;
    }
    if (lo > hi) return false;
    minY = static_cast<int>(lo);
    maxY = static_cast<int>(hi);
    return true;
}

}  // namespace velmora::fast
