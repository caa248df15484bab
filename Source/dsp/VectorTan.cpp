#include "VectorTan.h"

#include <emmintrin.h>

namespace
{
constexpr double pi = 3.14159265358979323846;
// pi / 4 split so that x - pi / 4 is formed without loss.
constexpr double quarterPiHigh = 7.85398163397448278999e-01;
constexpr double quarterPiLow = 3.06161699786838294307e-17;

// Taylor coefficients of sin z / z and cos z in z^2, from the highest power down;
// on |z| <= pi / 4 their truncation lies below 1e-19.
constexpr double sinCoefficients[] { 1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0,
                                     -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0,
                                     -1.0 / 6.0, 1.0 };
constexpr double cosCoefficients[] { 1.0 / 6402373705728000.0, -1.0 / 20922789888000.0, 1.0 / 87178291200.0,
                                     -1.0 / 479001600.0, 1.0 / 3628800.0, -1.0 / 40320.0, 1.0 / 720.0,
                                     -1.0 / 24.0, 1.0 / 2.0 };

template <size_t size>
inline __m128d polynomial (const double (&coefficients)[size], __m128d z2) noexcept
{
    auto p = _mm_set1_pd (coefficients[0]);
    for (size_t k = 1; k < size; ++k)
        p = _mm_add_pd (_mm_mul_pd (p, z2), _mm_set1_pd (coefficients[k]));
    return p;
}

/** tan x for 0 <= x < pi / 2: sin / cos below pi / 4, and above it
    tan (pi / 4 + y) = (cos y + sin y) / (cos y - sin y), which keeps both near pi / 2 exact. */
inline __m128d tangentOfTwo (__m128d x) noexcept
{
    const auto upper = _mm_cmpgt_pd (x, _mm_set1_pd (quarterPiHigh));
    const auto shifted = _mm_sub_pd (_mm_sub_pd (x, _mm_set1_pd (quarterPiHigh)), _mm_set1_pd (quarterPiLow));
    const auto z = _mm_or_pd (_mm_and_pd (upper, shifted), _mm_andnot_pd (upper, x));
    const auto z2 = _mm_mul_pd (z, z);

    const auto s = _mm_mul_pd (z, polynomial (sinCoefficients, z2));
    const auto c = _mm_sub_pd (_mm_set1_pd (1.0), _mm_mul_pd (z2, polynomial (cosCoefficients, z2)));

    const auto lower = _mm_div_pd (s, c);
    const auto above = _mm_div_pd (_mm_add_pd (c, s), _mm_sub_pd (c, s));
    return _mm_or_pd (_mm_and_pd (upper, above), _mm_andnot_pd (upper, lower));
}
} // namespace

void filterTangents (const float* cutoffHz, double sampleRate, float* tangents, int count) noexcept
{
    const auto piVector = _mm_set1_pd (pi);
    const auto rate = _mm_set1_pd (sampleRate);
    int i = 0;

    for (; i + 2 <= count; i += 2)
    {
        const auto f = _mm_cvtps_pd (_mm_setr_ps (cutoffHz[i], cutoffHz[i + 1], 0.0f, 0.0f));
        alignas (16) float t[4];
        _mm_store_ps (t, _mm_cvtpd_ps (tangentOfTwo (_mm_div_pd (_mm_mul_pd (piVector, f), rate))));
        tangents[i] = t[0];
        tangents[i + 1] = t[1];
    }

    for (; i < count; ++i)
    {
        const auto x = _mm_set_sd (pi * (double) cutoffHz[i] / sampleRate);
        tangents[i] = _mm_cvtss_f32 (_mm_cvtpd_ps (tangentOfTwo (x)));
    }
}
