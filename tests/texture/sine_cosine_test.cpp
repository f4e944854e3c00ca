// roundedSinCos must give exactly the floats of std::sin and std::cos on the
// widened angle, bit for bit, for every angle: those of the scene, those whose
// sine or cosine lies next to a rounding midpoint, and those outside the
// range its own reduction covers. Both of its forms are checked, the fused one
// where the processor has FMA.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sine_cosine.h"

namespace {

uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

float floatOf(uint32_t bits) { return std::bit_cast<float>(bits); }

using SinCos = void (*)(float, float&, float&);

std::vector<SinCos> forms() {
    std::vector<SinCos> all = {roundedSinCos, roundedSinCosPlain};
#ifdef VELMORA_X86
    if (__builtin_cpu_supports("fma")) all.push_back(roundedSinCosFused);
#endif
    return all;
}

void expectLibraryValues(float angle) {
    static const std::vector<SinCos> all = forms();
    for (size_t form = 0; form < all.size(); ++form) {
        float s = 0.0f;
        float c = 0.0f;
        all[form](angle, s, c);
        EXPECT_EQ(bitsOf(s), bitsOf(float(std::sin(double(angle)))))
            << "sine of " << std::hexfloat << angle << ", form " << form;
        EXPECT_EQ(bitsOf(c), bitsOf(float(std::cos(double(angle)))))
            << "cosine of " << std::hexfloat << angle << ", form " << form;
    }
}

TEST(RoundedSinCosTest, EdgeAnglesGiveTheLibraryFloats) {
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[] = {
        0.0f, -0.0f, 0x1p-149f, -0x1p-126f, 0x1p-21f, 0x1p-20f, 0x1.fffffep-21f,  // tiny, at the lower edge
        64.0f, -64.0f, 0x1.000002p+6f, 1e10f, -3e38f, inf, -inf,                  // at and past the upper edge
        6.28f, 6.28318548f, 3.14159274f, 1.57079637f, 0.785398185f, -0.785398185f,  // turns and their parts
        0x1.3e42p+1f, -0x1.3e42p+1f,  // the series alone rounds the sine of these to the wrong float
    };
    for (float angle : cases) expectLibraryValues(angle);
    for (SinCos form : forms()) {
        float s = 0.0f;
        float c = 0.0f;
        form(std::numeric_limits<float>::quiet_NaN(), s, c);
        EXPECT_TRUE(std::isnan(s) && std::isnan(c));
    }
}

// Near each multiple of pi/4 the reduction and the quadrant choice are at
// their edges, and near multiples of pi the sine is small.
TEST(RoundedSinCosTest, AnglesNextToQuarterTurnsGiveTheLibraryFloats) {
    for (int k = -81; k <= 81; ++k) {
        const uint32_t middle = bitsOf(float(std::fabs(k * M_PI / 4.0)));
        for (uint32_t bits = middle - 64; bits <= middle + 64; ++bits) {
            expectLibraryValues(k < 0 ? -floatOf(bits) : floatOf(bits));
        }
    }
}

// Every 1009th float from 2^-21 to 2^7, both signs: some 180000 angles of
// every size the reduction covers, and some past it.
TEST(RoundedSinCosTest, AnglesAcrossTheRangeGiveTheLibraryFloats) {
    for (uint32_t bits = bitsOf(0x1p-21f); bits <= bitsOf(128.0f); bits += 1009) {
        expectLibraryValues(floatOf(bits));
        expectLibraryValues(-floatOf(bits));
    }
}

}  // namespace
