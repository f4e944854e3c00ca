// The filtered span loops against pixel_rules.h applied pixel by pixel.
#include "each_pixel_loop.h"
#include "span_kernels.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>

using namespace velmora;
using fast::FilteredSpan;
using fast::FilteredTriangle;

namespace {

// Works out one pixel of the answer from the pixel_rules.h functions alone, so it shares no
// sampling or blending code with the footprint entries that the loops read. The caller passes the
// destination as it was before the loop ran, because the loop overwrites it.
uint32_t expectedPixel(const d3d9::TexelStorage& tex, const FilteredTriangle& t, const FilteredSpan& s, int level0,
                       int level1, int i, uint32_t destination) {
    // Before the split, the first triangle's coordinates and steps.
    const bool inStart = i < s.split;
    const uint32_t du = inStart ? t.du : t.du2, dv = inStart ? t.dv : t.dv2;
    // i counts from the start of the span on both sides of the split, so u2 and v2 are the second
    // triangle's coordinates carried back to pixel 0, not its coordinates at the split. With split
    // 3, pixel 5 is at u2 + 5 * du2. The sums wrap modulo 2^32.
    const uint32_t u = (inStart ? s.u : s.u2) + uint32_t(i) * du;
    const uint32_t v = (inStart ? s.v : s.v2) + uint32_t(i) * dv;
    uint32_t texel = d3d9::sampleBilinear(tex, level0, u, v);
    // A fraction of 0 leaves level1 unsampled, and the result rests on level0 alone.
    if (t.fraction) texel = d3d9::mipBlend(texel, d3d9::sampleBilinear(tex, level1, u, v), t.fraction);
    const uint32_t colour = d3d9::modulate(texel, t.diffuse);
    return t.blend ? d3d9::blendSourceAlpha(colour, destination) : colour;
}

// The loop of the test.
class FilteredSpanLoop : public EachPixelLoop {
protected:
    void draw(const FilteredTriangle& t, const FilteredSpan* spans, int count) const {
        GetParam().spans(t, spans, count);
    }
};

}  // namespace

TEST_P(FilteredSpanLoop, MatchesThePixelRulesForRandomSpans) {
    std::mt19937 rng(11);
    const int sizes[][2] = {{1, 1}, {2, 8}, {32, 32}, {128, 128}, {64, 4}, {1, 256}, {512, 2}};
    for (auto [w, h] : sizes) {
        d3d9::TexelStorage tex(w, h, fullChainLevels(w, h));
        for (int l = 0; l < tex.levelCount(); ++l) {
            const auto& level = tex.level(l);
            for (int k = 0; k < level.width * level.height; ++k) tex.levelTexels(l)[k] = rng();
        }
        fast::FootprintTexture footprints;
        ASSERT_TRUE(footprints.build(tex));
        for (int trial = 0; trial < 400; ++trial) {
            FilteredTriangle t;
            // Small steps like a sprite's, and arbitrary ones.
            t.du = trial % 2 ? rng() : uint32_t(int32_t(rng() % 0x4000000) - 0x2000000);
            t.dv = trial % 2 ? rng() : uint32_t(int32_t(rng() % 0x4000000) - 0x2000000);
            t.du2 = t.du + (rng() % 0x100);
            t.dv2 = t.dv - (rng() % 0x100);
            t.diffuse = trial % 5 == 0 ? 0xFFFFFFFFu : rng();
            if (trial % 7 == 0) t.diffuse &= 0x00FFFFFFu;  // alpha 0
            t.blend = trial % 3 != 0;
            const int level0 = int(rng() % tex.levelCount());
            const int level1 = std::min(level0 + 1, tex.levelCount() - 1);
            t.fraction = trial % 4 == 0 ? 0 : rng() % 256;
            t.level0 = &footprints.level(level0);
            t.level1 = &footprints.level(level1);
            // Up to four rows of one call or, as a sprite's in a tile, up to
            // sixteen, each in a row of its own; in some calls rows of many
            // blocks among the short ones.
            constexpr int rowPitch = 128;
            const int rows = 1 + int(rng() % (trial % 2 ? 4 : 16));
            const int longest = trial % 5 == 0 ? 100 : 40;
            std::vector<FilteredSpan> spans(size_t(rows), FilteredSpan{});
            for (FilteredSpan& s : spans) {
                s.count = 1 + int(rng() % uint32_t(longest));
                s.u = rng();
                s.v = rng();
                s.split = fast::noSplit;
                if (trial % 3 == 1) {  // a row across both triangles of a quad
                    s.split = int(rng() % uint32_t(s.count + 1));
                    s.u2 = s.u + (rng() % 0x10000);
                    s.v2 = s.v - (rng() % 0x10000);
                }
                // The 16 pixels after the span may be read and stored back.
                s.slack = int(rng() % 17);
            }
            std::vector<uint32_t> before(size_t(rows * rowPitch));
            for (uint32_t& p : before) p = rng();
            std::vector<uint32_t> pixels = before;
            for (int r = 0; r < rows; ++r) spans[size_t(r)].target = pixels.data() + r * rowPitch + 8;
            draw(t, spans.data(), rows);
            for (int i = 0; i < int(pixels.size()); ++i) {
                const FilteredSpan& s = spans[size_t(i / rowPitch)];
                const int k = i % rowPitch - 8;
                const uint32_t want = k >= 0 && k < s.count
                                          ? expectedPixel(tex, t, s, level0, level1, k, before[size_t(i)])
                                          : before[size_t(i)];
                ASSERT_EQ(pixels[size_t(i)], want) << w << "x" << h << " trial " << trial << " row " << i / rowPitch
                                                   << " pixel " << k << " of " << s.count;
            }
        }
    }
}

