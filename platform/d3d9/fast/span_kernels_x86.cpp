// The filtered span loop in x86 vector instructions, written once for both
// widths and compiled once for each (CMakeLists.txt): with VELMORA_VECTOR_BITS
// 256 it is the AVX2 loop, eight pixels a block, with 512 the AVX-512 (F and
// BW) loop, sixteen. Only the few steps that have no common form (gathering
// the footprints, partial blocks) are written per width; every other step
// names its instruction without the width's prefix. Functions carry the
// target attribute themselves (rather than the file being compiled with
// -mavx2 or -mavx512f) so that no inline function of a shared header is
// emitted here with those instructions and then picked by the linker for a
// processor without them.
//
// Pixels e, e + 4 (and at 512 bits e + 8, e + 12) of a block are filtered
// together, one per 128-bit lane, so that every step stays inside the lanes
// and the packs that follow put the pixels back in memory order, lane j
// holding pixels 4j to 4j + 3. One 16-byte load per pixel fetches its
// footprint, laid out channel by channel (see FootprintLevel); pmaddubsw
// weighs each row's two texels with (255 - fu, fu) on texels offset by -128
// and adding the left texel back gives (256 - fu, fu); pmaddwd weighs the two
// rows with (256 - fv, fv). A filtered channel stays t - 128, a signed word,
// until the modulate folds the offset into its rounding constant. Every
// divide by 255, (x + 127) / 255, is ((x + 128) * 257) >> 16: one pmulhuw,
// exact while x + 128 is below 2^16. The blend weighs colour and destination
// bytes with one pmaddubsw per four pixels.
#include "span_kernels.h"

// GCC 12's AVX-512 header makes its "undefined" vectors from themselves,
// which -Wmaybe-uninitialized reports at every intrinsic that uses one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>

#if VELMORA_VECTOR_BITS == 256
#define VELMORA_VECTOR_TARGET "avx2"
#define VELMORA_VECTOR_OP(name) _mm256_##name
#define VELMORA_VECTOR_SI(name) _mm256_##name##_si256
#define VELMORA_VECTOR_LOOP filteredSpansAvx2
#elif VELMORA_VECTOR_BITS == 512
#define VELMORA_VECTOR_TARGET "avx512f,avx512bw"
#define VELMORA_VECTOR_OP(name) _mm512_##name
#define VELMORA_VECTOR_SI(name) _mm512_##name##_si512
#define VELMORA_VECTOR_LOOP filteredSpansAvx512
#else
#error "VELMORA_VECTOR_BITS must be 256 or 512"
#endif

#define VELMORA_VECTOR __attribute__((target(VELMORA_VECTOR_TARGET)))
#define VELMORA_VECTOR_INLINE __attribute__((target(VELMORA_VECTOR_TARGET), always_inline)) inline

namespace velmora::fast {
namespace {

// The width's own steps.
#if VELMORA_VECTOR_BITS == 256
using Vector = __m256i;
using Mask = __m256i;  // all ones in the pixels it holds
constexpr int blockPixels = 8;

VELMORA_VECTOR_INLINE Vector pixelIndices() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
VELMORA_VECTOR_INLINE Vector eachLane(__m128i pattern) { return _mm256_broadcastsi128_si256(pattern); }
// The diffuse colour's bytes as words, in every pixel of a lane.
VELMORA_VECTOR_INLINE Vector diffuseWords(uint32_t diffuse) {
    return _mm256_cvtepu8_epi16(_mm_set1_epi32(int(diffuse)));
}
// The footprints of pixels e and e + 4, at byte offsets `at` from `entries`.
template <int e>
VELMORA_VECTOR_INLINE Vector footprints(const uint8_t* entries, const uint32_t* at) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + at[e]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + at[e + 4])), 1);
}
// Pixels 0 to n - 1 of a block, 0 <= n <= blockPixels.
VELMORA_VECTOR_INLINE Mask firstPixels(int n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), pixelIndices()); }
// `inside` where the mask holds the pixel, else `outside`.
VELMORA_VECTOR_INLINE Vector select(Mask m, Vector outside, Vector inside) {
    return _mm256_blendv_epi8(outside, inside, m);
}
VELMORA_VECTOR_INLINE Vector maskedLoad(Mask m, const uint32_t* p) {
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), m);
}
VELMORA_VECTOR_INLINE void maskedStore(Mask m, uint32_t* p, Vector v) {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), m, v);
}
#else
using Vector = __m512i;
using Mask = __mmask16;
constexpr int blockPixels = 16;

