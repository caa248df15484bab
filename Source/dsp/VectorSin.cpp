#include "VectorSin.h"
#include "VectorSinPaths.h"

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
inline __m128 plainFour (__m128 y, int& specialLanes) noexcept
{
    const auto xi = _mm_castps_si128 (y);
    const auto top = _mm_and_si128 (_mm_srli_epi32 (xi, 20), _mm_set1_epi32 (0x7ff));
    const auto tiny = _mm_cmplt_epi32 (top, _mm_set1_epi32 (tinyLimit));
    const auto small = _mm_cmplt_epi32 (top, _mm_set1_epi32 (smallLimit));
    const auto fast = _mm_cmplt_epi32 (top, _mm_set1_epi32 (fastLimit));
    const auto finite = _mm_cmplt_epi32 (top, _mm_set1_epi32 (finiteLimit));
    specialLanes = _mm_movemask_ps (_mm_castsi128_ps (_mm_andnot_si128 (finite, _mm_set1_epi32 (-1))));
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
// The FMA build: eight values a step, their integer work in one AVX2 register
// and their doubles in two, fused where glibc's build fuses.

#define ONDREL_FUSED __attribute__ ((target ("avx2,fma")))

/** sinf_poly for four lanes of |r| (the result's sign is applied by the caller,
    which negating an argument does exactly): the cosine in odd lanes. */
ONDREL_FUSED inline __m256d fusedPolynomial (__m256d x, __m256d odd) noexcept
{
    const auto x2 = _mm256_mul_pd (x, x);

    const auto x3 = _mm256_mul_pd (x2, x);
    const auto sineTail = _mm256_fmadd_pd (x2, _mm256_set1_pd (s3), _mm256_set1_pd (s2));
    const auto x7 = _mm256_mul_pd (x2, x3);
    const auto sineHead = _mm256_fmadd_pd (x3, _mm256_set1_pd (s1), x);
    const auto sine = _mm256_fmadd_pd (sineTail, x7, sineHead);

    const auto x4 = _mm256_mul_pd (x2, x2);
    const auto cosineHead = _mm256_fmadd_pd (x2, _mm256_set1_pd (c1), _mm256_set1_pd (c0));
    const auto cosineTail = _mm256_fmadd_pd (x2, _mm256_set1_pd (c4), _mm256_set1_pd (c3));
    const auto x6 = _mm256_mul_pd (x2, x4);
    const auto cosineMiddle = _mm256_fmadd_pd (x4, _mm256_set1_pd (c2), cosineHead);
    const auto cosine = _mm256_fmadd_pd (cosineTail, x6, cosineMiddle);

    return _mm256_blendv_pd (sine, cosine, odd);
}

/** Four 32-bit lanes moved to the top halves of four 64-bit lanes: a lane's bit 31
    becomes the sign bit that blendv and xor act on. */
ONDREL_FUSED inline __m256d toSignBits (__m128i lanes) noexcept
{
    return _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_cvtepu32_epi64 (lanes), 32));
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

    // Three 16-entry lookups, each two permutes of eight (gathers are slower).
    const auto upperHalf = _mm256_cmpgt_epi32 (index, _mm256_set1_epi32 (7));
    const auto lookUp = [&] (int offset) ONDREL_FUSED
    {
        const auto low = _mm256_load_si256 ((const __m256i*) (inversePiOver4 + offset));
        const auto high = _mm256_loadu_si256 ((const __m256i*) (inversePiOver4 + offset + 8));
        return _mm256_blendv_epi8 (_mm256_permutevar8x32_epi32 (low, index), _mm256_permutevar8x32_epi32 (high, index), upperHalf);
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
    // their sum is the one rounding cvtsi2sd makes.
    const auto lowSigned = _mm256_xor_si256 (low, _mm256_set1_epi32 ((int) 0x80000000u));
    const auto twoTo31 = _mm256_set1_pd (0x1p31), twoTo32 = _mm256_set1_pd (0x1p32), scale = _mm256_set1_pd (pi63);
    const auto value = [&] (__m128i highWords, __m128i lowWords) ONDREL_FUSED
    {
        const auto lowValue = _mm256_add_pd (_mm256_cvtepi32_pd (lowWords), twoTo31);
        return _mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (_mm256_cvtepi32_pd (highWords), twoTo32), lowValue), scale);
    };
    reducedLow = value (_mm256_castsi256_si128 (high), _mm256_castsi256_si128 (lowSigned));
    reducedHigh = value (_mm256_extracti128_si256 (high, 1), _mm256_extracti128_si256 (lowSigned, 1));
}

