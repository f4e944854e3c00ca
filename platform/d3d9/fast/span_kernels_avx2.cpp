// The filtered span loop in AVX2, eight pixels a block. Functions carry the
// target attribute themselves (rather than compiling the file with -mavx2) so
// that no inline function of a shared header is emitted here with AVX2
// instructions and then picked by the linker for a processor without them.
//
// Pixels e and e + 4 of a block are filtered together, one per 128-bit lane,
// so that every step stays inside the lanes and the packs that follow put
// the pixels back in memory order. One 16-byte load per pixel fetches its
// footprint, laid out channel by channel (see FootprintLevel); pmaddubsw
// weighs each row's two texels with (255 - fu, fu) on texels offset by -128
// and adding the left texel back gives (256 - fu, fu); pmaddwd weighs the two
// rows with (256 - fv, fv). A filtered channel stays t - 128, a signed word,
// until the modulate folds the offset into its rounding constant. Every
// divide by 255, (x + 127) / 255, is ((x + 128) * 257) >> 16: one pmulhuw,
// exact while x + 128 is below 2^16. The blend weighs colour and destination
// bytes with one pmaddubsw per four pixels.
#include "span_kernels.h"

#include <immintrin.h>

#include <algorithm>

#define VELMORA_AVX2 __attribute__((target("avx2")))
#define VELMORA_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace velmora::fast {
namespace {

// One level's addressing, as shift counts for whole vectors. Coordinates
// arrive already moved back by half a texel of this level, so that the sample
// position's fraction and texel index are plain bit fields of them.
struct Level {
    const uint8_t* entries;
    __m128i fractionShift[2];  // u, v: 24 - log2 side, the weight lands in the low byte
    __m128i columnShift;       // 28 - log2 width: the column lands in bits 4 up
    __m128i rowShift;          // 32 - log2 height
    __m128i rowScale;          // log2 width + 4: bytes from one row of entries to the next
    __m256i columnMask;
};

VELMORA_AVX2_INLINE Level levelOf(const FootprintLevel& l) {
    Level out;
    out.entries = reinterpret_cast<const uint8_t*>(l.texels);
    out.fractionShift[0] = _mm_cvtsi32_si128(24 - l.widthShift);
    out.fractionShift[1] = _mm_cvtsi32_si128(24 - l.heightShift);
    out.columnShift = _mm_cvtsi32_si128(28 - l.widthShift);
    out.rowShift = _mm_cvtsi32_si128(32 - l.heightShift);
    out.rowScale = _mm_cvtsi32_si128(l.widthShift + 4);
    out.columnMask = _mm256_set1_epi32(((1 << l.widthShift) - 1) << 4);
    return out;
}

// Half a texel of a side of 2^shift, in 1/2^32.
uint32_t halfTexel(int shift) { return 0x80u << (24 - shift); }

// Weighs the footprints of pixels e and e + 4: per channel, the bilinear sum
// before rounding, plus 2^15 - 2^23, so that the high word is t - 128.
template <int e>
VELMORA_AVX2_INLINE __m256i weighPair(const uint8_t* entries, const uint32_t* offsets, __m256i fu, __m256i vWeights) {
    const __m256i footprints = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + offsets[e]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + offsets[e + 4])), 1);
    // Byte e * 4 of each lane is the pixel's fu: spread it, (255 - fu, fu).
    const __m256i uw = _mm256_xor_si256(_mm256_shuffle_epi8(fu, _mm256_set1_epi8(char(4 * e))), _mm256_set1_epi16(0xFF));
    const __m256i vw = _mm256_shuffle_epi32(vWeights, e * 0x55);
    // The left texel t (its stored byte is t ^ 0x80) as a word: each row becomes
    // (256 - fu) * left + fu * right - 32768 + 128; weighed by (256 - fv, fv),
    // the 128s add up to the 2^15 that rounds the final shift by 16.
    const __m256i left =
        _mm256_xor_si256(_mm256_and_si256(footprints, _mm256_set1_epi16(0xFF)), _mm256_set1_epi16(0x80));
    const __m256i rows = _mm256_add_epi16(_mm256_maddubs_epi16(uw, footprints), left);
    return _mm256_madd_epi16(rows, vw);
}

// The four pairs of a block, pair e holding pixels e and e + 4.
struct Pairs {
    __m256i p0, p1, p2, p3;
};

