#include "VectorSin.h"
#include "VectorSinPaths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

// This file is built with -ffp-contract=off (see CMakeLists.txt): every fused
// multiply-add below is written out where glibc's build has one, and no other
// product may be fused into a sum.

namespace
{
// glibc's sinf tables: quadrant signs, 2/pi scaled by 2^24, pi/2, and the
// cosine (c0..c4) and sine (s1..s3) polynomials. Its second table is the same
// with the cosine coefficients negated, which negates the cosine exactly, so
// only this one is kept and the sign is flipped at the end instead.
constexpr double halfPiInverse = 0x1.45f306dc9c883p+23;
constexpr double halfPi = 0x1.921fb54442d18p+0;
constexpr double c0 = 1.0, c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5,
                 c3 = -0x1.6c087e89a359dp-10, c4 = 0x1.99343027bf8c3p-16;
constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;
// pi/4 scaled by 2^-61, which turns the fixed-point remainder of the large
// reduction into radians.
constexpr double pi63 = 0x1.921fb54442d18p-62;

// 4/pi as bits, from which the large reduction takes 96 bits at a time.
alignas (64) constexpr std::uint32_t inversePiOver4[24] {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041
};

// Top 12 bits of |x| below which sinf takes each path: 0x1p-12 (sin x = x),
// 0.75 (no reduction), 120 (double reduction) and infinity (integer reduction).
constexpr std::int32_t tinyLimit = 0x398, smallLimit = 0x3f4, fastLimit = 0x42f, finiteLimit = 0x7f8;

/** glibc's reduce_large for one finite |x| >= 120, giving the reduced argument
    and the quadrant count n, before the input's sign is added. */
inline double reduceLarge (std::uint32_t xi, int& n) noexcept
{
    const auto* arr = &inversePiOver4[(xi >> 26) & 15];
    const int shift = (xi >> 23) & 7;

    xi = (xi & 0xffffff) | 0x800000;
    xi <<= shift;

    std::uint64_t res0 = xi * arr[0];
    const std::uint64_t res1 = (std::uint64_t) xi * arr[4];
    const std::uint64_t res2 = (std::uint64_t) xi * arr[8];
    res0 = (res2 >> 32) | (res0 << 32);
    res0 += res1;

    const std::uint64_t quadrant = (res0 + (1ULL << 61)) >> 62;
    res0 -= quadrant << 62;
    n = (int) quadrant;
    return (double) (std::int64_t) res0 * pi63;
}

//==============================================================================
// The SSE2 build: two doubles a register, each product and sum rounded alone.

inline __m128d selectPd (__m128d mask, __m128d whenTrue, __m128d whenFalse) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, whenTrue), _mm_andnot_pd (mask, whenFalse));
}

/** The polynomial of glibc's sinf_poly for two lanes: r the reduced argument,
    odd the lanes that take the cosine, negateSine / negateCosine the quadrant's signs. */
inline __m128d plainPolynomial (__m128d r, __m128d odd, __m128d negateSine, __m128d negateCosine) noexcept
{
    const auto signBit = _mm_set1_pd (-0.0);
    const auto x2 = _mm_mul_pd (r, r);

    const auto x = _mm_xor_pd (r, _mm_and_pd (negateSine, signBit));
    const auto x3 = _mm_mul_pd (x2, x);
    const auto sineTail = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (s3), x2), _mm_set1_pd (s2));
    const auto x7 = _mm_mul_pd (x2, x3);
    const auto sineHead = _mm_add_pd (_mm_mul_pd (x3, _mm_set1_pd (s1)), x);
    const auto sine = _mm_add_pd (_mm_mul_pd (sineTail, x7), sineHead);

    const auto x4 = _mm_mul_pd (x2, x2);
    const auto cosineHead = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (c1), x2), _mm_set1_pd (c0));
    const auto cosineMiddle = _mm_add_pd (cosineHead, _mm_mul_pd (_mm_set1_pd (c2), x4));
    const auto cosineTail = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (c4), x2), _mm_set1_pd (c3));
    const auto x6 = _mm_mul_pd (x2, x4);
    const auto cosine = _mm_xor_pd (_mm_add_pd (cosineMiddle, _mm_mul_pd (cosineTail, x6)),
                                    _mm_and_pd (negateCosine, signBit));

    return selectPd (odd, cosine, sine);
}

