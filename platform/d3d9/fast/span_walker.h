// Exact row spans of a triangle without a division per row. Each edge is an
// integer inequality a*x + b*y + c > 0 over pixel centres (x, y); the top-left
// rule is already folded into c. For a row y, an edge with a > 0 bounds the
// span on the left (x >= floor(-(b*y + c) / a) + 1), one with a < 0 on the
// right (x <= floor((b*y + c - 1) / -a)); from row to row each bound moves by
// a constant quotient and remainder, so stepping is a few additions.
//
// SpanWalker takes any edges in 64 bits. RowBound is one bound in 32 bits,
// for shapes whose bounds stay small over their rows (rowBound says when);
// it is set up once at the shape's first row and moved to a later row with
// one division, so a sprite's visits to its tiles share that set-up.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace velmora::fast {

struct Edge {
    int64_t a, b, c;
};

// floor(n / d) for d > 0; floorDivBelow53 for |n| and d below 2^53. There
// it divides in double precision, a fraction of the cost of a 64-bit
// integer division (setting up a walker takes several): when n / d is not
// an integer, the next integer up is at least 1/d away, more than the
// rounding error |n / d| * 2^-53, so the rounded quotient truncates to
// floor(n / d) or, below zero, one more.
inline int64_t floorDivBelow53(int64_t n, int64_t d) {
    const int64_t q = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
    return q * d > n ? q - 1 : q;
}

inline int64_t floorDiv(int64_t n, int64_t d) {
    constexpr int64_t exact = int64_t(1) << 53;
    if (n > -exact && n < exact && d < exact) return floorDivBelow53(n, d);
    const int64_t q = n / d;
    return (n % d < 0) ? q - 1 : q;
}

// A bound at row y is floor(n / d), with n growing by s each row: for an
// edge with a > 0, n = -(b*y + c), s = -b, d = a; with a < 0, n = b*y + c - 1,
// s = b, d = -a.
struct BoundTerms {
    int64_t n, s, d;
};

inline BoundTerms boundTerms(const Edge& e, int64_t y) {
    if (e.a > 0) return {-(e.b * y + e.c), -e.b, e.a};
    return {e.b * y + e.c - 1, e.b, -e.a};
}

class SpanWalker {
public:
    // Positions the walker at row y. Edges with a == 0 must already have
    // been applied to the row range by the caller (see rowRange).
    SpanWalker(const Edge* edges, int count, int y) {
        for (int i = 0; i < count; ++i) {
            const Edge& e = edges[i];
            if (e.a > 0)
                left_[leftCount_++] = bound(boundTerms(e, y));
            else if (e.a < 0)
                right_[rightCount_++] = bound(boundTerms(e, y));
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

    static Bound bound(const BoundTerms& t) {
        Bound b;
        b.d = t.d;
        b.q = floorDiv(t.n, t.d);
        b.r = t.n - b.q * t.d;
        b.sq = floorDiv(t.s, t.d);
        b.sr = t.s - b.sq * t.d;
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

// One bound in 32 bits: q = floor(n / d) at the current row with remainder
// r, moving by sq and sr a row. A bound that no edge gives (a side with one
// edge, a lone triangle's split) is `never`: far outside every target, it
// steps by nothing.
struct RowBound {
    int32_t q;
    uint32_t r, d;
    int32_t sq;
    uint32_t sr;

    static constexpr RowBound never(bool left) { return {left ? -(1 << 30) : 1 << 30, 0, 1, 0, 0}; }

    // The bound k rows further down, 0 <= k < 2^23: r + k * sr is then
    // below 2^53, so the double division is exact (see floorDiv; n >= 0).
    RowBound down(int k) const {
        const int64_t n = int64_t(r) + int64_t(k) * sr;
        const int64_t carry = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
        return {int32_t(q + int64_t(k) * sq + carry), uint32_t(n - carry * d), d, sq, sr};
    }

    // Branchless, as SpanWalker's step.
    void next() {
        r += sr;
        const uint32_t carry = r >= d;
        q += sq + int32_t(carry);
        r -= d & (0u - carry);
    }
};

// Four RowBounds stepped at once, one a lane (the compilers' vector
// extension: SSE2 on x86, NEON on arm): a sprite's two left and two right
// bounds. Every remainder and divisor is below 2^31, so a signed comparison
// finds the carries.
struct RowBoundLanes {
    using Lanes = int32_t __attribute__((vector_size(16)));
    Lanes q, r, sq, sr, d, dLess1;

    explicit RowBoundLanes(const RowBound (&b)[4]) {
        for (int i = 0; i < 4; ++i) {
            q[i] = b[i].q;
            r[i] = int32_t(b[i].r);
            sq[i] = b[i].sq;
            sr[i] = int32_t(b[i].sr);
            d[i] = int32_t(b[i].d);
        }
        dLess1 = d - 1;
    }

    void next() {
        r += sr;
        const Lanes carry = r > dLess1;  // -1 where the remainder reached d
        q += sq - carry;
        r -= d & carry;
    }
};

// Limits that keep every RowBound value inside 32 bits: |q| <= 2^28 + 1 on
// the shape's rows and one row past them, |sq| <= 2^28, r + sr < 2^31.
constexpr int64_t rowBoundQuotient = int64_t(1) << 28;
constexpr int64_t rowBoundDivisor = int64_t(1) << 30;

// Whether edge e (a != 0) has a 32-bit RowBound on rows first..last (the
// bound is linear in y, so its ends decide). Multiplications only: shapes
// that fail take the 64-bit SpanWalker.
inline bool fitsRowBound(const Edge& e, int first, int last) {
    const BoundTerms top = boundTerms(e, first), bottom = boundTerms(e, last);
    const int64_t limit = rowBoundQuotient * top.d;
    return top.d < rowBoundDivisor && top.n >= -limit && top.n <= limit && bottom.n >= -limit &&
           bottom.n <= limit && top.s >= -limit && top.s <= limit;
}

// The bound of e at row y; e must fit (fitsRowBound) on rows including y.
// |n| and |s| are then at most rowBoundQuotient * d, so with d below 2^25
// (an edge less than 512 pixels high: every sprite's) both are below 2^53
// without floorDiv's tests.
inline RowBound rowBound(const Edge& e, int y) {
    const BoundTerms t = boundTerms(e, y);
    constexpr int64_t near = int64_t(1) << 25;
    static_assert(rowBoundQuotient * near <= int64_t(1) << 53);
    const int64_t q = t.d < near ? floorDivBelow53(t.n, t.d) : floorDiv(t.n, t.d);
    const int64_t sq = t.d < near ? floorDivBelow53(t.s, t.d) : floorDiv(t.s, t.d);
    return {int32_t(q), uint32_t(t.n - q * t.d), uint32_t(t.d), int32_t(sq), uint32_t(t.s - sq * t.d)};
}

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
