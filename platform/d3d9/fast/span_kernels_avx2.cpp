// The filtered span loop in AVX2, eight pixels a step. Functions carry the
// target attribute themselves (rather than compiling the file with -mavx2) so
// that no inline function of a shared header is emitted here with AVX2
// instructions and then picked by the linker for a processor without them.
//
// Per pixel pair, one 16-byte load per pixel fetches its bilinear footprint;
// pmaddubsw weighs each row's two texels with (255 - fu, fu) on texels offset
// by -128 (stored so; adding the left texel back gives (256 - fu, fu)),
// pmaddwd weighs the two rows with (256 - fv, fv) on values offset by -32768. Modulate and
// blend divide by 255 as (x * 0x8081) >> 23, exact for every x below 2^16.
#include "platform/d3d9/fast/span_kernels.h"

#include <immintrin.h>

#define VELMORA_AVX2 __attribute__((target("avx2")))
#define VELMORA_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace velmora::fast {
namespace {

struct Coordinates {
    __m256i offsets;  // byte offsets of the eight footprints
    __m256i uWeights;  // per pixel, bytes (255 - fu, fu, 255 - fu, fu)
    __m256i vWeights;  // per pixel, words (256 - fv, fv)
};

VELMORA_AVX2_INLINE Coordinates coordinates(__m256i u, __m256i v, const FootprintLevel& level) {
    const __m256i bias = _mm256_set1_epi32(128);
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i su = _mm256_sub_epi32(_mm256_srl_epi32(u, _mm_cvtsi32_si128(24 - level.widthShift)), bias);
    const __m256i sv = _mm256_sub_epi32(_mm256_srl_epi32(v, _mm_cvtsi32_si128(24 - level.heightShift)), bias);
    const __m256i iu = _mm256_and_si256(_mm256_srai_epi32(su, 8), _mm256_set1_epi32((1 << level.widthShift) - 1));
    const __m256i iv = _mm256_and_si256(_mm256_srai_epi32(sv, 8), _mm256_set1_epi32((1 << level.heightShift) - 1));
    const __m256i fu = _mm256_and_si256(su, low);
    const __m256i fv = _mm256_and_si256(sv, low);
    Coordinates c;
    c.offsets = _mm256_slli_epi32(_mm256_add_epi32(_mm256_sll_epi32(iv, _mm_cvtsi32_si128(level.widthShift)), iu), 4);
    const __m256i pairU = _mm256_or_si256(_mm256_slli_epi32(fu, 8), _mm256_sub_epi32(low, fu));
    c.uWeights = _mm256_or_si256(pairU, _mm256_slli_epi32(pairU, 16));
    c.vWeights = _mm256_or_si256(_mm256_slli_epi32(fv, 16), _mm256_sub_epi32(_mm256_set1_epi32(256), fv));
    return c;
}

// Filters the pixels at element e of each 128-bit lane (see `lane` below):
// four 32-bit channels each, the low lane's pixel in the low lane.
template <int e>
VELMORA_AVX2_INLINE __m256i filterPair(const uint8_t* texels, const int32_t* offsets, const Coordinates& c) {
    const __m256i rowPairs = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                              0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // The left texels in the high byte of each word; an arithmetic shift then
    // gives t - 128 from the stored t ^ 0x80.
    const __m256i leftTexels = _mm256_setr_epi8(-1, 0, -1, 8, -1, 1, -1, 9, -1, 2, -1, 10, -1, 3, -1, 11,  //
                                                -1, 0, -1, 8, -1, 1, -1, 9, -1, 2, -1, 10, -1, 3, -1, 11);
    const __m256i footprints = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + offsets[e]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + offsets[e + 4])), 1);
    const __m256i uw = _mm256_shuffle_epi32(c.uWeights, e * 0x55);
    const __m256i vw = _mm256_shuffle_epi32(c.vWeights, e * 0x55);
    // Each row (256 - fu) * left + fu * right, minus 32768, per channel:
    // (255 - fu) * (left - 128) + fu * (right - 128) + (left - 128).
    __m256i rows = _mm256_maddubs_epi16(uw, _mm256_shuffle_epi8(footprints, rowPairs));
    rows = _mm256_add_epi16(rows, _mm256_srai_epi16(_mm256_shuffle_epi8(footprints, leftTexels), 8));
    const __m256i sums = _mm256_madd_epi16(rows, vw);
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32((1 << 23) + 32768)), 16);
}

// Eight filtered pixels as 16-bit channels: pixels 0-3 in `low`, 4-7 in `high`,
// each ymm holding pixels in memory order.
struct Eight {
    __m256i low, high;
};

VELMORA_AVX2_INLINE Eight filterEight(const FootprintLevel& level, __m256i u, __m256i v) {
    const Coordinates c = coordinates(u, v, level);
    alignas(32) int32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), c.offsets);
    const uint8_t* texels = reinterpret_cast<const uint8_t*>(level.texels);
    // packus interleaves lanes: pairs (0, 2) and (1, 3) pack to pixels 0, 1 | 2, 3.
    Eight e;
    e.low = _mm256_packus_epi32(filterPair<0>(texels, offsets, c), filterPair<1>(texels, offsets, c));
    e.high = _mm256_packus_epi32(filterPair<2>(texels, offsets, c), filterPair<3>(texels, offsets, c));
    return e;
}

// Coordinates of eight consecutive pixels from the first and the step.
VELMORA_AVX2_INLINE __m256i steps(uint32_t first, uint32_t step, __m256i lane) {
    return _mm256_add_epi32(_mm256_set1_epi32(int(first)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int(step))));
}