VELMORA_VECTOR_INLINE Vector pixelIndices() {
    return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
VELMORA_VECTOR_INLINE Vector eachLane(__m128i pattern) { return _mm512_broadcast_i32x4(pattern); }
VELMORA_VECTOR_INLINE Vector diffuseWords(uint32_t diffuse) {
    return _mm512_cvtepu8_epi16(_mm256_set1_epi32(int(diffuse)));
}
// The footprints of pixels e, e + 4, e + 8 and e + 12.
template <int e>
VELMORA_VECTOR_INLINE Vector footprints(const uint8_t* entries, const uint32_t* at) {
    const auto one = [entries, at](int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + at[k]));
    };
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(one(e)), one(e + 4), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(one(e + 8)), one(e + 12), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}
VELMORA_VECTOR_INLINE Mask firstPixels(int n) { return Mask((1u << n) - 1); }
VELMORA_VECTOR_INLINE Vector select(Mask m, Vector outside, Vector inside) {
    return _mm512_mask_blend_epi32(m, outside, inside);
}
VELMORA_VECTOR_INLINE Vector maskedLoad(Mask m, const uint32_t* p) { return _mm512_maskz_loadu_epi32(m, p); }
VELMORA_VECTOR_INLINE void maskedStore(Mask m, uint32_t* p, Vector v) { _mm512_mask_storeu_epi32(p, m, v); }
#endif

VELMORA_VECTOR_INLINE Vector load(const uint32_t* p) { return VELMORA_VECTOR_SI(loadu)(reinterpret_cast<const Vector*>(p)); }
VELMORA_VECTOR_INLINE void store(uint32_t* p, Vector v) { VELMORA_VECTOR_SI(storeu)(reinterpret_cast<Vector*>(p), v); }
VELMORA_VECTOR_INLINE Vector zero() { return VELMORA_VECTOR_SI(setzero)(); }
VELMORA_VECTOR_INLINE Vector words(int w) { return VELMORA_VECTOR_OP(set1_epi16)(short(w)); }
VELMORA_VECTOR_INLINE Vector dwords(uint32_t d) { return VELMORA_VECTOR_OP(set1_epi32)(int(d)); }

// One level's addressing, as shift counts for whole vectors. Coordinates
// arrive already moved back by half a texel of this level, so that the sample
// position's fraction and texel index are plain bit fields of them.
struct Level {
    const uint8_t* entries;
    __m128i fractionShift[2];  // u, v: 24 - log2 side, the weight lands in the low byte
    __m128i columnShift;       // 28 - log2 width: the column lands in bits 4 up
    __m128i rowShift;          // 32 - log2 height
    __m128i rowScale;          // log2 width + 4: bytes from one row of entries to the next
    Vector columnMask;
};

VELMORA_VECTOR_INLINE Level levelOf(const FootprintLevel& l) {
    Level out;
    out.entries = reinterpret_cast<const uint8_t*>(l.texels);
    out.fractionShift[0] = _mm_cvtsi32_si128(24 - l.widthShift);
    out.fractionShift[1] = _mm_cvtsi32_si128(24 - l.heightShift);
    out.columnShift = _mm_cvtsi32_si128(28 - l.widthShift);
    out.rowShift = _mm_cvtsi32_si128(32 - l.heightShift);
    out.rowScale = _mm_cvtsi32_si128(l.widthShift + 4);
    out.columnMask = dwords(((1u << l.widthShift) - 1) << 4);
    return out;
}