// Pixels after the span's slack may belong to another thread's tile: the
// loops must neither read nor write them. The span ends its slack at a page
// that cannot be touched, so any access past it faults.
TEST_P(FilteredSpanLoop, TouchesNothingPastTheSlack) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<uint8_t*>(memory) + page, page, PROT_NONE), 0);
    uint32_t* end = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory) + page);

    d3d9::TexelStorage tex(16, 16, fullChainLevels(16, 16));
    std::mt19937 rng(3);
    for (int l = 0; l < tex.levelCount(); ++l)
        for (int k = 0; k < tex.level(l).width * tex.level(l).height; ++k) tex.levelTexels(l)[k] = rng();
    fast::FootprintTexture footprints;
    ASSERT_TRUE(footprints.build(tex));
    for (int count = 1; count <= 40; ++count)
        for (int slack = 0; slack < 16; ++slack)
            for (const bool blend : {false, true})
                for (const bool quad : {false, true}) {
                    FilteredTriangle t;
                    t.du = rng() % 0x4000000, t.dv = rng() % 0x4000000, t.du2 = t.du, t.dv2 = t.dv;
                    t.diffuse = rng();
                    t.blend = blend;
                    t.level0 = &footprints.level(0);
                    t.level1 = &footprints.level(1);
                    t.fraction = rng() % 256;
                    FilteredSpan s{};
                    s.split = fast::noSplit;
                    s.count = count;
                    s.slack = slack;
                    s.u = rng(), s.v = rng();
                    if (quad) s.split = count / 2, s.u2 = rng(), s.v2 = rng();
                    std::vector<uint32_t> expected(static_cast<size_t>(count));
                    for (int i = 0; i < count; ++i)
                        expected[size_t(i)] = expectedPixel(tex, t, s, 0, 1, i, 0x80402010u + uint32_t(i));
                    s.target = end - slack - count;
                    for (int i = -8; i < count + slack; ++i) s.target[i] = 0x80402010u + uint32_t(i);
                    draw(t, &s, 1);
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(s.target[i], expected[size_t(i)])
                            << "pixel " << i << " of " << count << " slack " << slack;
                    for (int i = -8; i < 0; ++i) ASSERT_EQ(s.target[i], 0x80402010u + uint32_t(i));
                    for (int i = count; i < count + slack; ++i) ASSERT_EQ(s.target[i], 0x80402010u + uint32_t(i));
                }
    munmap(memory, 2 * page);
}

VELMORA_EACH_PIXEL_LOOP(FilteredSpanLoop);

TEST(FootprintTexture, HoldsWrappedNeighboursAndRejectsOtherSizes) {
    // Texel k's channel c (byte c) is 16 * (c + 1) + k.
    d3d9::TexelStorage tex(4, 2, 1);
    // k reaches 7, so no byte carries into the next: texel 7 is 0x47372717.
    for (int k = 0; k < 8; ++k) tex.levelTexels(0)[k] = 0x40302010u + uint32_t(k) * 0x01010101u;
    fast::FootprintTexture f;
    ASSERT_TRUE(f.build(tex));
    const uint32_t* e = f.level(0).texels;
    // Entry (3, 1): right and lower neighbours wrap to column 0 and row 0, so
    // its texels are 7, 4, 3 and 0; word c holds their channel c in that
    // order, every byte stored with its top bit flipped.
    const uint32_t* last = e + 4 * 7;
    // The lowest byte comes from the first texel: 0x17, 0x14, 0x13 and 0x10 from texels 7, 4, 3
    // and 0 make 0x10131417, stored as 0x90939497.
    EXPECT_EQ(last[0], 0x10131417u ^ 0x80808080u);
    EXPECT_EQ(last[1], 0x20232427u ^ 0x80808080u);
    EXPECT_EQ(last[2], 0x30333437u ^ 0x80808080u);
    EXPECT_EQ(last[3], 0x40434447u ^ 0x80808080u);
    // The shifts are base-2 logarithms, 4 = 1 << 2 and 2 = 1 << 1; a width of 3 has none, hence
    // the refusal below.
    EXPECT_EQ(f.level(0).widthShift, 2);
    EXPECT_EQ(f.level(0).heightShift, 1);

    d3d9::TexelStorage odd(3, 4, 1);
    EXPECT_FALSE(f.build(odd));
}