/** Four values through the SSE2 build; lanes that are not finite are left for std::sin. */
inline __m128 plainFour (__m128 y, int& nonFiniteLanes) noexcept
{
    const auto xi = _mm_castps_si128 (y);
    const auto top = _mm_and_si128 (_mm_srli_epi32 (xi, 20), _mm_set1_epi32 (0x7ff));
    const auto tiny = _mm_cmplt_epi32 (top, _mm_set1_epi32 (tinyLimit));
    const auto small = _mm_cmplt_epi32 (top, _mm_set1_epi32 (smallLimit));
    const auto fast = _mm_cmplt_epi32 (top, _mm_set1_epi32 (fastLimit));
    const auto finite = _mm_cmplt_epi32 (top, _mm_set1_epi32 (finiteLimit));
    nonFiniteLanes = _mm_movemask_ps (_mm_castsi128_ps (_mm_andnot_si128 (finite, _mm_set1_epi32 (-1))));
    const int largeLanes = _mm_movemask_ps (_mm_castsi128_ps (_mm_andnot_si128 (fast, finite)));

    const __m128d x[2] { _mm_cvtps_pd (y), _mm_cvtps_pd (_mm_movehl_ps (y, y)) };

    // reduce_fast: n = round (x 2/pi), r = x - n pi/2.
    __m128i quadrant = _mm_setzero_si128();
    __m128d r[2];
    for (int half = 0; half < 2; ++half)
    {
        const auto scaled = _mm_cvttpd_epi32 (_mm_mul_pd (x[half], _mm_set1_pd (halfPiInverse)));
        const auto n = _mm_srai_epi32 (_mm_add_epi32 (scaled, _mm_set1_epi32 (0x800000)), 24);
        r[half] = _mm_sub_pd (x[half], _mm_mul_pd (_mm_cvtepi32_pd (n), _mm_set1_pd (halfPi)));
        quadrant = half == 0 ? n : _mm_unpacklo_epi64 (quadrant, n);
    }

    // Below 0.75 there is no reduction at all.
    for (int half = 0; half < 2; ++half)
    {
        const auto smallLanes = half == 0 ? _mm_unpacklo_epi32 (small, small) : _mm_unpackhi_epi32 (small, small);
        r[half] = selectPd (_mm_castsi128_pd (smallLanes), x[half], r[half]);
    }
    quadrant = _mm_andnot_si128 (small, quadrant);
    auto parity = quadrant;

    if (largeLanes != 0)
    {
        alignas (16) std::uint32_t bits[4];
        alignas (16) std::int32_t quadrants[4], parities[4];
        alignas (16) double reduced[4];
        _mm_store_si128 ((__m128i*) bits, xi);
        _mm_store_si128 ((__m128i*) quadrants, quadrant);
        _mm_store_si128 ((__m128i*) parities, parity);
        _mm_store_pd (reduced, r[0]);
        _mm_store_pd (reduced + 2, r[1]);
        for (int lane = 0; lane < 4; ++lane)
        {
            if ((largeLanes >> lane & 1) == 0)
                continue;
            int n = 0;
            reduced[lane] = reduceLarge (bits[lane], n);
            parities[lane] = n;
            quadrants[lane] = n + (int) (bits[lane] >> 31);
        }
        r[0] = _mm_load_pd (reduced);
        r[1] = _mm_load_pd (reduced + 2);
        quadrant = _mm_load_si128 ((const __m128i*) quadrants);
        parity = _mm_load_si128 ((const __m128i*) parities);
    }

    // sign[q & 3] is negative for q & 3 of 1 and 2; the second table (negated
    // cosine) is taken for q & 2.
    const auto one = _mm_set1_epi32 (1);
    const auto odd = _mm_cmpeq_epi32 (_mm_and_si128 (parity, one), one);
    const auto negateSine = _mm_cmpeq_epi32 (_mm_and_si128 (_mm_xor_si128 (quadrant, _mm_srli_epi32 (quadrant, 1)), one), one);
    const auto negateCosine = _mm_cmpeq_epi32 (_mm_and_si128 (quadrant, _mm_set1_epi32 (2)), _mm_set1_epi32 (2));

    __m128d result[2];
    for (int half = 0; half < 2; ++half)
    {
        const auto widen = [half] (__m128i m) { return _mm_castsi128_pd (half == 0 ? _mm_unpacklo_epi32 (m, m) : _mm_unpackhi_epi32 (m, m)); };
        result[half] = plainPolynomial (r[half], widen (odd), widen (negateSine), widen (negateCosine));
    }

    const auto sines = _mm_movelh_ps (_mm_cvtpd_ps (result[0]), _mm_cvtpd_ps (result[1]));
    const auto keepInput = _mm_castsi128_ps (tiny);
    return _mm_or_ps (_mm_and_ps (keepInput, y), _mm_andnot_ps (keepInput, sines));
}

