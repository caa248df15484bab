#pragma once

#include "Pow2Fft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** One planned step of a MixedRadixFft. */
struct FftStep
{
    enum Kind : std::uint8_t
    {
        directInner, // the whole transform is the power-of-two one (odd factor 1)
        gather3,     // split the input into 3 interleaved sub-sequences
        gather5,     // split the input into 5 interleaved sub-sequences
        innerFirst,  // power-of-two transform of sub-sequence 0
        innerAt,     // power-of-two transform of the sub-sequence starting at offset, times its twiddle factors
        twiddle,     // nothing left to do: the twiddles come with innerAt (the step keeps its place in the list)
        combine3,    // radix-3 butterflies across the 3 sub-results
        combine5     // radix-5 butterflies across the 5 sub-results
    };

    Kind kind = directInner;
    std::size_t offset = 0; // used by innerAt only
};

/** Complex FFT of size P x n, P a power of two and n one of 1, 3 or 5, on
    split-complex single-precision data, unnormalised in both directions.

    The transform is a decimation in time by the odd factor: n power-of-two
    transforms of the interleaved sub-sequences, a twiddle multiply of
    sub-results 1 .. n-1 (done as each comes out of its transform), and one
    radix-n pass. It is kept as a short list of steps that the caller runs one at a time,
    in list order, with the same four arrays; the input is read only by the
    first step and the result is in the output after the last one.

    plan allocates; running steps allocates nothing. */
class MixedRadixFft
{
public:
    /** Factorises `size`, builds the twiddles and the step list. Size 0, or a
        size whose odd factor is not 1, 3 or 5, leaves an empty step list. */
    void plan (std::size_t size);

    std::size_t getSize() const noexcept { return innerSize * outerFactor; }
    std::size_t getInnerSize() const noexcept { return innerSize; }
    std::size_t getOuterFactor() const noexcept { return outerFactor; }
    const std::vector<FftStep>& getSteps() const noexcept { return steps; }

    /** Runs one step with exponent -2 pi i. Input and output arrays are distinct. */
    void forwardStep (const FftStep& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    /** Runs one step with exponent +2 pi i. */
    void inverseStep (const FftStep& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** Every step in order: the whole transform. */
    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** forwardStep (false) or inverseStep (true) expanded in the caller: include
        MixedRadixFftSteps.h. */
    template <bool isInverse>
    void stepInline (const FftStep& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

private:
    template <bool isInverse>
    void runStep (const FftStep& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    template <bool isInverse> void combine3 (float* re, float* im) noexcept;
    template <bool isInverse> void combine5 (float* re, float* im) noexcept;
    void gather (const float* inRe, const float* inIm) noexcept;

    Pow2Fft inner;
    std::size_t innerSize = 1;
    std::size_t outerFactor = 0;
    // size real parts, then size imaginary parts: the gathered sub-sequences.
    std::vector<float> work;
    // Entry (j - 1) P + k is exp(-2 pi i j k / size).
    std::vector<float> twiddleRe, twiddleIm;
    std::vector<FftStep> steps;
};
