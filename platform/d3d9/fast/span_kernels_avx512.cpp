// The filtered span loop in AVX-512 (F and BW), sixteen pixels a block: the
// AVX2 loop's arithmetic (span_kernels_avx2.cpp explains it step by step) on
// vectors twice as wide, with mask registers for the partial blocks. On
// processors that run 512-bit integer operations at full width this halves
// the instructions of a pixel; the per-pixel footprint loads stay one each.
//
// Pixels e, e + 4, e + 8 and e + 12 of a block are filtered together, one per
// 128-bit lane, so that every step stays inside the lanes and the packs that
// follow put the pixels back in memory order, lane j holding pixels 4j to
// 4j + 3. Functions carry the target attribute themselves, as in the AVX2
// file, so that no shared inline function is emitted here with AVX-512
// instructions.
#include "span_kernels.h"

// GCC 12's AVX-512 header makes its "undefined" vectors from themselves,
// which -Wmaybe-uninitialized reports at every intrinsic that uses one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>

#define VELMORA_AVX512 __attribute__((target("avx512f,avx512bw")))
#define VELMORA_AVX512_INLINE __attribute__((target("avx512f,avx512bw"), always_inline)) inline

namespace velmora::fast {
namespace {

constexpr int blockPixels = 16;

// One level's addressing (see the AVX2 file's Level).
struct Level {
    const uint8_t* entries;
    __m128i fractionShift[2];
    __m128i columnShift;
    __m128i rowShift;
    __m128i rowScale;
    __m512i columnMask;
};

VELMORA_AVX512_INLINE Level levelOf(const FootprintLevel& l) {
    Level out;
    out.entries = reinterpret_cast<const uint8_t*>(l.texels);
    out.fractionShift[0] = _mm_cvtsi32_si128(24 - l.widthShift);
    out.fractionShift[1] = _mm_cvtsi32_si128(24 - l.heightShift);
    out.columnShift = _mm_cvtsi32_si128(28 - l.widthShift);
    out.rowShift = _mm_cvtsi32_si128(32 - l.heightShift);
    out.rowScale = _mm_cvtsi32_si128(l.widthShift + 4);
    out.columnMask = _mm512_set1_epi32(((1 << l.widthShift) - 1) << 4);
    return out;
}

uint32_t halfTexel(int shift) { return 0x80u << (24 - shift); }

// A 128-bit pattern in every lane.
VELMORA_AVX512_INLINE __m512i eachLane(__m128i pattern) { return _mm512_broadcast_i32x4(pattern); }

VELMORA_AVX512_INLINE __m128i footprint(const uint8_t* entries, uint32_t offset) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + offset));
}

// Weighs the footprints of pixels e, e + 4, e + 8 and e + 12.
template <int e>
VELMORA_AVX512_INLINE __m512i weighQuad(const uint8_t* entries, const uint32_t* offsets, __m512i fu, __m512i vWeights) {
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(footprint(entries, offsets[e])),
                                                footprint(entries, offsets[e + 4]), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(footprint(entries, offsets[e + 8])),
                                                 footprint(entries, offsets[e + 12]), 1);
    const __m512i footprints = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    const __m512i uw = _mm512_xor_si512(_mm512_shuffle_epi8(fu, _mm512_set1_epi8(char(4 * e))), _mm512_set1_epi16(0xFF));
    const __m512i vw = _mm512_shuffle_epi32(vWeights, _MM_PERM_ENUM(e * 0x55));
    const __m512i left =
        _mm512_xor_si512(_mm512_and_si512(footprints, _mm512_set1_epi16(0xFF)), _mm512_set1_epi16(0x80));
    const __m512i rows = _mm512_add_epi16(_mm512_maddubs_epi16(uw, footprints), left);
    return _mm512_madd_epi16(rows, vw);
}

struct Quads {
    __m512i p0, p1, p2, p3;
};