//==============================================================================
// The FMA build: four doubles a register, fused where glibc's build fuses.

#define ONDREL_FUSED __attribute__ ((target ("avx2,fma")))

// Added to a whole double of magnitude below 2^51, this leaves it in the low
// bits of the sum as a two's complement integer, so n & 3 can be read there.
constexpr double integerShift = 0x1.8p52;

/** Four reduced arguments and their quadrants: bit 0 of each 64-bit lane of
    quadrant picks the cosine, bit 1 negates the result. glibc's sign[n & 3]
    (negative for 1 and 2) and its second table (negated cosine, for n & 2) both
    come to that bit 1, and negating a polynomial's argument or coefficients
    negates its result exactly. */
struct Reduced
{
    __m256d r, quadrant;
};

/** reduce_fast: n = (trunc (x 2/pi 2^24) + 2^23) >> 24, each step exact in
    doubles, and r = x - n pi/2 fused. Below 0.75 this gives n = 0 and r = x
    exactly, which is what sinf takes there without reducing. */
ONDREL_FUSED inline Reduced fusedReduceFast (__m256d x) noexcept
{
    const auto scaled = _mm256_round_pd (_mm256_mul_pd (x, _mm256_set1_pd (halfPiInverse)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const auto n = _mm256_round_pd (_mm256_fmadd_pd (scaled, _mm256_set1_pd (0x1p-24), _mm256_set1_pd (0.5)),
                                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return { _mm256_fnmadd_pd (n, _mm256_set1_pd (halfPi), x), _mm256_add_pd (n, _mm256_set1_pd (integerShift)) };
}

/** sinf_poly for four lanes, sine and cosine as one chain whose factors and
    coefficients are picked per lane: every lane makes exactly the operations
    of its own polynomial. The sine's x is taken as x 1 + 0, which is x for
    every x but -0, and that (below 2^-12) is replaced by the input anyway. */
ONDREL_FUSED inline __m256d fusedPolynomial (Reduced v) noexcept
{
    const auto quadrant = _mm256_castpd_si256 (v.quadrant);
    const auto odd = _mm256_castsi256_pd (_mm256_slli_epi64 (quadrant, 63));
    const auto negate = _mm256_and_pd (_mm256_castsi256_pd (_mm256_slli_epi64 (quadrant, 62)), _mm256_set1_pd (-0.0));
    const auto pick = [odd] (double sine, double cosine) ONDREL_FUSED
    { return _mm256_blendv_pd (_mm256_set1_pd (sine), _mm256_set1_pd (cosine), odd); };

    const auto x = v.r;
    const auto x2 = _mm256_mul_pd (x, x);
    const auto xOrX2 = _mm256_blendv_pd (x, x2, odd);
    const auto x3or4 = _mm256_mul_pd (x2, xOrX2);
    const auto tail = _mm256_fmadd_pd (x2, pick (s3, c4), pick (s2, c3));
    const auto x7or6 = _mm256_mul_pd (x2, x3or4);
    const auto xOrCosineHead = _mm256_fmadd_pd (xOrX2, pick (1.0, c1), pick (0.0, c0));
    const auto head = _mm256_fmadd_pd (x3or4, pick (s1, c2), xOrCosineHead);
    const auto value = _mm256_fmadd_pd (tail, x7or6, head);
    return _mm256_xor_pd (value, negate);
}

/** reduce_large for eight lanes: the 24-bit mantissa times 96 bits of 4/pi in
    64-bit integer lanes (even and odd lanes apart), the remainder turned into
    a double exactly as cvtsi2sd rounds it. */
ONDREL_FUSED inline void fusedReduceLarge (__m256i xi, __m256d& reducedLow, __m256d& reducedHigh, __m256i& quadrant) noexcept
{
    const auto index = _mm256_and_si256 (_mm256_srli_epi32 (xi, 26), _mm256_set1_epi32 (15));
    const auto shift = _mm256_and_si256 (_mm256_srli_epi32 (xi, 23), _mm256_set1_epi32 (7));
    const auto mantissa = _mm256_sllv_epi32 (_mm256_or_si256 (_mm256_and_si256 (xi, _mm256_set1_epi32 (0x7fffff)),
                                                               _mm256_set1_epi32 (0x800000)),
                                              shift);

    // Three 16-entry lookups, each two permutes of eight (gathers are slower);
    // below 2^64 every index is under eight and one permute does.
    const auto upperHalf = _mm256_cmpgt_epi32 (index, _mm256_set1_epi32 (7));
    const bool anyUpper = ! _mm256_testz_si256 (upperHalf, upperHalf);
    const auto lookUp = [&] (int offset) ONDREL_FUSED
    {
        const auto low = _mm256_permutevar8x32_epi32 (_mm256_load_si256 ((const __m256i*) (inversePiOver4 + offset)), index);
        if (! anyUpper)
            return low;
        const auto high = _mm256_loadu_si256 ((const __m256i*) (inversePiOver4 + offset + 8));
        return _mm256_blendv_epi8 (low, _mm256_permutevar8x32_epi32 (high, index), upperHalf);
    };
    const auto word0 = lookUp (0);
    const auto word4 = lookUp (4);
    const auto word8 = lookUp (8);

    const auto low0 = _mm256_mullo_epi32 (mantissa, word0);
    const auto oddMantissa = _mm256_srli_epi64 (mantissa, 32);
    const auto highDwords = _mm256_set1_epi64x ((long long) 0xffffffff00000000ULL);
    const auto half = _mm256_set1_epi64x (1LL << 61);
    const auto quadrantBits = _mm256_set1_epi64x ((long long) 0xc000000000000000ULL);

    // res0 = (res2 >> 32 | low0 << 32) + res1, then n = res0 + 2^61 >> 62 and res0 -= n << 62.
    auto evenRes = _mm256_add_epi64 (_mm256_or_si256 (_mm256_srli_epi64 (_mm256_mul_epu32 (mantissa, word8), 32),
                                                      _mm256_slli_epi64 (low0, 32)),
                                     _mm256_mul_epu32 (mantissa, word4));
    auto oddRes = _mm256_add_epi64 (_mm256_or_si256 (_mm256_srli_epi64 (_mm256_mul_epu32 (oddMantissa, _mm256_srli_epi64 (word8, 32)), 32),
                                                     _mm256_and_si256 (low0, highDwords)),
                                    _mm256_mul_epu32 (oddMantissa, _mm256_srli_epi64 (word4, 32)));
    const auto evenRounded = _mm256_add_epi64 (evenRes, half);
    const auto oddRounded = _mm256_add_epi64 (oddRes, half);
    evenRes = _mm256_sub_epi64 (evenRes, _mm256_and_si256 (evenRounded, quadrantBits));
    oddRes = _mm256_sub_epi64 (oddRes, _mm256_and_si256 (oddRounded, quadrantBits));

    // Back to one 32-bit lane per value: the remainder's high (signed) and low words.
    const auto high = _mm256_blend_epi32 (_mm256_srli_epi64 (evenRes, 32), oddRes, 0xaa);
    const auto low = _mm256_blend_epi32 (evenRes, _mm256_slli_epi64 (oddRes, 32), 0xaa);
    quadrant = _mm256_srli_epi32 (_mm256_blend_epi32 (_mm256_srli_epi64 (evenRounded, 32), oddRounded, 0xaa), 30);

    // high 2^32 is exact, and so is the low word taken as signed plus 2^31;
    // their sum, one fused step, is the one rounding cvtsi2sd makes.
    const auto lowSigned = _mm256_xor_si256 (low, _mm256_set1_epi32 ((int) 0x80000000u));
    const auto twoTo31 = _mm256_set1_pd (0x1p31), twoTo32 = _mm256_set1_pd (0x1p32), scale = _mm256_set1_pd (pi63);
    const auto value = [&] (__m128i highWords, __m128i lowWords) ONDREL_FUSED
    {
        const auto lowValue = _mm256_add_pd (_mm256_cvtepi32_pd (lowWords), twoTo31);
        return _mm256_mul_pd (_mm256_fmadd_pd (_mm256_cvtepi32_pd (highWords), twoTo32, lowValue), scale);
    };
    reducedLow = value (_mm256_castsi256_si128 (high), _mm256_castsi256_si128 (lowSigned));
    reducedHigh = value (_mm256_extracti128_si256 (high, 1), _mm256_extracti128_si256 (lowSigned, 1));
}


/** Lanes 0-3 or 4-7 of eight 32-bit lanes. */
ONDREL_FUSED inline __m128i half (__m256i v, int h) noexcept { return h == 0 ? _mm256_castsi256_si128 (v) : _mm256_extracti128_si256 (v, 1); }

/** The polynomials of eight reduced lanes, below 2^-12 the input itself. */
ONDREL_FUSED inline __m256 fusedFinish (__m256 y, __m256 magnitude, const Reduced (&halves)[2]) noexcept
{
    const auto sines = _mm256_set_m128 (_mm256_cvtpd_ps (fusedPolynomial (halves[1])), _mm256_cvtpd_ps (fusedPolynomial (halves[0])));
    return _mm256_blendv_ps (sines, y, _mm256_cmp_ps (magnitude, _mm256_set1_ps (0x1p-12f), _CMP_LT_OQ));
}

/** Eight values all below 120 in magnitude; in holds them too, for the widening loads. */
ONDREL_FUSED inline __m256 fusedEightBelow120 (const float* in, __m256 y, __m256 magnitude) noexcept
{
    const Reduced halves[2] { fusedReduceFast (_mm256_cvtps_pd (_mm_loadu_ps (in))),
                              fusedReduceFast (_mm256_cvtps_pd (_mm_loadu_ps (in + 4))) };
    return fusedFinish (y, magnitude, halves);
}

/** Eight finite values of any size, already reduced as if below 120: the
    lanes of 120 or more take the large reduction instead. */
ONDREL_FUSED inline void fusedReduceLargeLanes (__m256 y, __m256 below120, Reduced* halves) noexcept
{
    const auto xi = _mm256_castps_si256 (y);
    __m256d reduced[2];
    __m256i n;
    fusedReduceLarge (xi, reduced[0], reduced[1], n);
    // This reduction starts from |x|, and sin (-x) = -sin (x): the input's
    // sign flips the negation. (glibc's sign[(n + sign) & 3] and its table for
    // (n + sign) & 2 come to the same.)
    const auto quadrant = _mm256_xor_si256 (n, _mm256_and_si256 (_mm256_srli_epi32 (xi, 30), _mm256_set1_epi32 (2)));
    const auto keep = _mm256_castps_si256 (below120);

    for (int h = 0; h < 2; ++h)
    {
        const auto keepLanes = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (half (keep, h)));
        halves[h].r = _mm256_blendv_pd (reduced[h], halves[h].r, keepLanes);
        halves[h].quadrant = _mm256_blendv_pd (_mm256_castsi256_pd (_mm256_cvtepu32_epi64 (half (quadrant, h))), halves[h].quadrant, keepLanes);
    }
}

/** The large reductions of a run of finite values, kept out of line so that
    the run loop keeps its registers for the common case. */
template <int run>
__attribute__ ((noinline)) ONDREL_FUSED void fusedReduceRunLargeLanes (const float* in, Reduced* reduced) noexcept
{
    for (int k = 0; k < run; k += 8)
    {
        const auto y = _mm256_loadu_ps (in + k);
        const auto below = _mm256_cmp_ps (_mm256_and_ps (y, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))), _mm256_set1_ps (120.0f), _CMP_LT_OQ);
        fusedReduceLargeLanes (y, below, reduced + k / 4);
    }
}