VELMORA_AVX2_INLINE Pairs filter(const Level& l, __m256i u, __m256i v) {
    const __m256i fu = _mm256_srl_epi32(u, l.fractionShift[0]);
    const __m256i fv = _mm256_and_si256(_mm256_srl_epi32(v, l.fractionShift[1]), _mm256_set1_epi32(0xFF));
    const __m256i vWeights = _mm256_or_si256(_mm256_slli_epi32(fv, 16), _mm256_sub_epi32(_mm256_set1_epi32(256), fv));
    const __m256i offsets = _mm256_or_si256(_mm256_sll_epi32(_mm256_srl_epi32(v, l.rowShift), l.rowScale),
                                            _mm256_and_si256(_mm256_srl_epi32(u, l.columnShift), l.columnMask));
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), offsets);
    return {weighPair<0>(l.entries, at, fu, vWeights), weighPair<1>(l.entries, at, fu, vWeights),
            weighPair<2>(l.entries, at, fu, vWeights), weighPair<3>(l.entries, at, fu, vWeights)};
}

// A block's filtered channels, t - 128 as words: pixels 0, 1 | 4, 5 in `low`,
// 2, 3 | 6, 7 in `high`.
struct Texels {
    __m256i low, high;
};

VELMORA_AVX2_INLINE Texels bilinear(const Pairs& p) {
    return {_mm256_packs_epi32(_mm256_srai_epi32(p.p0, 16), _mm256_srai_epi32(p.p1, 16)),
            _mm256_packs_epi32(_mm256_srai_epi32(p.p2, 16), _mm256_srai_epi32(p.p3, 16))};
}

// The mip blend, (a (256 - f) + b f + 128) >> 8, is a + ((b - a) f + 128) >> 8,
// which pmulhrsw gives from (b - a) and f * 128; on t - 128 as well.
VELMORA_AVX2_INLINE Texels trilinear(const Texels& a, const Texels& b, __m256i fraction128) {
    return {_mm256_add_epi16(a.low, _mm256_mulhrs_epi16(_mm256_sub_epi16(b.low, a.low), fraction128)),
            _mm256_add_epi16(a.high, _mm256_mulhrs_epi16(_mm256_sub_epi16(b.high, a.high), fraction128))};
}

// (x + 127) / 255 of the 16-bit x + 128.
VELMORA_AVX2_INLINE __m256i divide255(__m256i xPlus128) {
    return _mm256_mulhi_epu16(xPlus128, _mm256_set1_epi16(257));
}

// Modulate by the diffuse colour, then blend over the destination; eight
// pixels in memory order.
template <bool Blend>
VELMORA_AVX2_INLINE __m256i shade(const Texels& t, __m256i diffuse, __m256i rounding, __m256i destination) {
    // (t - 128) d + 128 d + 128 = t d + 128.
    const __m256i low = divide255(_mm256_add_epi16(_mm256_mullo_epi16(t.low, diffuse), rounding));
    const __m256i high = divide255(_mm256_add_epi16(_mm256_mullo_epi16(t.high, diffuse), rounding));
    const __m256i colour = _mm256_packus_epi16(low, high);
    if (!Blend) return colour;
    // Words (colour, destination) per channel, both offset by -128 as signed
    // bytes, against (a, 255 - a): the sum is off by -255 * 128, which the
    // offset takes back together with divide255's 128.
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    const __m256i c = _mm256_xor_si256(colour, flip), d = _mm256_xor_si256(destination, flip);
    const __m256i alphaLow = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7,  //
                                              3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7);
    const __m256i alphaHigh = _mm256_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15,  //
                                               11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15);
    const __m256i inverse = _mm256_set1_epi16(short(0xFF00));
    const __m256i wLow = _mm256_xor_si256(_mm256_shuffle_epi8(colour, alphaLow), inverse);
    const __m256i wHigh = _mm256_xor_si256(_mm256_shuffle_epi8(colour, alphaHigh), inverse);
    const __m256i offset = _mm256_set1_epi16(short(255 * 128 + 128));
    const __m256i sumLow = _mm256_add_epi16(_mm256_maddubs_epi16(wLow, _mm256_unpacklo_epi8(c, d)), offset);
    const __m256i sumHigh = _mm256_add_epi16(_mm256_maddubs_epi16(wHigh, _mm256_unpackhi_epi8(c, d)), offset);
    return _mm256_packus_epi16(divide255(sumLow), divide255(sumHigh));
}