// Half a texel of a side of 2^shift, in 1/2^32.
uint32_t halfTexel(int shift) { return 0x80u << (24 - shift); }

// Weighs the footprints of pixels e, e + 4, ...: per channel, the bilinear
// sum before rounding, plus 2^15 - 2^23, so that the high word is t - 128.
template <int e>
VELMORA_VECTOR_INLINE Vector weigh(const uint8_t* entries, const uint32_t* at, Vector fu, Vector vWeights) {
    const Vector texels = footprints<e>(entries, at);
    // Byte e * 4 of each lane is the pixel's fu: spread it, (255 - fu, fu).
    const Vector uw = VELMORA_VECTOR_SI(xor)(VELMORA_VECTOR_OP(shuffle_epi8)(fu, VELMORA_VECTOR_OP(set1_epi8)(char(4 * e))),
                                          words(0xFF));
    const Vector vw = VELMORA_VECTOR_OP(shuffle_epi32)(vWeights, _MM_PERM_ENUM(e * 0x55));
    // The left texel t (its stored byte is t ^ 0x80) as a word: each row becomes
    // (256 - fu) * left + fu * right - 32768 + 128; weighed by (256 - fv, fv),
    // the 128s add up to the 2^15 that rounds the final shift by 16.
    const Vector left = VELMORA_VECTOR_SI(xor)(VELMORA_VECTOR_SI(and)(texels, words(0xFF)), words(0x80));
    const Vector rows = VELMORA_VECTOR_OP(add_epi16)(VELMORA_VECTOR_OP(maddubs_epi16)(uw, texels), left);
    return VELMORA_VECTOR_OP(madd_epi16)(rows, vw);
}

// The four groups of a block, group e holding pixels e, e + 4, ...
struct Groups {
    Vector g0, g1, g2, g3;
};

VELMORA_VECTOR_INLINE Groups filter(const Level& l, Vector u, Vector v) {
    const Vector fu = VELMORA_VECTOR_OP(srl_epi32)(u, l.fractionShift[0]);
    const Vector fv = VELMORA_VECTOR_SI(and)(VELMORA_VECTOR_OP(srl_epi32)(v, l.fractionShift[1]), dwords(0xFF));
    const Vector vWeights =
        VELMORA_VECTOR_SI(or)(VELMORA_VECTOR_OP(slli_epi32)(fv, 16), VELMORA_VECTOR_OP(sub_epi32)(dwords(256), fv));
    const Vector offsets =
        VELMORA_VECTOR_SI(or)(VELMORA_VECTOR_OP(sll_epi32)(VELMORA_VECTOR_OP(srl_epi32)(v, l.rowShift), l.rowScale),
                              VELMORA_VECTOR_SI(and)(VELMORA_VECTOR_OP(srl_epi32)(u, l.columnShift), l.columnMask));
    alignas(sizeof(Vector)) uint32_t at[blockPixels];
    VELMORA_VECTOR_SI(store)(reinterpret_cast<Vector*>(at), offsets);
    return {weigh<0>(l.entries, at, fu, vWeights), weigh<1>(l.entries, at, fu, vWeights),
            weigh<2>(l.entries, at, fu, vWeights), weigh<3>(l.entries, at, fu, vWeights)};
}

// A block's filtered channels, t - 128 as words: in each lane, its pixels
// 0 and 1 in `low`, 2 and 3 in `high`.
struct Texels {
    Vector low, high;
};

