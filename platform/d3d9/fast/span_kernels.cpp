/*
 * Packs textures into 2 x 2 footprints, draws filtered spans from them one pixel at a time, and
 * selects the span loop the process uses. FootprintTexture::build stores each texel with its right
 * and lower neighbours, so a bilinear sample reads four adjacent words rather than two rows. The
 * scalar loop undoes that packing for each sample, then filters, modulates and optionally blends.
 * The selection is one atomic pointer into a constant table: choosePixelLoop sets it, and
 * chosenPixelLoop reads it, falling back on the environment or the processor while it is null.
 */
#include "span_kernels.h"

#include "fast_rasterizer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>

namespace velmora::fast {
namespace {

// One axis of pixel_rules.h's bilinearAxis for a side of 2^shift:
// (t * 2^shift) >> 24 is t >> (24 - shift), and wrapping is a mask.
struct Axis {
    uint32_t index;
    uint32_t weight;
};

constexpr uint32_t flipped = 0x80808080u;  // see FootprintLevel

inline Axis axis(uint32_t t, int shift) {
    // Taking off 128, half a texel, can make s negative, so the later shift has to keep the sign.
    // At t = 0 and shift 6, s is -128: the index -1 masks to 63 and the weight is 128, halfway
    // between the last texel and the first.
    const int32_t s = int32_t(t >> (24 - shift)) - 128;
    return {uint32_t(s >> 8) & ((1u << shift) - 1), uint32_t(s) & 0xFF};
}

// Byte k of word c becomes byte c of word k: a footprint's four texels to
// its entry's channel words (see FootprintLevel), and back.
inline void transpose(const uint32_t in[4], uint32_t out[4]) {
    // Swap the off-diagonal bytes of each 2 x 2 block, then the 2 x 2 blocks.
    const uint32_t even = 0x00FF00FFu, odd = 0xFF00FF00u;
    // t0 gathers bytes 0 and 2 of the first two words and t1 their bytes 1 and 3; t2 and t3 do the
    // same for the last two. Joining halves then puts the four bytes 0 in out[0]. A second pass
    // restores the input, so packing and unpacking share this function.
    const uint32_t t0 = (in[0] & even) | ((in[1] & even) << 8), t1 = ((in[0] >> 8) & even) | (in[1] & odd);
    const uint32_t t2 = (in[2] & even) | ((in[3] & even) << 8), t3 = ((in[2] >> 8) & even) | (in[3] & odd);
    out[0] = (t0 & 0xFFFFu) | (t2 << 16);
    out[1] = (t1 & 0xFFFFu) | (t3 << 16);
    out[2] = (t0 >> 16) | (t2 & 0xFFFF0000u);
    out[3] = (t1 >> 16) | (t3 & 0xFFFF0000u);
}

inline uint32_t bilinear(const FootprintLevel& level, uint32_t u, uint32_t v) {
    const Axis x = axis(u, level.widthShift);
    const Axis y = axis(v, level.heightShift);
    const uint32_t* f = level.texels + 4 * ((size_t(y.index) << level.widthShift) + x.index);
    const uint32_t entry[4] = {f[0] ^ flipped, f[1] ^ flipped, f[2] ^ flipped, f[3] ^ flipped};
    uint32_t t[4];
    transpose(entry, t);
    return d3d9::weighFootprint(t[0], t[1], t[2], t[3], x.weight, y.weight);
}

}  // namespace

bool FootprintTexture::build(const TexelStorage& texture) {
    storage_.clear();
    levels_.clear();
    size_t total = 0;
    // Every level is checked before storage is sized, since axis() wraps by mask: one side that is
    // no power of two returns false and leaves no levels. Each texel takes four words, so 64 x 64
    // needs 16384.
    for (int i = 0; i < texture.levelCount(); ++i) {
        const d3d9::TexelLevel& l = texture.level(i);
        if (log2OfPowerOfTwo(l.width) < 0 || log2OfPowerOfTwo(l.height) < 0) return false;
        total += size_t(l.width) * size_t(l.height) * 4;
    }
    // Sized once for all levels, because levels_ keeps pointers into it that a later reallocation
    // would leave dangling.
    storage_.resize(total);
    size_t at = 0;
    for (int i = 0; i < texture.levelCount(); ++i) {
        const d3d9::TexelLevel& l = texture.level(i);
        const uint32_t* src = texture.levelTexels(i);
        const size_t w = size_t(l.width);
        uint32_t* out = storage_.data() + at;
        for (int y = 0; y < l.height; ++y) {
            // Neighbours wrap at the edge as axis() does; in a side of 1 a texel is its own
            // neighbour.
            const int y1 = y + 1 == l.height ? 0 : y + 1;
            for (int x = 0; x < l.width; ++x) {
                const int x1 = x + 1 == l.width ? 0 : x + 1;
                const uint32_t texels[4] = {src[size_t(y) * w + size_t(x)], src[size_t(y) * w + size_t(x1)],
                                            src[size_t(y1) * w + size_t(x)], src[size_t(y1) * w + size_t(x1)]};
                transpose(texels, out);
                for (int c = 0; c < 4; ++c) *out++ ^= flipped;
            }
        }
        levels_.push_back({storage_.data() + at, log2OfPowerOfTwo(l.width), log2OfPowerOfTwo(l.height)});
        at += w * size_t(l.height) * 4;
    }
    return true;
}

void filteredSpansScalar(const FilteredTriangle& t, const FilteredSpan* spans, int count) {
    for (const FilteredSpan& span : std::span(spans, size_t(count))) {
        for (int i = 0; i < span.count; ++i) {
            // The second coordinates also step by i from the span's first pixel, not from split:
            // with split 3, pixel 3 samples u2 + 3 * du2. Unsigned overflow here is the texture's
            // wrapping.
            const bool second = i >= span.split;
            const uint32_t u = second ? span.u2 + uint32_t(i) * t.du2 : span.u + uint32_t(i) * t.du;
            const uint32_t v = second ? span.v2 + uint32_t(i) * t.dv2 : span.v + uint32_t(i) * t.dv;
            uint32_t texel = bilinear(*t.level0, u, v);
            if (t.fraction) texel = d3d9::mipBlend(texel, bilinear(*t.level1, u, v), t.fraction);
            const uint32_t colour = d3d9::modulate(texel, t.diffuse);
            span.target[i] = t.blend ? d3d9::blendSourceAlpha(colour, span.target[i]) : colour;
        }
    }
}

namespace {

bool always() { return true; }

#ifdef VELMORA_X86
bool processorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool processorHasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}
#endif

// Order matters: widestLoop() searches from the end and returns the first entry without asking the
// processor.
constexpr PixelLoop loops[] = {
    {"scalar", "scalar", filteredSpansScalar, always},
#ifdef VELMORA_X86
    {"avx2", "AVX2", filteredSpansAvx2, processorHasAvx2},
    {"avx512", "AVX-512", filteredSpansAvx512, processorHasAvx512},
#endif
};

const PixelLoop& widestLoop() {
    for (size_t i = std::size(loops); i-- > 1;)
        if (loops[i].processorHas()) return loops[i];
    return loops[0];
}

// Set before the workers start and read by every rasterizer made after.
std::atomic<const PixelLoop*> chosen{nullptr};

// "scalar, avx2": the loops this processor can run.
std::string loopsHere() {
    std::string names;
    for (const PixelLoop& l : loops)
        if (l.processorHas()) names += (names.empty() ? "" : ", ") + std::string(l.option);
    return names;
}

// Names match exactly, so "AVX2" is refused. A loop left out of this build is reported as an
// unknown name, one the processor lacks with the loops it can run. On success `error` is
// untouched.
const PixelLoop* loopNamed(std::string_view option, std::string_view source, std::string& error) {
    for (const PixelLoop& l : loops) {
        if (option != l.option) continue;
        if (l.processorHas()) return &l;
        error = std::string(source) + " " + std::string(option) + ": this processor has no " + l.name +
                " (its loops: " + loopsHere() + ")";
        return nullptr;
    }
    std::string names;
    for (const PixelLoop& l : loops) names += (names.empty() ? "" : ", ") + std::string(l.option);
    error = std::string(source) + " must be one of " + names + ", not \"" + std::string(option) + "\"";
    return nullptr;
}

constexpr const char* environmentVariable = "VELMORA_PIXEL_LOOP";

// The environment's choice or, without one, the widest loop; null after a
// message when the environment names no loop of this processor.
const PixelLoop* defaultLoop(std::string& error) {
    const char* named = std::getenv(environmentVariable);
    if (!named || !*named) return &widestLoop();
    return loopNamed(named, environmentVariable, error);
}

}  // namespace

// Includes loops this processor may lack, so check processorHas before calling one.
std::span<const PixelLoop> pixelLoops() { return loops; }

bool choosePixelLoop(std::string_view option, std::string_view source, std::string& error) {
    const PixelLoop* loop = option.empty() ? defaultLoop(error) : loopNamed(option, source, error);
    // A failed choice keeps the earlier one. Relaxed order is enough because the pointer leads
    // only to constant data.
    if (loop) chosen.store(loop, std::memory_order_relaxed);
    return loop != nullptr;
}

const char* pixelLoopName() { return chosenPixelLoop().name; }

const PixelLoop& chosenPixelLoop() {
    if (const PixelLoop* loop = chosen.load(std::memory_order_relaxed)) return *loop;
    // Worked out once, at the first call with nothing chosen; a later choosePixelLoop still takes
    // precedence. A bad environment value ends the process here, as there is no error to return.
    static const PixelLoop& fallback = []() -> const PixelLoop& {
        std::string error;
        if (const PixelLoop* loop = defaultLoop(error)) return *loop;
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        std::exit(2);
    }();
    return fallback;
}

}  // namespace velmora::fast