VELMORA_AVX2_INLINE __m256i divide255(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(short(0x8081))), 7);
}

VELMORA_AVX2_INLINE __m256i mipBlend(__m256i a, __m256i b, __m256i fraction, __m256i rest) {
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, rest), _mm256_mullo_epi16(b, fraction));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
}

// Modulate, then blend over the destination (four pixels, 16-bit channels).
VELMORA_AVX2_INLINE __m256i shade(__m256i texel, __m256i diffuse, __m256i destination, bool blend) {
    const __m256i colour = divide255(_mm256_add_epi16(_mm256_mullo_epi16(texel, diffuse), _mm256_set1_epi16(127)));
    if (!blend) return colour;
    const __m256i alphaWords = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                                6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i alpha = _mm256_shuffle_epi8(colour, alphaWords);
    const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(colour, alpha), _mm256_mullo_epi16(destination, rest));
    return divide255(_mm256_add_epi16(sum, _mm256_set1_epi16(127)));
}

}  // namespace

VELMORA_AVX2 void filteredSpanAvx2(const FilteredSpan& span) {
    // The pixel each element of the coordinate vectors holds: the pixels
    // filtered together, (0, 2), (1, 3), (4, 6) and (5, 7), sit at one
    // element of the two lanes, so an in-lane shuffle spreads their weights.
    const __m256i lane = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i memoryLane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i u = steps(span.u, span.du, lane), v = steps(span.v, span.dv, lane);
    const __m256i du8 = _mm256_set1_epi32(int(span.du * 8));
    const __m256i dv8 = _mm256_set1_epi32(int(span.dv * 8));
    const bool quad = span.split < span.count;
    __m256i u2 = u, v2 = v, du28 = du8, dv28 = dv8;
    if (quad) {
        u2 = steps(span.u2, span.du2, lane);
        v2 = steps(span.v2, span.dv2, lane);
        du28 = _mm256_set1_epi32(int(span.du2 * 8));
        dv28 = _mm256_set1_epi32(int(span.dv2 * 8));
    }
    const __m256i diffuse = _mm256_cvtepu8_epi16(_mm_set1_epi32(int(span.diffuse)));
    const __m256i fraction = _mm256_set1_epi16(short(span.fraction));
    const __m256i rest = _mm256_set1_epi16(short(256 - span.fraction));
    const bool blend = span.blend;
    uint32_t* target = span.target;

    for (int done = 0; done < span.count; done += 8) {
        const int n = span.count - done;
        __m256i bu = u, bv = v;
        if (quad && done + 8 > span.split) {
            // Lanes at or after the split take the second triangle's coordinates.
            const __m256i second = _mm256_cmpgt_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(done - span.split)),
                                                      _mm256_set1_epi32(-1));
            bu = _mm256_blendv_epi8(u, u2, second);
            bv = _mm256_blendv_epi8(v, v2, second);
        }
        Eight texel = filterEight(*span.level0, bu, bv);
        if (span.fraction) {
            const Eight other = filterEight(*span.level1, bu, bv);
            texel.low = mipBlend(texel.low, other.low, fraction, rest);
            texel.high = mipBlend(texel.high, other.high, fraction, rest);
        }
        __m256i out;
        if (n >= 8 || n + span.slack >= 8) {
            // A short last step within the slack stores the pixels after the
            // span back as they were loaded: no branch per piece.
            const bool load = blend || n < 8;
            __m256i dst = load ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target + done)) : __m256i{};
            const __m256i low = shade(texel.low, diffuse, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(dst)), blend);
            const __m256i high =
                shade(texel.high, diffuse, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(dst, 1)), blend);
            out = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
            if (n < 8) out = _mm256_blendv_epi8(dst, out, _mm256_cmpgt_epi32(_mm256_set1_epi32(n), memoryLane));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + done), out);
        } else {
            // The last one to seven pixels, loaded and stored in pieces of
            // four, two and one, so nothing outside the span is touched.
            uint32_t* p = target + done;
            __m128i dst0 = _mm_setzero_si128(), dst1 = _mm_setzero_si128();
            if (blend) {
                const uint32_t* q = p;
                __m128i* half = &dst0;
                if (n & 4) {
                    dst0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                    q += 4;
                    half = &dst1;
                }
                __m128i rest = _mm_setzero_si128();
                if (n & 2) {
                    rest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
                    if (n & 1) rest = _mm_insert_epi32(rest, int(q[2]), 2);
                } else if (n & 1) {
                    rest = _mm_cvtsi32_si128(int(q[0]));
                }
                *half = rest;
            }
            const __m256i low = shade(texel.low, diffuse, _mm256_cvtepu8_epi16(dst0), blend);
            const __m256i high = shade(texel.high, diffuse, _mm256_cvtepu8_epi16(dst1), blend);
            out = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
            __m128i part = _mm256_castsi256_si128(out);
            if (n & 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), part);
                p += 4;
                part = _mm256_extracti128_si256(out, 1);
            }
            if (n & 2) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), part);
                p += 2;
                part = _mm_srli_si128(part, 8);
            }
            if (n & 1) *p = uint32_t(_mm_cvtsi128_si32(part));
        }
        u = _mm256_add_epi32(u, du8);
        v = _mm256_add_epi32(v, dv8);
        u2 = _mm256_add_epi32(u2, du28);
        v2 = _mm256_add_epi32(v2, dv28);
    }
}

}  // namespace velmora::fast