ONDREL_FUSED inline __m256 fusedEightAnySize (__m256 y, __m256 magnitude, __m256 below120) noexcept
{
    Reduced halves[2] { fusedReduceFast (_mm256_cvtps_pd (_mm256_castps256_ps128 (y))),
                        fusedReduceFast (_mm256_cvtps_pd (_mm256_extractf128_ps (y, 1))) };
    fusedReduceLargeLanes (y, below120, halves);
    return fusedFinish (y, magnitude, halves);
}

/** Eight values where some may be 120 or more or not finite; those that are
    not finite go to std::sin, from a copy of the inputs, as out may be in. */
ONDREL_FUSED inline void fusedEightMixed (__m256 y, __m256 magnitude, __m256 below120, float* out, __m256i storeMask, int lanes) noexcept
{
    const auto sines = fusedEightAnySize (y, magnitude, below120);
    if (lanes == 8)
        _mm256_storeu_ps (out, sines);
    else
        _mm256_maskstore_ps (out, storeMask, sines);
    const auto nonFinite = _mm256_movemask_ps (_mm256_cmp_ps (magnitude, _mm256_set1_ps (INFINITY), _CMP_NLT_UQ)) & ((1 << lanes) - 1);
    if (nonFinite != 0)
    {
        alignas (32) float inputs[8];
        _mm256_store_ps (inputs, y);
        for (int lane = 0; lane < lanes; ++lane)
            if ((nonFinite >> lane & 1) != 0)
                out[lane] = std::sin (inputs[lane]);
    }
}

