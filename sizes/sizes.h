// Size arithmetic of textures and images: powers of two and mip chains. The
// application's textures, the device's texel storage, the fast rasterizer's
// footprints and the image loader all size things this way, so there is one
// copy, with the facts each function must keep checked at compile time below
// it. Header only; it depends on nothing.
#pragma once

#include <concepts>

namespace velmora {

// Whether side is a power of two (1 is; 0 and negative sides are not).
template <std::integral Int>
constexpr bool isPowerOfTwo(Int side) {
    return side > 0 && (side & (side - 1)) == 0;
}
static_assert(isPowerOfTwo(1) && isPowerOfTwo(2) && isPowerOfTwo(1 << 30) && isPowerOfTwo(1u << 31));
static_assert(!isPowerOfTwo(0) && !isPowerOfTwo(3) && !isPowerOfTwo(-4) && !isPowerOfTwo(0xFFFFFFFFu));

// The smallest power of two not below side; 1 for anything up to 1. The
// result must fit: side at most the largest power of two of the type.
template <std::integral Int>
constexpr Int powerOfTwoAtLeast(Int side) {
    Int result = 1;
    while (result < side) result *= 2;
    return result;
}
static_assert(powerOfTwoAtLeast(-7) == 1 && powerOfTwoAtLeast(0) == 1 && powerOfTwoAtLeast(1) == 1);
static_assert(powerOfTwoAtLeast(3) == 4 && powerOfTwoAtLeast(128) == 128 && powerOfTwoAtLeast(129) == 256);
static_assert(powerOfTwoAtLeast(1 << 30) == 1 << 30 && powerOfTwoAtLeast(0x80000000u) == 0x80000000u);

// k where side is 2^k; -1 when side is not a power of two.
template <std::integral Int>
constexpr int log2OfPowerOfTwo(Int side) {
    if (!isPowerOfTwo(side)) return -1;
    int k = 0;
    while ((Int(1) << k) < side) ++k;
    return k;
}
static_assert(log2OfPowerOfTwo(1) == 0 && log2OfPowerOfTwo(2) == 1 && log2OfPowerOfTwo(8192) == 13);
static_assert(log2OfPowerOfTwo(0) == -1 && log2OfPowerOfTwo(6) == -1 && log2OfPowerOfTwo(0x80000000u) == 31);

// A side of the next mip level: half, rounded down, and at least 1.
template <std::integral Int>
constexpr Int nextLevelSide(Int side) {
    return side > 1 ? side / 2 : 1;
}
static_assert(nextLevelSide(8) == 4 && nextLevelSide(5) == 2 && nextLevelSide(1) == 1 && nextLevelSide(0) == 1);

// The number of levels of a full mip chain, from width x height down to 1 x 1.
template <std::integral Int>
constexpr int fullChainLevels(Int width, Int height) {
    int levels = 1;
    for (; width > 1 || height > 1; ++levels) {
        width = nextLevelSide(width);
        height = nextLevelSide(height);
    }
    return levels;
}
static_assert(fullChainLevels(1, 1) == 1 && fullChainLevels(2, 1) == 2 && fullChainLevels(1, 2) == 2);
static_assert(fullChainLevels(256, 4) == 9 && fullChainLevels(5, 3) == 3 && fullChainLevels(8192, 8192) == 14);

}  // namespace velmora