// Coordinates of a block: element k holds pixel k.
struct Block {
    __m256i u, v;
};

// One triangle's steps along a span, with the half level-0 texel that every
// coordinate is moved back by folded into the lane offsets.
struct Steps {
    uint32_t du, dv;
    __m256i laneU, laneV;  // element k: k steps less half a texel
    __m256i du8, dv8;

    VELMORA_AVX2_INLINE Steps(uint32_t uStep, uint32_t vStep, const FootprintLevel& level0) : du(uStep), dv(vStep) {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        laneU = _mm256_sub_epi32(_mm256_mullo_epi32(lane, _mm256_set1_epi32(int(du))),
                                 _mm256_set1_epi32(int(halfTexel(level0.widthShift))));
        laneV = _mm256_sub_epi32(_mm256_mullo_epi32(lane, _mm256_set1_epi32(int(dv))),
                                 _mm256_set1_epi32(int(halfTexel(level0.heightShift))));
        du8 = _mm256_set1_epi32(int(du * 8));
        dv8 = _mm256_set1_epi32(int(dv * 8));
    }
};

// One triangle's coordinates along the span, a block at a time.
// The steps are copied in, so that the loop keeps them in registers.
struct Walk {
    Block block;  // the current one
    uint32_t du, dv;
    __m256i du8, dv8;

    VELMORA_AVX2_INLINE Walk(uint32_t u, uint32_t v, const Steps& s)
        : block{_mm256_add_epi32(_mm256_set1_epi32(int(u)), s.laneU), _mm256_add_epi32(_mm256_set1_epi32(int(v)), s.laneV)},
          du(s.du),
          dv(s.dv),
          du8(s.du8),
          dv8(s.dv8) {}
    // The block `ahead` pixels after the current one.
    VELMORA_AVX2_INLINE Block ahead(int pixels) const {
        return {_mm256_add_epi32(block.u, _mm256_set1_epi32(int(uint32_t(pixels) * du))),
                _mm256_add_epi32(block.v, _mm256_set1_epi32(int(uint32_t(pixels) * dv)))};
    }
    VELMORA_AVX2_INLINE void next() {
        block.u = _mm256_add_epi32(block.u, du8);
        block.v = _mm256_add_epi32(block.v, dv8);
    }
};

// The triangle's constants.
template <bool Trilinear, bool Blend>
struct Pipeline {
    Level level0, level1;
    __m256i toLevel1;  // u, v moved from level 0's half texel to level 1's
    __m256i toLevel1V;
    __m256i mipWeight;  // f * 128, words
    __m256i diffuse, rounding;

    VELMORA_AVX2_INLINE explicit Pipeline(const FilteredTriangle& t) {
        level0 = levelOf(*t.level0);
        if (Trilinear) {
            level1 = levelOf(*t.level1);
            toLevel1 = _mm256_set1_epi32(int(halfTexel(t.level0->widthShift) - halfTexel(t.level1->widthShift)));
            toLevel1V = _mm256_set1_epi32(int(halfTexel(t.level0->heightShift) - halfTexel(t.level1->heightShift)));
            mipWeight = _mm256_set1_epi16(short(t.fraction << 7));
        }
        diffuse = _mm256_cvtepu8_epi16(_mm_set1_epi32(int(t.diffuse)));
        rounding = _mm256_add_epi16(_mm256_slli_epi16(diffuse, 7), _mm256_set1_epi16(128));
    }

    VELMORA_AVX2_INLINE __m256i run(Block b, __m256i destination) const {
        Texels t = bilinear(filter(level0, b.u, b.v));
        if (Trilinear)
            t = trilinear(t, bilinear(filter(level1, _mm256_add_epi32(b.u, toLevel1), _mm256_add_epi32(b.v, toLevel1V))),
                          mipWeight);
        return shade<Blend>(t, diffuse, rounding, destination);
    }
};

// The block at `at` of a span whose pixels from `split` on take the second
// walk's coordinates.
VELMORA_AVX2_INLINE Block pick(Block first, Block second, int at, int split) {
    if (at + 8 <= split) return first;
    if (at >= split) return second;
    const __m256i inSecond = _mm256_cmpgt_epi32(
        _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(at - split)),
        _mm256_set1_epi32(-1));
    return {_mm256_blendv_epi8(first.u, second.u, inSecond), _mm256_blendv_epi8(first.v, second.v, inSecond)};
}