/** Sixteen values, two independent chains; when all are below 120 they take
    nothing of the large reduction. */
ONDREL_FUSED inline void fusedSixteen (const float* in, float* out) noexcept
{
    const auto magnitudeBits = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const auto limit = _mm256_set1_ps (120.0f);
    const auto a = _mm256_loadu_ps (in), b = _mm256_loadu_ps (in + 8);
    const auto aMagnitude = _mm256_and_ps (a, magnitudeBits), bMagnitude = _mm256_and_ps (b, magnitudeBits);
    const auto aBelow = _mm256_cmp_ps (aMagnitude, limit, _CMP_LT_OQ), bBelow = _mm256_cmp_ps (bMagnitude, limit, _CMP_LT_OQ);

    if (_mm256_movemask_ps (_mm256_and_ps (aBelow, bBelow)) == 0xff)
    {
        const auto aSines = fusedEightBelow120 (in, a, aMagnitude);
        const auto bSines = fusedEightBelow120 (in + 8, b, bMagnitude);
        _mm256_storeu_ps (out, aSines);
        _mm256_storeu_ps (out + 8, bSines);
        return;
    }

    const auto allLanes = _mm256_set1_epi32 (-1);
    fusedEightMixed (a, aMagnitude, aBelow, out, allLanes, 8);
    fusedEightMixed (b, bMagnitude, bBelow, out + 8, allLanes, 8);
}