/** reduce_fast for four lanes: n = round (x 2/pi) in 32-bit lanes, r = x - n pi/2 fused. */
ONDREL_FUSED inline __m256d fusedReduceFast (__m256d x, __m128i& n) noexcept
{
    const auto scaled = _mm256_cvttpd_epi32 (_mm256_mul_pd (x, _mm256_set1_pd (halfPiInverse)));
    n = _mm_srai_epi32 (_mm_add_epi32 (scaled, _mm_set1_epi32 (0x800000)), 24);
    return _mm256_fnmadd_pd (_mm256_cvtepi32_pd (n), _mm256_set1_pd (halfPi), x);
}

ONDREL_FUSED inline __m256 fusedEight (__m256 y, int& specialLanes) noexcept
{
    const auto xi = _mm256_castps_si256 (y);
    const auto top = _mm256_and_si256 (_mm256_srli_epi32 (xi, 20), _mm256_set1_epi32 (0x7ff));
    const auto tiny = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (tinyLimit), top);
    const auto small = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (smallLimit), top);
    const auto fast = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (fastLimit), top);
    const auto finite = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (finiteLimit), top);
    specialLanes = ~_mm256_movemask_ps (_mm256_castsi256_ps (finite)) & 0xff;
    const auto large = _mm256_andnot_si256 (fast, finite);

    __m256d r[2] { _mm256_cvtps_pd (_mm256_castps256_ps128 (y)), _mm256_cvtps_pd (_mm256_extractf128_ps (y, 1)) };

    __m128i n[2];
    const auto smallLanes = [&] (int h) ONDREL_FUSED
    { return _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (h == 0 ? _mm256_castsi256_si128 (small) : _mm256_extracti128_si256 (small, 1))); };
    for (int h = 0; h < 2; ++h)
        r[h] = _mm256_blendv_pd (fusedReduceFast (r[h], n[h]), r[h], smallLanes (h));
    auto quadrant = _mm256_andnot_si256 (small, _mm256_setr_m128i (n[0], n[1]));
    auto parity = quadrant;

    if (! _mm256_testz_si256 (large, large))
    {
        __m256d reduced[2];
        __m256i largeQuadrant;
        fusedReduceLarge (xi, reduced[0], reduced[1], largeQuadrant);
        const auto largeLanes = [&] (int h) ONDREL_FUSED
        { return _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (h == 0 ? _mm256_castsi256_si128 (large) : _mm256_extracti128_si256 (large, 1))); };
        for (int h = 0; h < 2; ++h)
            r[h] = _mm256_blendv_pd (r[h], reduced[h], largeLanes (h));
        // This reduction starts from |x|, so the input's sign joins the quadrant.
        parity = _mm256_blendv_epi8 (parity, largeQuadrant, large);
        quadrant = _mm256_blendv_epi8 (quadrant, _mm256_add_epi32 (largeQuadrant, _mm256_srli_epi32 (xi, 31)), large);
    }

    // glibc's sign[q & 3] (negative for q & 3 of 1 and 2) and its second table
    // (negated cosine, for q & 2); both are applied to the polynomial's result,
    // which negating its argument negates exactly.
    const auto q = quadrant;
    const auto oddFlag = _mm256_slli_epi32 (parity, 31);
    const auto sineSign = _mm256_slli_epi32 (_mm256_xor_si256 (q, _mm256_srli_epi32 (q, 1)), 31);
    const auto cosineSign = _mm256_slli_epi32 (_mm256_srli_epi32 (q, 1), 31);
    const auto resultSign = _mm256_blendv_epi8 (sineSign, cosineSign, _mm256_srai_epi32 (oddFlag, 31));

    __m128 halves[2];
    for (int h = 0; h < 2; ++h)
    {
        const auto pick = [h] (__m256i v) ONDREL_FUSED { return h == 0 ? _mm256_castsi256_si128 (v) : _mm256_extracti128_si256 (v, 1); };
        const auto value = _mm256_xor_pd (fusedPolynomial (r[h], toSignBits (pick (oddFlag))), toSignBits (pick (resultSign)));
        halves[h] = _mm256_cvtpd_ps (value);
    }
    const auto sines = _mm256_setr_m128 (halves[0], halves[1]);
    return _mm256_blendv_ps (sines, y, _mm256_castsi256_ps (tiny));
}