VELMORA_VECTOR_INLINE Texels bilinear(const Groups& g) {
    return {VELMORA_VECTOR_OP(packs_epi32)(VELMORA_VECTOR_OP(srai_epi32)(g.g0, 16), VELMORA_VECTOR_OP(srai_epi32)(g.g1, 16)),
            VELMORA_VECTOR_OP(packs_epi32)(VELMORA_VECTOR_OP(srai_epi32)(g.g2, 16), VELMORA_VECTOR_OP(srai_epi32)(g.g3, 16))};
}

// The mip blend, (a (256 - f) + b f + 128) >> 8, is a + ((b - a) f + 128) >> 8,
// which pmulhrsw gives from (b - a) and f * 128; on t - 128 as well.
VELMORA_VECTOR_INLINE Vector mipStep(Vector a, Vector b, Vector fraction128) {
    return VELMORA_VECTOR_OP(add_epi16)(a, VELMORA_VECTOR_OP(mulhrs_epi16)(VELMORA_VECTOR_OP(sub_epi16)(b, a), fraction128));
}

VELMORA_VECTOR_INLINE Texels trilinear(const Texels& a, const Texels& b, Vector fraction128) {
    return {mipStep(a.low, b.low, fraction128), mipStep(a.high, b.high, fraction128)};
}

// (x + 127) / 255 of the 16-bit x + 128.
VELMORA_VECTOR_INLINE Vector divide255(Vector xPlus128) { return VELMORA_VECTOR_OP(mulhi_epu16)(xPlus128, words(257)); }

// Modulate by the diffuse colour, then blend over the destination; a
// block's pixels in memory order.
template <bool Blend>
VELMORA_VECTOR_INLINE Vector shade(const Texels& t, Vector diffuse, Vector rounding, Vector destination) {
    // (t - 128) d + 128 d + 128 = t d + 128.
    const Vector low = divide255(VELMORA_VECTOR_OP(add_epi16)(VELMORA_VECTOR_OP(mullo_epi16)(t.low, diffuse), rounding));
    const Vector high = divide255(VELMORA_VECTOR_OP(add_epi16)(VELMORA_VECTOR_OP(mullo_epi16)(t.high, diffuse), rounding));
    const Vector colour = VELMORA_VECTOR_OP(packus_epi16)(low, high);
    if (!Blend) return colour;
    // Words (colour, destination) per channel, both offset by -128 as signed
    // bytes, against (a, 255 - a): the sum is off by -255 * 128, which the
    // offset takes back together with divide255's 128.
    const Vector flip = VELMORA_VECTOR_OP(set1_epi8)(char(0x80));
    const Vector c = VELMORA_VECTOR_SI(xor)(colour, flip), d = VELMORA_VECTOR_SI(xor)(destination, flip);
    const Vector alphaLow = eachLane(_mm_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7));
    const Vector alphaHigh = eachLane(_mm_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15));
    const Vector inverse = words(0xFF00);
    const Vector wLow = VELMORA_VECTOR_SI(xor)(VELMORA_VECTOR_OP(shuffle_epi8)(colour, alphaLow), inverse);
    const Vector wHigh = VELMORA_VECTOR_SI(xor)(VELMORA_VECTOR_OP(shuffle_epi8)(colour, alphaHigh), inverse);
    const Vector offset = words(255 * 128 + 128);
    const Vector sumLow =
        VELMORA_VECTOR_OP(add_epi16)(VELMORA_VECTOR_OP(maddubs_epi16)(wLow, VELMORA_VECTOR_OP(unpacklo_epi8)(c, d)), offset);
    const Vector sumHigh =
        VELMORA_VECTOR_OP(add_epi16)(VELMORA_VECTOR_OP(maddubs_epi16)(wHigh, VELMORA_VECTOR_OP(unpackhi_epi8)(c, d)), offset);
    return VELMORA_VECTOR_OP(packus_epi16)(divide255(sumLow), divide255(sumHigh));
}

// Coordinates of a block: element k holds pixel k.
struct Block {
    Vector u, v;
};