ONDREL_FUSED void fusedRun (const float* in, float* out, int count) noexcept
{
    const auto magnitudeBits = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const auto limit = _mm256_set1_ps (120.0f);
    int i = 0;

    // Runs of 64 finite values go in passes through a buffer: reductions (the
    // large one only where a value calls for it), polynomials, and the
    // narrowing to float. With each pass's chain of latencies shorter, the
    // processor keeps more of them going at once than it does with the whole
    // chain per value. A run with an infinity or NaN goes sixteen at a time.
    constexpr int run = 64;
    alignas (32) Reduced reducedRun[run / 4];
    for (; i + run <= count; i += run)
    {
        // Every value is reduced as if below 120 while the run is checked.
        auto allBelow = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
        for (int k = 0; k < run; k += 8)
        {
            allBelow = _mm256_and_ps (allBelow, _mm256_cmp_ps (_mm256_and_ps (_mm256_loadu_ps (in + i + k), magnitudeBits), limit, _CMP_LT_OQ));
            reducedRun[k / 4] = fusedReduceFast (_mm256_cvtps_pd (_mm_loadu_ps (in + i + k)));
            reducedRun[k / 4 + 1] = fusedReduceFast (_mm256_cvtps_pd (_mm_loadu_ps (in + i + k + 4)));
        }

        if (_mm256_movemask_ps (allBelow) != 0xff)
        {
            auto allFinite = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
            for (int k = 0; k < run; k += 8)
                allFinite = _mm256_and_ps (allFinite, _mm256_cmp_ps (_mm256_and_ps (_mm256_loadu_ps (in + i + k), magnitudeBits),
                                                                     _mm256_set1_ps (INFINITY), _CMP_LT_OQ));
            if (_mm256_movemask_ps (allFinite) != 0xff)
            {
                for (int k = 0; k < run; k += 16)
                    fusedSixteen (in + i + k, out + i + k);
                continue;
            }

            fusedReduceRunLargeLanes<run> (in + i, reducedRun);
        }

        for (int k = 0; k < run / 4; ++k)
            reducedRun[k].r = fusedPolynomial (reducedRun[k]); // the sine takes the argument's place
        // Each output is stored after its own inputs are read, so out may be in.
        for (int k = 0; k < run; k += 8)
        {
            const auto y = _mm256_loadu_ps (in + i + k);
            const auto sines = _mm256_set_m128 (_mm256_cvtpd_ps (reducedRun[k / 4 + 1].r), _mm256_cvtpd_ps (reducedRun[k / 4].r));
            const auto tiny = _mm256_cmp_ps (_mm256_and_ps (y, magnitudeBits), _mm256_set1_ps (0x1p-12f), _CMP_LT_OQ);
            _mm256_storeu_ps (out + i + k, _mm256_blendv_ps (sines, y, tiny));
        }
    }

    for (; i + 16 <= count; i += 16)
        fusedSixteen (in + i, out + i);

    // The rest, eight at a time with the lanes past the end masked off.
    for (; i < count; i += 8)
    {
        const int lanes = std::min (count - i, 8);
        const auto mask = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (lanes), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
        const auto y = _mm256_maskload_ps (in + i, mask);
        const auto magnitude = _mm256_and_ps (y, magnitudeBits);
        fusedEightMixed (y, magnitude, _mm256_cmp_ps (magnitude, limit, _CMP_LT_OQ), out + i, mask, lanes);
    }
}

