#include "LevelNormalizer.h"

#include <algorithm>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace fennick
{
void LevelNormalizer::setUp (double newSampleRate, float targetLevel, float timeMs) noexcept
{
    constexpr float secondsPerMs = 0.001f;
    setUpSeconds (newSampleRate, targetLevel, timeMs * secondsPerMs);
}

void LevelNormalizer::setUpSeconds (double newSampleRate, float targetLevel, float timeSeconds) noexcept
{
    sampleRate = newSampleRate;
    target = targetLevel;
    meanSquare = targetLevel * targetLevel;
    gain = 1.0f;
    meanSquareCoefficient = 1.0f - std::exp (-1.0f / (timeSeconds * (float) newSampleRate));
    gainCoefficient = meanSquareCoefficient;
}

void LevelNormalizer::applyGains (const float* input, float* squares, float* output, int count) noexcept
{
    // The gain each mean square asks for does not depend on the one before, so
    // it is found for the whole run between the two running sums; sqrtps and
    // divps round exactly as sqrtss and divss do.
    alignas (16) float limitedGain[longestBlock + 3];
    std::copy (squares, squares + count, limitedGain);
    for (int k = count; k < longestBlock + 3; ++k)
        limitedGain[k] = meanSquare; // the last group of four reads up to three past the run

    int i = 0;
#if defined (__SSE2__)
    const auto floor4 = _mm_set1_ps (meanSquareFloor);
    const auto target4 = _mm_set1_ps (target);
    const auto min4 = _mm_set1_ps (minGain);
    const auto max4 = _mm_set1_ps (maxGain);
    for (; i < count; i += 4)
    {
        // max (m, floor): m itself unless m < floor, a NaN kept as in std::max.
        const auto m = _mm_load_ps (limitedGain + i);
        const auto desired = _mm_div_ps (target4, _mm_sqrt_ps (_mm_max_ps (floor4, m)));
        // desired < minGain ? minGain : std::min (maxGain, desired).
        const auto capped = _mm_min_ps (desired, max4);
        const auto low = _mm_cmplt_ps (desired, min4);
        _mm_store_ps (limitedGain + i, _mm_or_ps (_mm_and_ps (low, min4), _mm_andnot_ps (low, capped)));
    }
#else
    for (; i < count; ++i)
    {
        const auto desired = target / std::sqrt (std::max (limitedGain[i], meanSquareFloor));
        limitedGain[i] = desired < minGain ? minGain : std::min (maxGain, desired);
    }
#endif

    auto g = gain;
    for (int k = 0; k < count; ++k)
    {
        g = g + (limitedGain[k] - g) * gainCoefficient;
        output[k] = g * input[k];
    }
    gain = g;
}
} // namespace fennick
