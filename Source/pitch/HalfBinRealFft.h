#pragma once

#include "ComplexFloat.h"
#include "MixedRadixFft.h"

#include <cstddef>
#include <vector>

/** Real FFT of even size N whose bins lie half a bin above the usual ones:
        X[k] = sum over t of x[t] exp(-2 pi i (k + 1/2) t / N),  k = 0 .. N/2 - 1,
    and its inverse, N x[t] = sum over k of 2 Re(X[k] exp(+2 pi i (k + 1/2) t / N)).
    There is no DC and no Nyquist bin; shifting a frame circularly by N changes
    the sign of every bin. Neither direction normalises.

    The frame is packed into N/2 complex values, transformed by a MixedRadixFft
    of size N/2 and untangled. Like that transform it runs as numbered steps
    0 .. getStepCount() - 1, all with the same arguments. setSize allocates;
    the steps allocate nothing and call no trigonometric function. */
class HalfBinRealFft
{
public:
    /** Plans for frames of N samples (N a multiple of 4 whose half has an odd
        factor of 1, 3 or 5; anything else, including 0, gives an empty transform). */
    void setSize (std::size_t N);
    std::size_t getSize() const noexcept { return 2 * half; }
    std::size_t getStepCount() const noexcept { return half == 0 ? 0 : fft.getSteps().size() + 2; }

    /** Step `step` of the forward transform of N frame samples into N/2 bins. */
    void forwardStep (std::size_t step, const float* frame, ComplexFloat* spectrum) noexcept;
    /** Step `step` of the inverse transform of N/2 bins into N frame samples. */
    void inverseStep (std::size_t step, const ComplexFloat* spectrum, float* frame) noexcept;

    /** Every step in order. */
    void forward (const float* frame, ComplexFloat* spectrum) noexcept;
    void inverse (const ComplexFloat* spectrum, float* frame) noexcept;

private:
    void pack (const float* frame) noexcept;
    void untangle (ComplexFloat* spectrum) noexcept;
    void tangle (const ComplexFloat* spectrum) noexcept;
    void unpack (float* frame) const noexcept;

    std::size_t half = 0; // M = N / 2
    MixedRadixFft fft;
    // Split layout: M real parts, then M imaginary parts.
    std::vector<float> packedTime, packedSpectrum;
    // Entry k = exp(-i (2 pi (k + 1/2) / N + pi / 2)), k = 0 .. M/2, split.
    std::vector<float> halfBinTwiddleRe, halfBinTwiddleIm;
    // Entry n = exp(-2 pi i n / N), n < M, split.
    std::vector<float> pairTwiddleRe, pairTwiddleIm;
};