//==============================================================================
// The run loop, once per build so that each inlines its own four-lane step.
#define ONDREL_SINE_RUN(four)                                                                    \
    int i = 0;                                                                                  \
    for (; i + 4 <= count; i += 4)                                                              \
    {                                                                                           \
        int special = 0;                                                                        \
        _mm_storeu_ps (out + i, four (_mm_loadu_ps (in + i), special));                         \
        for (int lane = 0; special != 0; ++lane, special >>= 1)                                 \
            if ((special & 1) != 0)                                                             \
                out[i + lane] = std::sin (in[i + lane]);                                        \
    }                                                                                           \
    if (i < count)                                                                              \
    {                                                                                           \
        alignas (16) float values[4] {};                                                        \
        std::memcpy (values, in + i, (size_t) (count - i) * sizeof (float));                    \
        int special = 0;                                                                        \
        _mm_store_ps (values, four (_mm_load_ps (values), special));                            \
        for (int lane = 0; i + lane < count; ++lane)                                            \
            out[i + lane] = (special >> lane & 1) != 0 ? std::sin (in[i + lane]) : values[lane]; \
    }

ONDREL_FUSED void fusedRun (const float* in, float* out, int count) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        int special = 0;
        _mm256_storeu_ps (out + i, fusedEight (_mm256_loadu_ps (in + i), special));
        for (int lane = 0; special != 0; ++lane, special >>= 1)
            if ((special & 1) != 0)
                out[i + lane] = std::sin (in[i + lane]);
    }
    if (i < count)
    {
        alignas (32) float values[8] {};
        std::memcpy (values, in + i, (size_t) (count - i) * sizeof (float));
        int special = 0;
        _mm256_store_ps (values, fusedEight (_mm256_load_ps (values), special));
        for (int lane = 0; i + lane < count; ++lane)
            out[i + lane] = (special >> lane & 1) != 0 ? std::sin (in[i + lane]) : values[lane];
    }
}

void plainRun (const float* in, float* out, int count) noexcept { ONDREL_SINE_RUN (plainFour) }

#undef ONDREL_SINE_RUN

bool detectFusedPath() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2");
}

// Decided once when the module loads, as glibc decides for its own sinf.
const bool fusedPathAvailable = detectFusedPath();
} // namespace

namespace VectorSin
{
namespace paths
{
void processFused (const float* in, float* out, int count) noexcept { fusedRun (in, out, count); }

void processPlain (const float* in, float* out, int count) noexcept { plainRun (in, out, count); }

bool hasFusedPath() noexcept { return fusedPathAvailable; }
} // namespace paths

void process (const float* in, float* out, int count) noexcept
{
    if (fusedPathAvailable)
        fusedRun (in, out, count);
    else
        plainRun (in, out, count);
}
} // namespace VectorSin