VELMORA_AVX512_INLINE Quads filter(const Level& l, __m512i u, __m512i v) {
    const __m512i fu = _mm512_srl_epi32(u, l.fractionShift[0]);
    const __m512i fv = _mm512_and_si512(_mm512_srl_epi32(v, l.fractionShift[1]), _mm512_set1_epi32(0xFF));
    const __m512i vWeights = _mm512_or_si512(_mm512_slli_epi32(fv, 16), _mm512_sub_epi32(_mm512_set1_epi32(256), fv));
    const __m512i offsets = _mm512_or_si512(_mm512_sll_epi32(_mm512_srl_epi32(v, l.rowShift), l.rowScale),
                                            _mm512_and_si512(_mm512_srl_epi32(u, l.columnShift), l.columnMask));
    alignas(64) uint32_t at[blockPixels];
    _mm512_store_si512(at, offsets);
    return {weighQuad<0>(l.entries, at, fu, vWeights), weighQuad<1>(l.entries, at, fu, vWeights),
            weighQuad<2>(l.entries, at, fu, vWeights), weighQuad<3>(l.entries, at, fu, vWeights)};
}

// Filtered channels, t - 128 as words: pixels 4j, 4j + 1 of lane j in `low`,
// 4j + 2, 4j + 3 in `high`.
struct Texels {
    __m512i low, high;
};

VELMORA_AVX512_INLINE Texels bilinear(const Quads& p) {
    return {_mm512_packs_epi32(_mm512_srai_epi32(p.p0, 16), _mm512_srai_epi32(p.p1, 16)),
            _mm512_packs_epi32(_mm512_srai_epi32(p.p2, 16), _mm512_srai_epi32(p.p3, 16))};
}

VELMORA_AVX512_INLINE Texels trilinear(const Texels& a, const Texels& b, __m512i fraction128) {
    return {_mm512_add_epi16(a.low, _mm512_mulhrs_epi16(_mm512_sub_epi16(b.low, a.low), fraction128)),
            _mm512_add_epi16(a.high, _mm512_mulhrs_epi16(_mm512_sub_epi16(b.high, a.high), fraction128))};
}

VELMORA_AVX512_INLINE __m512i divide255(__m512i xPlus128) {
    return _mm512_mulhi_epu16(xPlus128, _mm512_set1_epi16(257));
}

template <bool Blend>
VELMORA_AVX512_INLINE __m512i shade(const Texels& t, __m512i diffuse, __m512i rounding, __m512i destination) {
    const __m512i low = divide255(_mm512_add_epi16(_mm512_mullo_epi16(t.low, diffuse), rounding));
    const __m512i high = divide255(_mm512_add_epi16(_mm512_mullo_epi16(t.high, diffuse), rounding));
    const __m512i colour = _mm512_packus_epi16(low, high);
    if (!Blend) return colour;
    const __m512i flip = _mm512_set1_epi8(char(0x80));
    const __m512i c = _mm512_xor_si512(colour, flip), d = _mm512_xor_si512(destination, flip);
    const __m512i alphaLow = eachLane(_mm_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7));
    const __m512i alphaHigh = eachLane(_mm_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15));
    const __m512i inverse = _mm512_set1_epi16(short(0xFF00));
    const __m512i wLow = _mm512_xor_si512(_mm512_shuffle_epi8(colour, alphaLow), inverse);
    const __m512i wHigh = _mm512_xor_si512(_mm512_shuffle_epi8(colour, alphaHigh), inverse);
    const __m512i offset = _mm512_set1_epi16(short(255 * 128 + 128));
    const __m512i sumLow = _mm512_add_epi16(_mm512_maddubs_epi16(wLow, _mm512_unpacklo_epi8(c, d)), offset);
    const __m512i sumHigh = _mm512_add_epi16(_mm512_maddubs_epi16(wHigh, _mm512_unpackhi_epi8(c, d)), offset);
    return _mm512_packus_epi16(divide255(sumLow), divide255(sumHigh));
}

struct Block {
    __m512i u, v;
};

