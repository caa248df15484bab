#include "Pow2Fft.h"

#include "Pow2FftPasses.h"
#include "dsp/CpuDispatch.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

void Pow2Fft::setSize (std::size_t newSize)
{
    size = newSize;
    const auto twiddleCount = (3 * size) / 4;
    twiddleRe.assign (twiddleCount, 0.0f);
    twiddleIm.assign (twiddleCount, 0.0f);

    for (std::size_t r = 0; r < twiddleCount; ++r)
    {
        const auto angle = (float) ((double) r * -twoPi / (double) size);
        twiddleRe[r] = std::cos (angle);
        twiddleIm[r] = std::sin (angle);
    }

    // The top radix-4 pass reads twiddles r, 2r and 3r for each butterfly r;
    // a contiguous copy of them lets that pass run on vectors.
    const auto quarter = size / 4;
    topTwiddleRe.assign (3 * quarter, 0.0f);
    topTwiddleIm.assign (3 * quarter, 0.0f);
    for (std::size_t k = 1; k <= 3; ++k)
    {
        for (std::size_t i = 0; i < quarter; ++i)
        {
            topTwiddleRe[(k - 1) * quarter + i] = twiddleRe[k * i];
            topTwiddleIm[(k - 1) * quarter + i] = twiddleIm[k * i];
        }
    }

    // The stride-4 pass (length size / 4) takes two butterflies to a vector;
    // its twiddles 1, 2, 3 of butterflies i and i + 1 are stored as the eight
    // lanes they fill, four copies of each.
    const auto pairQuarter = size / 16;
    pairPassTwiddleRe.assign (pairQuarter >= 2 ? 24 * (pairQuarter / 2) : 0, 0.0f);
    pairPassTwiddleIm.assign (pairPassTwiddleRe.size(), 0.0f);
    for (std::size_t i = 0; i + 1 < pairQuarter; i += 2)
    {
        for (std::size_t k = 1; k <= 3; ++k)
        {
            for (std::size_t lane = 0; lane < 8; ++lane)
            {
                const auto r = k * 4 * (i + lane / 4);
                pairPassTwiddleRe[(3 * (i / 2) + k - 1) * 8 + lane] = twiddleRe[r];
                pairPassTwiddleIm[(3 * (i / 2) + k - 1) * 8 + lane] = twiddleIm[r];
            }
        }
    }

    work.assign (2 * size, 0.0f);
}

// Both builds do the same float operations in the same order (no FMA), so
// the AVX2 one only computes more butterflies per instruction.
ONDREL_WITH_AVX2_CLONE __attribute__ ((flatten))
void Pow2Fft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    transformInline<false, false> (inRe, inIm, outRe, outIm, nullptr, nullptr);
}

ONDREL_WITH_AVX2_CLONE __attribute__ ((flatten))
void Pow2Fft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    transformInline<true, false> (inRe, inIm, outRe, outIm, nullptr, nullptr);
}