// A span in up to three runs: blocks wholly before the split on the first
// walk, the one block the split falls into, blocks after it on the second
// walk. Each run keeps one walk in registers and decides nothing per block;
// a span without a split is all first run.
template <bool Trilinear, bool Blend>
VELMORA_AVX2_INLINE void spanLoop(const Pipeline<Trilinear, Blend>& pipe, const Steps& firstSteps,
                                  const Steps& secondSteps, const FilteredSpan& span) {
    uint32_t* target = span.target;
    const int count = span.count;
    const int split = span.split;
    Walk walk(span.u, span.v, firstSteps);
    if (count < 8) {
        // One block: over the slack when there is enough of it (the pixels
        // after the span go back as they were loaded), else masked.
        const Block b = split < count ? pick(walk.block, Walk(span.u2, span.v2, secondSteps).block, 0, split) : walk.block;
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        __m256i* p = reinterpret_cast<__m256i*>(target);
        if (count + span.slack >= 8) {
            const __m256i dst = _mm256_loadu_si256(p);
            _mm256_storeu_si256(p, _mm256_blendv_epi8(dst, pipe.run(b, dst), inside));
        } else {
            const __m256i dst = Blend ? _mm256_maskload_epi32(reinterpret_cast<const int*>(target), inside)
                                      : _mm256_setzero_si256();
            _mm256_maskstore_epi32(reinterpret_cast<int*>(target), inside, pipe.run(b, dst));
        }
        return;
    }
    // The last block ends with the span, overlapping the one before it unless
    // the count is a multiple of eight. It is shaded first, from the
    // destination as it was, so the overlapped pixels get the same bytes twice.
    const int lastAt = count - 8;
    __m256i* lastTarget = reinterpret_cast<__m256i*>(target + lastAt);
    const Block lastBlock = split < count
                                ? pick(walk.ahead(lastAt), Walk(span.u2, span.v2, secondSteps).ahead(lastAt), lastAt, split)
                                : walk.ahead(lastAt);
    const __m256i last = pipe.run(lastBlock, Blend ? _mm256_loadu_si256(lastTarget) : _mm256_setzero_si256());
    int at = 0;
    for (const int end = std::min(lastAt, split - 7); at < end; at += 8) {
        __m256i* p = reinterpret_cast<__m256i*>(target + at);
        const __m256i dst = Blend ? _mm256_loadu_si256(p) : _mm256_setzero_si256();
        _mm256_storeu_si256(p, pipe.run(walk.block, dst));
        walk.next();
    }
    if (at < lastAt) {
        Walk second(span.u2 + uint32_t(at) * secondSteps.du, span.v2 + uint32_t(at) * secondSteps.dv, secondSteps);
        if (at < split) {
            __m256i* p = reinterpret_cast<__m256i*>(target + at);
            const __m256i dst = Blend ? _mm256_loadu_si256(p) : _mm256_setzero_si256();
            _mm256_storeu_si256(p, pipe.run(pick(walk.block, second.block, at, split), dst));
            second.next();
            at += 8;
        }
        for (; at < lastAt; at += 8) {
            __m256i* p = reinterpret_cast<__m256i*>(target + at);
            const __m256i dst = Blend ? _mm256_loadu_si256(p) : _mm256_setzero_si256();
            _mm256_storeu_si256(p, pipe.run(second.block, dst));
            second.next();
        }
    }
    _mm256_storeu_si256(lastTarget, last);
}

template <bool Trilinear, bool Blend>
VELMORA_AVX2 void spanLoops(const FilteredTriangle& t, const FilteredSpan* spans, int count) {
    const Pipeline<Trilinear, Blend> pipe(t);
    const Steps first(t.du, t.dv, *t.level0), second(t.du2, t.dv2, *t.level0);
    for (int i = 0; i < count; ++i) spanLoop<Trilinear, Blend>(pipe, first, second, spans[i]);
}

}  // namespace

VELMORA_AVX2 void filteredSpansAvx2(const FilteredTriangle& t, const FilteredSpan* spans, int count) {
    if (t.fraction)
        t.blend ? spanLoops<true, true>(t, spans, count) : spanLoops<true, false>(t, spans, count);
    else
        t.blend ? spanLoops<false, true>(t, spans, count) : spanLoops<false, false>(t, spans, count);
}

}  // namespace velmora::fast