VELMORA_AVX512_INLINE __m512i pixelIndices() {
    return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

struct Steps {
    uint32_t du, dv;
    __m512i laneU, laneV;  // element k: k steps less half a texel
    __m512i duBlock, dvBlock;

    VELMORA_AVX512_INLINE Steps(uint32_t uStep, uint32_t vStep, const FootprintLevel& level0) : du(uStep), dv(vStep) {
        const __m512i lane = pixelIndices();
        laneU = _mm512_sub_epi32(_mm512_mullo_epi32(lane, _mm512_set1_epi32(int(du))),
                                 _mm512_set1_epi32(int(halfTexel(level0.widthShift))));
        laneV = _mm512_sub_epi32(_mm512_mullo_epi32(lane, _mm512_set1_epi32(int(dv))),
                                 _mm512_set1_epi32(int(halfTexel(level0.heightShift))));
        duBlock = _mm512_set1_epi32(int(du * blockPixels));
        dvBlock = _mm512_set1_epi32(int(dv * blockPixels));
    }
};

struct Walk {
    Block block;
    uint32_t du, dv;
    __m512i duBlock, dvBlock;

    VELMORA_AVX512_INLINE Walk(uint32_t u, uint32_t v, const Steps& s)
        : block{_mm512_add_epi32(_mm512_set1_epi32(int(u)), s.laneU), _mm512_add_epi32(_mm512_set1_epi32(int(v)), s.laneV)},
          du(s.du),
          dv(s.dv),
          duBlock(s.duBlock),
          dvBlock(s.dvBlock) {}
    VELMORA_AVX512_INLINE Block ahead(int pixels) const {
        return {_mm512_add_epi32(block.u, _mm512_set1_epi32(int(uint32_t(pixels) * du))),
                _mm512_add_epi32(block.v, _mm512_set1_epi32(int(uint32_t(pixels) * dv)))};
    }
    VELMORA_AVX512_INLINE void next() {
        block.u = _mm512_add_epi32(block.u, duBlock);
        block.v = _mm512_add_epi32(block.v, dvBlock);
    }
};

template <bool Trilinear, bool Blend>
struct Pipeline {
    Level level0, level1;
    __m512i toLevel1, toLevel1V;
    __m512i mipWeight;
    __m512i diffuse, rounding;

    VELMORA_AVX512_INLINE explicit Pipeline(const FilteredTriangle& t) {
        level0 = levelOf(*t.level0);
        if (Trilinear) {
            level1 = levelOf(*t.level1);
            toLevel1 = _mm512_set1_epi32(int(halfTexel(t.level0->widthShift) - halfTexel(t.level1->widthShift)));
            toLevel1V = _mm512_set1_epi32(int(halfTexel(t.level0->heightShift) - halfTexel(t.level1->heightShift)));
            mipWeight = _mm512_set1_epi16(short(t.fraction << 7));
        }
        diffuse = _mm512_cvtepu8_epi16(_mm256_set1_epi32(int(t.diffuse)));
        rounding = _mm512_add_epi16(_mm512_slli_epi16(diffuse, 7), _mm512_set1_epi16(128));
    }

    VELMORA_AVX512_INLINE __m512i run(Block b, __m512i destination) const {
        Texels t = bilinear(filter(level0, b.u, b.v));
        if (Trilinear)
            t = trilinear(t, bilinear(filter(level1, _mm512_add_epi32(b.u, toLevel1), _mm512_add_epi32(b.v, toLevel1V))),
                          mipWeight);
        return shade<Blend>(t, diffuse, rounding, destination);
    }
};

// The block at `at` of a span whose pixels from `split` on take the second
// walk's coordinates.
VELMORA_AVX512_INLINE Block pick(Block first, Block second, int at, int split) {
    if (at + blockPixels <= split) return first;
    if (at >= split) return second;
    const __mmask16 inSecond = _mm512_cmpge_epi32_mask(pixelIndices(), _mm512_set1_epi32(split - at));
    return {_mm512_mask_blend_epi32(inSecond, first.u, second.u), _mm512_mask_blend_epi32(inSecond, first.v, second.v)};
}

// A span as in the AVX2 loop: a short span is one block, over the slack or
// masked; a longer one is its last block, shaded first from the destination
// as it was, then the blocks before the split on the first walk, the one the
// split falls into, and those after it on the second walk.
template <bool Trilinear, bool Blend>
VELMORA_AVX512_INLINE void spanLoop(const Pipeline<Trilinear, Blend>& pipe, const Steps& firstSteps,
                                    const Steps& secondSteps, const FilteredSpan& span) {
    uint32_t* target = span.target;
    const int count = span.count;
    const int split = span.split;
    Walk walk(span.u, span.v, firstSteps);
    if (count < blockPixels) {
        const Block b = split < count ? pick(walk.block, Walk(span.u2, span.v2, secondSteps).block, 0, split) : walk.block;
        const __mmask16 inside = __mmask16((1u << count) - 1);
        if (count + span.slack >= blockPixels) {
            const __m512i dst = _mm512_loadu_si512(target);
            _mm512_storeu_si512(target, _mm512_mask_blend_epi32(inside, dst, pipe.run(b, dst)));
        } else {
            const __m512i dst = Blend ? _mm512_maskz_loadu_epi32(inside, target) : _mm512_setzero_si512();
            _mm512_mask_storeu_epi32(target, inside, pipe.run(b, dst));
        }
        return;
    }
    const int lastAt = count - blockPixels;
    uint32_t* lastTarget = target + lastAt;
    const Block lastBlock = split < count
                                ? pick(walk.ahead(lastAt), Walk(span.u2, span.v2, secondSteps).ahead(lastAt), lastAt, split)
                                : walk.ahead(lastAt);
    const __m512i last = pipe.run(lastBlock, Blend ? _mm512_loadu_si512(lastTarget) : _mm512_setzero_si512());
    int at = 0;
    for (const int end = std::min(lastAt, split - (blockPixels - 1)); at < end; at += blockPixels) {
        uint32_t* p = target + at;
        const __m512i dst = Blend ? _mm512_loadu_si512(p) : _mm512_setzero_si512();
        _mm512_storeu_si512(p, pipe.run(walk.block, dst));
        walk.next();
    }
    if (at < lastAt) {
        Walk second(span.u2 + uint32_t(at) * secondSteps.du, span.v2 + uint32_t(at) * secondSteps.dv, secondSteps);
        if (at < split) {
            uint32_t* p = target + at;
            const __m512i dst = Blend ? _mm512_loadu_si512(p) : _mm512_setzero_si512();
            _mm512_storeu_si512(p, pipe.run(pick(walk.block, second.block, at, split), dst));
            second.next();
            at += blockPixels;
        }
        for (; at < lastAt; at += blockPixels) {
            uint32_t* p = target + at;
            const __m512i dst = Blend ? _mm512_loadu_si512(p) : _mm512_setzero_si512();
            _mm512_storeu_si512(p, pipe.run(second.block, dst));
            second.next();
        }
    }
    _mm512_storeu_si512(lastTarget, last);
}

template <bool Trilinear, bool Blend>
VELMORA_AVX512 void spanLoops(const FilteredTriangle& t, const FilteredSpan* spans, int count) {
    const Pipeline<Trilinear, Blend> pipe(t);
    const Steps first(t.du, t.dv, *t.level0), second(t.du2, t.dv2, *t.level0);
    for (int i = 0; i < count; ++i) spanLoop<Trilinear, Blend>(pipe, first, second, spans[i]);
}

}  // namespace

VELMORA_AVX512 void filteredSpansAvx512(const FilteredTriangle& t, const FilteredSpan* spans, int count) {
    if (t.fraction)
        t.blend ? spanLoops<true, true>(t, spans, count) : spanLoops<true, false>(t, spans, count);
    else
        t.blend ? spanLoops<false, true>(t, spans, count) : spanLoops<false, false>(t, spans, count);
}

}  // namespace velmora::fast