// One triangle's steps along a span, with the half level-0 texel that every
// coordinate is moved back by folded into the lane offsets.
struct Steps {
    uint32_t du, dv;
    Vector laneU, laneV;  // element k: k steps less half a texel
    Vector duBlock, dvBlock;

    VELMORA_VECTOR_INLINE Steps(uint32_t uStep, uint32_t vStep, const FootprintLevel& level0) : du(uStep), dv(vStep) {
        const Vector lane = pixelIndices();
        laneU = VELMORA_VECTOR_OP(sub_epi32)(VELMORA_VECTOR_OP(mullo_epi32)(lane, dwords(du)),
                                             dwords(halfTexel(level0.widthShift)));
        laneV = VELMORA_VECTOR_OP(sub_epi32)(VELMORA_VECTOR_OP(mullo_epi32)(lane, dwords(dv)),
                                             dwords(halfTexel(level0.heightShift)));
        duBlock = dwords(du * blockPixels);
        dvBlock = dwords(dv * blockPixels);
    }
};

// One triangle's coordinates along the span, a block at a time.
// The steps are copied in, so that the loop keeps them in registers.
struct Walk {
    Block block;  // the current one
    uint32_t du, dv;
    Vector duBlock, dvBlock;

    VELMORA_VECTOR_INLINE Walk(uint32_t u, uint32_t v, const Steps& s)
        : block{VELMORA_VECTOR_OP(add_epi32)(dwords(u), s.laneU), VELMORA_VECTOR_OP(add_epi32)(dwords(v), s.laneV)},
          du(s.du),
          dv(s.dv),
          duBlock(s.duBlock),
          dvBlock(s.dvBlock) {}
    // The block `pixels` after the current one.
    VELMORA_VECTOR_INLINE Block ahead(int pixels) const {
        return {VELMORA_VECTOR_OP(add_epi32)(block.u, dwords(uint32_t(pixels) * du)),
                VELMORA_VECTOR_OP(add_epi32)(block.v, dwords(uint32_t(pixels) * dv))};
    }
    VELMORA_VECTOR_INLINE void next() {
        block.u = VELMORA_VECTOR_OP(add_epi32)(block.u, duBlock);
        block.v = VELMORA_VECTOR_OP(add_epi32)(block.v, dvBlock);
    }
};

// The triangle's constants.
template <bool Trilinear, bool Blend>
struct Pipeline {
    Level level0, level1;
    Vector toLevel1U, toLevel1V;  // u, v moved from level 0's half texel to level 1's
    Vector mipWeight;             // f * 128, words
    Vector diffuse, rounding;

    VELMORA_VECTOR_INLINE explicit Pipeline(const FilteredTriangle& t) {
        level0 = levelOf(*t.level0);
        if (Trilinear) {
            level1 = levelOf(*t.level1);
            toLevel1U = dwords(halfTexel(t.level0->widthShift) - halfTexel(t.level1->widthShift));
            toLevel1V = dwords(halfTexel(t.level0->heightShift) - halfTexel(t.level1->heightShift));
            mipWeight = words(int(t.fraction << 7));
        }
        diffuse = diffuseWords(t.diffuse);
        rounding = VELMORA_VECTOR_OP(add_epi16)(VELMORA_VECTOR_OP(slli_epi16)(diffuse, 7), words(128));
    }

    VELMORA_VECTOR_INLINE Vector run(Block b, Vector destination) const {
        Texels t = bilinear(filter(level0, b.u, b.v));
        if (Trilinear)
            t = trilinear(t,
                          bilinear(filter(level1, VELMORA_VECTOR_OP(add_epi32)(b.u, toLevel1U),
                                          VELMORA_VECTOR_OP(add_epi32)(b.v, toLevel1V))),
                          mipWeight);
        return shade<Blend>(t, diffuse, rounding, destination);
    }
};