//==============================================================================
// The SSE2 run loop. Values that are not finite go to std::sin, from a copy
// of the inputs, as out may be in.

void plainRun (const float* in, float* out, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto y = _mm_loadu_ps (in + i);
        int nonFinite = 0;
        const auto sines = plainFour (y, nonFinite);

        if (nonFinite == 0)
        {
            _mm_storeu_ps (out + i, sines);
            continue;
        }

        alignas (16) float inputs[4], values[4];
        _mm_store_ps (inputs, y);
        _mm_store_ps (values, sines);
        for (int lane = 0; lane < 4; ++lane)
            out[i + lane] = (nonFinite >> lane & 1) != 0 ? std::sin (inputs[lane]) : values[lane];
    }

    if (i < count)
    {
        alignas (16) float inputs[4] {}, values[4];
        std::memcpy (inputs, in + i, (size_t) (count - i) * sizeof (float));
        int nonFinite = 0;
        _mm_store_ps (values, plainFour (_mm_load_ps (inputs), nonFinite));
        for (int lane = 0; i + lane < count; ++lane)
            out[i + lane] = (nonFinite >> lane & 1) != 0 ? std::sin (inputs[lane]) : values[lane];
    }
}

/** Asked on first use rather than by a static initializer, so a caller's own
    static initializer gets the right build too; racing first calls store the
    same answer. */
std::atomic<int> fusedPathState { -1 };

bool fusedPathAvailable() noexcept
{
    auto state = fusedPathState.load (std::memory_order_relaxed);

    if (state < 0)
    {
        __builtin_cpu_init();
        state = __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2") ? 1 : 0;
        fusedPathState.store (state, std::memory_order_relaxed);
    }

    return state != 0;
}

using Run = void (*) (const float*, float*, int) noexcept;

void chooseAndRun (const float* in, float* out, int count) noexcept;

/** The build process() runs, chosen by its first call. */
std::atomic<Run> chosenRun { chooseAndRun };

void chooseAndRun (const float* in, float* out, int count) noexcept
{
    const Run run = fusedPathAvailable() ? fusedRun : plainRun;
    chosenRun.store (run, std::memory_order_relaxed);
    run (in, out, count);
}
} // namespace

namespace VectorSin
{
namespace paths
{
void processFused (const float* in, float* out, int count) noexcept { fusedRun (in, out, count); }

void processPlain (const float* in, float* out, int count) noexcept { plainRun (in, out, count); }

bool hasFusedPath() noexcept { return fusedPathAvailable(); }
} // namespace paths

void process (const float* in, float* out, int count) noexcept { chosenRun.load (std::memory_order_relaxed) (in, out, count); }
} // namespace VectorSin
