/*
 * Plans a complex FFT as a list of steps and runs that list forward or inverse. plan must come
 * first, as it fills the tables, the scratch buffer and the step list that the rest reads. For odd
 * factors 3 and 5 the input is gathered into the scratch buffer, each sub-sequence is transformed
 * into its own stretch of the output, and these are combined in place, so the steps only work in
 * list order.
 */
#include "MixedRadixFft.h"

#include "MixedRadixFftSteps.h"
#include "dsp/CpuDispatch.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

} // namespace

void MixedRadixFft::plan (std::size_t size)
{
    std::size_t odd = size;
    innerSize = 1;
    steps.clear();
    outerFactor = odd;

    // Halving 0 never makes it odd, so the loop below would not end. outerFactor is already 0,
    // which makes getSize return 0.
    if (size == 0)
        return;

    while (odd % 2 == 0)
    {
        innerSize *= 2;
        odd /= 2;
    }

    if (odd != 1 && odd != 3 && odd != 5)
    {
        // Never planned by the pitch shifter; an empty plan is the defined answer.
        innerSize = 1;
        outerFactor = 0;
        return;
    }

    outerFactor = odd;
    work.assign (2 * size, 0.0f);
    inner.setSize (innerSize);

    const auto twiddleCount = (outerFactor - 1) * innerSize;
    twiddleRe.assign (twiddleCount, 0.0f);
    twiddleIm.assign (twiddleCount, 0.0f);

    for (std::size_t j = 1; j < outerFactor; ++j)
    {
        for (std::size_t k = 0; k < innerSize; ++k)
        {
            // For size 12 (innerSize 4, factor 3), j = 2 and k = 1 give -2 pi * 2 / 12 = -pi / 3.
            const auto angle = (float) ((double) k * -twoPi / (double) innerSize * (double) j / (double) outerFactor);
            twiddleRe[(j - 1) * innerSize + k] = std::cos (angle);
            twiddleIm[(j - 1) * innerSize + k] = std::sin (angle);
        }
    }

    if (outerFactor == 1)
    {
        steps.push_back ({ FftStep::directInner, 0 });
        return;
    }

    steps.push_back ({ outerFactor == 3 ? FftStep::gather3 : FftStep::gather5, 0 });
    steps.push_back ({ FftStep::innerFirst, 0 });
    // Size 40 has innerSize 8, so the offsets are 8, 16, 24 and 32, valid in both the scratch
    // buffer and the output.
    for (std::size_t j = 1; j < outerFactor; ++j)
        steps.push_back ({ FftStep::innerAt, j * innerSize });
    steps.push_back ({ FftStep::twiddle, 0 });
    steps.push_back ({ outerFactor == 3 ? FftStep::combine3 : FftStep::combine5, 0 });
}

// Both builds do the same float operations in the same order (no FMA).
ONDREL_WITH_AVX2_CLONE __attribute__ ((flatten))
void MixedRadixFft::forwardStep (const FftStep& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    runStep<false> (step, inRe, inIm, outRe, outIm);
}

ONDREL_WITH_AVX2_CLONE __attribute__ ((flatten))
void MixedRadixFft::inverseStep (const FftStep& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    runStep<true> (step, inRe, inIm, outRe, outIm);
}

void MixedRadixFft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    for (const auto& step : steps)
        forwardStep (step, inRe, inIm, outRe, outIm);
}

void MixedRadixFft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    for (const auto& step : steps)
        inverseStep (step, inRe, inIm, outRe, outIm);
}
