#include "VectorTan.h"

#include "CpuDispatch.h"

#include <cstdint>
#include <cstring>

namespace
{
// Four lanes of GCC's generic vectors: two SSE2 registers on the baseline, one AVX
// register where the processor has AVX2. The operations are IEEE double lane by
// lane either way (no fused multiply-add), so both paths give the same bits.
typedef double Doubles __attribute__ ((vector_size (32)));
typedef std::int64_t Longs __attribute__ ((vector_size (32)));
typedef float Floats __attribute__ ((vector_size (16)));
constexpr int lanes = 4;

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

[[gnu::always_inline]] inline Doubles select (Longs mask, Doubles whenTrue, Doubles whenFalse) noexcept
{
    return (Doubles) ((mask & (Longs) whenTrue) | (~mask & (Longs) whenFalse));
}

template <size_t size>
[[gnu::always_inline]] inline Doubles polynomial (const double (&coefficients)[size], Doubles z2) noexcept
{
    auto p = Doubles {} + coefficients[0];
    for (size_t k = 1; k < size; ++k)
        p = p * z2 + coefficients[k];
    return p;
}

/** tan x for 0 <= x < pi / 2: sin / cos below pi / 4, and above it
    tan (pi / 4 + y) = (cos y + sin y) / (cos y - sin y), which keeps both near pi / 2
    exact. Numerator and denominator are chosen before the one division. */
[[gnu::always_inline]] inline Doubles tangents (Doubles x) noexcept
{
    const Longs upper = x > quarterPiHigh;
    const auto z = select (upper, (x - quarterPiHigh) - quarterPiLow, x);
    const auto z2 = z * z;

    const auto s = z * polynomial (sinCoefficients, z2);
    const auto c = 1.0 - z2 * polynomial (cosCoefficients, z2);
    return select (upper, c + s, s) / select (upper, c - s, c);
}

[[gnu::always_inline]] inline Floats tangentsOfCutoffs (Floats cutoffs, double sampleRate) noexcept
{
    return __builtin_convertvector (tangents ((pi * __builtin_convertvector (cutoffs, Doubles)) / sampleRate), Floats);
}
} // namespace

ONDREL_WITH_AVX2_CLONE
void filterTangents (const float* cutoffHz, double sampleRate, float* tangents, int count) noexcept
{
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        Floats f;
        std::memcpy (&f, cutoffHz + i, sizeof f);
        const auto t = tangentsOfCutoffs (f, sampleRate);
        std::memcpy (tangents + i, &t, sizeof t);
    }

    if (i < count)
    {
        // The last few in lanes of their own: the same operations as a full vector.
        Floats f {};
        std::memcpy (&f, cutoffHz + i, sizeof (float) * (size_t) (count - i));
        const auto t = tangentsOfCutoffs (f, sampleRate);
        std::memcpy (tangents + i, &t, sizeof (float) * (size_t) (count - i));
    }
}
