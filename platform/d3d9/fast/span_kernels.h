// The pixel loops of the fast rasterizer: one row span of one triangle at a
// time. The general loop applies pixel_rules.h to each pixel, stepping the
// attribute planes instead of evaluating them; the filtered loop covers what
// the sprites need (affine, one diffuse colour over the triangle, bilinear
// on power-of-two levels) and has AVX2 and AVX-512 forms chosen at run time. Both give
// the bytes of pixel_rules.h.
#pragma once

#include "pixel_rules.h"

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::fast {

using d3d9::TexelStorage;

// A level laid out for bilinear filtering: entry y * width + x holds the 2 x 2
// footprint whose top-left texel is (x, y), wrapped: texels (x, y), (x+1, y),
// (x, y+1), (x+1, y+1), 16 bytes, so one load fetches a whole footprint.
// The entry is channel by channel: word c holds byte c (blue, green, red,
// alpha) of the four texels in that order, the two rows' pairs side by side
// as the AVX2 loop weighs them. Every byte is stored with its top bit flipped
// (t ^ 0x80, which read as a signed byte is t - 128): the form it multiplies.
struct FootprintLevel {
    const uint32_t* texels = nullptr;  // 4 words per entry, each ^ 0x80808080
    int widthShift = 0;                // log2 width
    int heightShift = 0;
};

// Footprints of every level of a texture whose sides are powers of two.
class FootprintTexture {
public:
    // False when a side is not a power of two (those take the general loop).
    bool build(const TexelStorage& texture);
    const FootprintLevel& level(int i) const { return levels_[size_t(i)]; }
    // The memory it holds.
    size_t bytes() const {
        return storage_.capacity() * sizeof(uint32_t) + levels_.capacity() * sizeof(FootprintLevel);
    }

private:
    std::vector<uint32_t> storage_;
    std::vector<FootprintLevel> levels_;
};

// What stays the same along the row spans of one triangle, or of a quad's
// two triangles, in a tile: the coordinates' steps per pixel, wrapped to
// 1/2^32, the diffuse colour, the levels and their weight, the blend.
struct FilteredTriangle {
    uint32_t du = 0, dv = 0;    // the first triangle's
    uint32_t du2 = 0, dv2 = 0;  // the second's
    uint32_t diffuse = 0;       // 0xAARRGGBB, the whole triangle's
    const FootprintLevel* level0 = nullptr;
    const FootprintLevel* level1 = nullptr;  // used when fraction > 0
    uint32_t fraction = 0;                   // weight of level1 in 1/256
    bool blend = false;                      // SRCALPHA / INVSRCALPHA
};

// One row span: `count` pixels from `target` and the coordinates of the
// first. A row across both triangles of a quad is one span: pixels from
// `split` on take the other triangle's coordinates (u2, v2 given at the
// span's first pixel). The pixels before the split are the first
// triangle's, stepping by du, dv; those from it on the second's, stepping
// by du2, dv2. No field has a default: the rasterizer
// fills a tile's spans into an array that zeroing would cost more than the
// rows themselves.
struct FilteredSpan {
    uint32_t* target;
    int count;
    uint32_t u, v;
    int split;  // noSplit: the whole span is in one triangle
    uint32_t u2, v2;
    // Pixels after the span, in the same row and owned by the caller's
    // thread, that the loop may read and store back unchanged.
    int slack;
};

inline constexpr int noSplit = 0x7FFFFFFF;

// Draws `count` spans of one triangle, in order. The triangle's constants
// are set up once for all of them: a sprite's rows in a tile are short.
using FilteredSpanLoop = void (*)(const FilteredTriangle& triangle, const FilteredSpan* spans, int count);

// Portable form and, where the processor has them, AVX2 and AVX-512 forms,
// which shade 8 and 16 pixels a block.
void filteredSpansScalar(const FilteredTriangle& triangle, const FilteredSpan* spans, int count);
#ifdef VELMORA_X86
void filteredSpansAvx2(const FilteredTriangle& triangle, const FilteredSpan* spans, int count);
void filteredSpansAvx512(const FilteredTriangle& triangle, const FilteredSpan* spans, int count);
#endif

// A filtered span loop as the user chooses it and reports name it.
struct PixelLoop {
    const char* option;  // "scalar", "avx2", "avx512"
    const char* name;    // "scalar", "AVX2", "AVX-512"
    FilteredSpanLoop spans;
    bool (*processorHas)();
};

// The loops of this build, the portable one first and the widest last.
std::span<const PixelLoop> pixelLoops();

// The loop chosen (see choosePixelLoop in fast_rasterizer.h); unless one was,
// as for an empty name, ending the process with exit code 2 and a message
// when VELMORA_PIXEL_LOOP names no loop this processor has.
const PixelLoop& chosenPixelLoop();
inline FilteredSpanLoop filteredSpanLoop() { return chosenPixelLoop().spans; }

}  // namespace velmora::fast
