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
// The FMA build: four doubles a register, fused where glibc's build fuses.

#define ONDREL_FUSED __attribute__ ((target ("avx2,fma")))

ONDREL_FUSED inline __m256d fusedPolynomial (__m256d r, __m256d odd, __m256d negateSine, __m256d negateCosine) noexcept
{
    const auto signBit = _mm256_set1_pd (-0.0);
    const auto x2 = _mm256_mul_pd (r, r);

    const auto x = _mm256_xor_pd (r, _mm256_and_pd (negateSine, signBit));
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
    const auto cosine = _mm256_xor_pd (_mm256_fmadd_pd (cosineTail, x6, cosineMiddle),
                                       _mm256_and_pd (negateCosine, signBit));

    return _mm256_blendv_pd (sine, cosine, odd);
}

/** reduce_large for four lanes: 24-bit mantissa times 96 bits of 4/pi, in 64-bit
    integer lanes, then the remainder as a double exactly as cvtsi2sd rounds it. */
ONDREL_FUSED inline __m256d fusedReduceLarge (__m128i xi, __m128i& quadrant) noexcept
{
    const auto index = _mm_and_si128 (_mm_srli_epi32 (xi, 26), _mm_set1_epi32 (15));
    const auto shift = _mm_and_si128 (_mm_srli_epi32 (xi, 23), _mm_set1_epi32 (7));
    const auto mantissa = _mm_sllv_epi32 (_mm_or_si128 (_mm_and_si128 (xi, _mm_set1_epi32 (0x7fffff)), _mm_set1_epi32 (0x800000)), shift);

    const auto* table = (const int*) inversePiOver4;
    const auto word0 = _mm_i32gather_epi32 (table, index, 4);
    const auto word4 = _mm_i32gather_epi32 (table + 4, index, 4);
    const auto word8 = _mm_i32gather_epi32 (table + 8, index, 4);

    const auto m = _mm256_cvtepu32_epi64 (mantissa);
    const auto low0 = _mm256_cvtepu32_epi64 (_mm_mullo_epi32 (mantissa, word0));
    const auto res1 = _mm256_mul_epu32 (m, _mm256_cvtepu32_epi64 (word4));
    const auto res2 = _mm256_mul_epu32 (m, _mm256_cvtepu32_epi64 (word8));
    auto res0 = _mm256_add_epi64 (_mm256_or_si256 (_mm256_srli_epi64 (res2, 32), _mm256_slli_epi64 (low0, 32)), res1);

    const auto rounded = _mm256_add_epi64 (res0, _mm256_set1_epi64x (1LL << 61));
    res0 = _mm256_sub_epi64 (res0, _mm256_and_si256 (rounded, _mm256_set1_epi64x ((long long) 0xc000000000000000ULL)));

    const auto highWords = _mm256_setr_epi32 (1, 3, 5, 7, 1, 3, 5, 7);
    const auto high = _mm256_castsi256_si128 (_mm256_permutevar8x32_epi32 (res0, highWords));
    const auto n = _mm_srli_epi32 (_mm256_castsi256_si128 (_mm256_permutevar8x32_epi32 (rounded, highWords)), 30);
    quadrant = n;

    // high * 2^32 is exact, the low word is exact through the 2^52 trick, and
    // their sum is the one rounding cvtsi2sd makes.
    const auto twoTo52 = _mm256_set1_pd (0x1p52);
    const auto lowBits = _mm256_or_si256 (_mm256_and_si256 (res0, _mm256_set1_epi64x (0xffffffffLL)), _mm256_castpd_si256 (twoTo52));
    const auto low = _mm256_sub_pd (_mm256_castsi256_pd (lowBits), twoTo52);
    const auto value = _mm256_add_pd (_mm256_mul_pd (_mm256_cvtepi32_pd (high), _mm256_set1_pd (0x1p32)), low);
    return _mm256_mul_pd (value, _mm256_set1_pd (pi63));
}

ONDREL_FUSED inline __m256d widenMask (__m128i m) noexcept { return _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (m)); }

ONDREL_FUSED inline __m128 fusedFour (__m128 y, int& specialLanes) noexcept
{
    const auto xi = _mm_castps_si128 (y);
    const auto top = _mm_and_si128 (_mm_srli_epi32 (xi, 20), _mm_set1_epi32 (0x7ff));
    const auto tiny = _mm_cmplt_epi32 (top, _mm_set1_epi32 (tinyLimit));
    const auto small = _mm_cmplt_epi32 (top, _mm_set1_epi32 (smallLimit));
    const auto fast = _mm_cmplt_epi32 (top, _mm_set1_epi32 (fastLimit));
    const auto finite = _mm_cmplt_epi32 (top, _mm_set1_epi32 (finiteLimit));
    specialLanes = _mm_movemask_ps (_mm_castsi128_ps (_mm_andnot_si128 (finite, _mm_set1_epi32 (-1))));
    const auto large = _mm_andnot_si128 (fast, finite);

    const auto x = _mm256_cvtps_pd (y);

    // reduce_fast, with the product n pi/2 fused into the difference as glibc's build does.
    const auto scaled = _mm256_cvttpd_epi32 (_mm256_mul_pd (x, _mm256_set1_pd (halfPiInverse)));
    auto quadrant = _mm_srai_epi32 (_mm_add_epi32 (scaled, _mm_set1_epi32 (0x800000)), 24);
    auto r = _mm256_fnmadd_pd (_mm256_cvtepi32_pd (quadrant), _mm256_set1_pd (halfPi), x);

    r = _mm256_blendv_pd (r, x, _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (small)));
    quadrant = _mm_andnot_si128 (small, quadrant);
    auto parity = quadrant;

    if (! _mm_testz_si128 (large, large))
    {
        __m128i n;
        const auto reduced = fusedReduceLarge (xi, n);
        r = _mm256_blendv_pd (r, reduced, _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (large)));
        parity = _mm_blendv_epi8 (parity, n, large);
        quadrant = _mm_blendv_epi8 (quadrant, _mm_add_epi32 (n, _mm_srli_epi32 (xi, 31)), large);
    }

    const auto one = _mm_set1_epi32 (1);
    const auto odd = _mm_cmpeq_epi32 (_mm_and_si128 (parity, one), one);
    const auto negateSine = _mm_cmpeq_epi32 (_mm_and_si128 (_mm_xor_si128 (quadrant, _mm_srli_epi32 (quadrant, 1)), one), one);
    const auto negateCosine = _mm_cmpeq_epi32 (_mm_and_si128 (quadrant, _mm_set1_epi32 (2)), _mm_set1_epi32 (2));

    const auto sines = _mm256_cvtpd_ps (fusedPolynomial (r, widenMask (odd), widenMask (negateSine), widenMask (negateCosine)));
    return _mm_blendv_ps (sines, y, _mm_castsi128_ps (tiny));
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

ONDREL_FUSED void fusedRun (const float* in, float* out, int count) noexcept { ONDREL_SINE_RUN (fusedFour) }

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
