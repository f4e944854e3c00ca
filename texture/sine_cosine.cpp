// The double-precision sine and cosine need only be good enough to decide
// the rounding to single precision. A short reduction and series give both
// to within about 1e-14 of the true value; when either result lies so close
// to the midpoint between two floats that the 2^-36 margin below cannot tell
// the side (about one angle in 1500), the library functions decide instead.
// Since the library's results are within 1e-16 of the true value as well,
// both round to the same float whenever the margin can tell.
#include "sine_cosine.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// Angles the reduction below handles: up to 41 quarter turns, and none so
// small that the series' absolute error would matter.
constexpr double largestAngle = 64.0;
constexpr double smallestAngle = 0x1p-20;

// pi / 2 in two parts, the first with 33 significant bits, so that k times it
// is exact for every quarter-turn count k here.
constexpr double halfPiHigh = 1.57079632673412561417e+00;
constexpr double halfPiLow = 6.07710050650619224932e-11;
constexpr double twoOverPi = 6.36619772367581382433e-01;
// Adding and subtracting 1.5 x 2^52 rounds to an integer in the current
// (round-to-nearest) mode without a library call.
constexpr double roundingShift = 0x1.8p52;

// A double rounds to a float by its 29 lowest significand bits; the halfway
// value of these is a midpoint between two floats in every binade. Within
// 2^17 of it (a relative distance of 2^-36 or less) the side is in doubt.
constexpr uint64_t belowFloatMask = (uint64_t(1) << 29) - 1;
constexpr uint64_t doubtfulLow = (uint64_t(1) << 28) - (uint64_t(1) << 17);
constexpr uint64_t doubtfulWidth = uint64_t(1) << 18;

// The sines and cosines here are at least 2^-40 in size, far from the
// floats' subnormal range, so the test holds for all of them.
bool roundsSafely(uint64_t bits) { return (bits & belowFloatMask) - doubtfulLow >= doubtfulWidth; }

// The series and its check, for both forms below. Inlined into each, so that
// the FMA form's multiplies and adds fuse (this file is compiled with
// contraction on) and the plain form's stay apart.
[[gnu::always_inline]] inline void sinCosOf(float angle, float& sine, float& cosine) {
    const double x = angle;
    const double size = std::fabs(x);
    if (size <= largestAngle && size >= smallestAngle) {
        const double turns = (x * twoOverPi + roundingShift) - roundingShift;
        const int quadrant = int(turns);
        // |r| <= pi / 4 (a hair more where the rounding of turns is close).
        const double r = (x - turns * halfPiHigh) - turns * halfPiLow;
        const double z = r * r;
        const double z2 = z * z;
        const double z4 = z2 * z2;
        // Taylor series to r^13 and r^14, the terms paired to shorten the
        // chain of dependent operations.
        const double sinSeries = (-1.0 / 6.0 + z * (1.0 / 120.0)) + z2 * (-1.0 / 5040.0 + z * (1.0 / 362880.0)) +
                                 z4 * (-1.0 / 39916800.0 + z * (1.0 / 6227020800.0));
        const double cosSeries = (-1.0 / 2.0 + z * (1.0 / 24.0)) + z2 * (-1.0 / 720.0 + z * (1.0 / 40320.0)) +
                                 z4 * ((-1.0 / 3628800.0 + z * (1.0 / 479001600.0)) + z2 * (-1.0 / 87178291200.0));
        const double sinR = r + r * z * sinSeries;
        const double cosR = 1.0 + z * cosSeries;
        // Odd quadrants swap sine and cosine; the sine's sign is bit 1 of the
        // quadrant, the cosine's that of the next quadrant. Selected with bit
        // operations, not branches: the quadrant of one sprite says nothing
        // about the next.
        const uint64_t swap = uint64_t(0) - uint64_t(quadrant & 1);
        const uint64_t sinBits = std::bit_cast<uint64_t>(sinR);
        const uint64_t cosBits = std::bit_cast<uint64_t>(cosR);
        if (roundsSafely(sinBits) && roundsSafely(cosBits)) {
            sine = float(std::bit_cast<double>(((sinBits & ~swap) | (cosBits & swap)) ^ (uint64_t(quadrant & 2) << 62)));
            cosine = float(std::bit_cast<double>(((cosBits & ~swap) | (sinBits & swap)) ^ (uint64_t((quadrant + 1) & 2) << 62)));
            return;
        }
    }
    sine = float(std::sin(x));
    cosine = float(std::cos(x));
}

}  // namespace

void roundedSinCosPlain(float angle, float& sine, float& cosine) { sinCosOf(angle, sine, cosine); }

#ifdef VELMORA_X86
__attribute__((target("fma"))) void roundedSinCosFused(float angle, float& sine, float& cosine) {
    sinCosOf(angle, sine, cosine);
}
#endif

// Fusing shortens the chain of dependent operations, which is the call's
// whole cost, by about a third. Either form's result only decides the
// rounding, which the margin check keeps exact, so both give the same floats.
// The form is chosen when the program loads (GCC's target clones), which
// measured faster than a test of the processor on every call. Not under
// ThreadSanitizer: it instruments the chooser, which runs before its runtime.
// Target clones rest on ELF's ifunc, and only GCC's reach callers in other
// files (clang 14 names the chooser apart, so that their calls stay
// unresolved); elsewhere (Windows, clang) the processor is asked once, at
// the first call, and the form kept. Processors other than
// x86 have only the plain form.
#if !defined(VELMORA_X86) || defined(__SANITIZE_THREAD__)
void roundedSinCos(float angle, float& sine, float& cosine) { sinCosOf(angle, sine, cosine); }
#elif defined(__ELF__) && !defined(__clang__)
__attribute__((target_clones("fma", "default"))) void roundedSinCos(float angle, float& sine, float& cosine) {
    sinCosOf(angle, sine, cosine);
}
#else
void roundedSinCos(float angle, float& sine, float& cosine) {
    static void (*const form)(float, float&, float&) = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") ? roundedSinCosFused : roundedSinCosPlain;
    }();
    form(angle, sine, cosine);
}
#endif