// The block at `at` of a span whose pixels from `split` on take the second
// walk's coordinates.
VELMORA_VECTOR_INLINE Block pick(Block first, Block second, int at, int split) {
    if (at + blockPixels <= split) return first;
    if (at >= split) return second;
    const Mask inFirst = firstPixels(split - at);
    return {select(inFirst, second.u, first.u), select(inFirst, second.v, first.v)};
}

// A span in up to three runs: blocks wholly before the split on the first
// walk, the one block the split falls into, blocks after it on the second
// walk. Each run keeps one walk in registers and decides nothing per block;
// a span without a split is all first run.
template <bool Trilinear, bool Blend>
VELMORA_VECTOR_INLINE void spanLoop(const Pipeline<Trilinear, Blend>& pipe, const Steps& firstSteps,
                                    const Steps& secondSteps, const FilteredSpan& span) {
    uint32_t* target = span.target;
    const int count = span.count;
    const int split = span.split;
    Walk walk(span.u, span.v, firstSteps);
    if (count < blockPixels) {
        // One block: over the slack when there is enough of it (the pixels
        // after the span go back as they were loaded), else masked.
        const Block b = split < count ? pick(walk.block, Walk(span.u2, span.v2, secondSteps).block, 0, split) : walk.block;
        const Mask inside = firstPixels(count);
        if (count + span.slack >= blockPixels) {
            const Vector dst = load(target);
            store(target, select(inside, dst, pipe.run(b, dst)));
        } else {
            const Vector dst = Blend ? maskedLoad(inside, target) : zero();
            maskedStore(inside, target, pipe.run(b, dst));
        }
        return;
    }
    // The last block ends with the span, overlapping the one before it unless
    // the count is a multiple of the block. It is shaded first, from the
    // destination as it was, so the overlapped pixels get the same bytes twice.
    const int lastAt = count - blockPixels;
    uint32_t* lastTarget = target + lastAt;
    const Block lastBlock = split < count
                                ? pick(walk.ahead(lastAt), Walk(span.u2, span.v2, secondSteps).ahead(lastAt), lastAt, split)
                                : walk.ahead(lastAt);
    const Vector last = pipe.run(lastBlock, Blend ? load(lastTarget) : zero());
    int at = 0;
    for (const int end = std::min(lastAt, split - (blockPixels - 1)); at < end; at += blockPixels) {
        uint32_t* p = target + at;
        store(p, pipe.run(walk.block, Blend ? load(p) : zero()));
        walk.next();
    }
    if (at < lastAt) {
        Walk second(span.u2 + uint32_t(at) * secondSteps.du, span.v2 + uint32_t(at) * secondSteps.dv, secondSteps);
        if (at < split) {
            uint32_t* p = target + at;
            store(p, pipe.run(pick(walk.block, second.block, at, split), Blend ? load(p) : zero()));
            second.next();
            at += blockPixels;
        }
        for (; at < lastAt; at += blockPixels) {
            uint32_t* p = target + at;
            store(p, pipe.run(second.block, Blend ? load(p) : zero()));
            second.next();
        }
    }
    store(lastTarget, last);
}

template <bool Trilinear, bool Blend>
VELMORA_VECTOR void spanLoops(const FilteredTriangle& t, const FilteredSpan* spans, int count) {
    const Pipeline<Trilinear, Blend> pipe(t);
    const Steps first(t.du, t.dv, *t.level0), second(t.du2, t.dv2, *t.level0);
    for (int i = 0; i < count; ++i) spanLoop<Trilinear, Blend>(pipe, first, second, spans[i]);
}

}  // namespace

VELMORA_VECTOR void VELMORA_VECTOR_LOOP(const FilteredTriangle& t, const FilteredSpan* spans, int count) {
    if (t.fraction)
        t.blend ? spanLoops<true, true>(t, spans, count) : spanLoops<true, false>(t, spans, count);
    else
        t.blend ? spanLoops<false, true>(t, spans, count) : spanLoops<false, false>(t, spans, count);
}

}  // namespace velmora::fast
