#pragma once

#include <cstddef>
#include <vector>

/** Complex FFT of a power-of-two size on split-complex single-precision data
    (one array of real parts, one of imaginary parts). Unnormalised in both
    directions: forward then inverse multiplies the data by the size.

    A radix-4 Stockham autosort with a radix-2 base case, so no bit-reversal
    pass is needed. setSize allocates; the transforms allocate nothing. */
class Pow2Fft
{
public:
    /** Builds the twiddle table and scratch for `size` (a power of two, or 0). */
    void setSize (std::size_t size);
    std::size_t getSize() const noexcept { return size; }

    /** Transforms getSize() values, exponent -2 pi i. Input and output arrays
        must be distinct; the output arrays also serve as scratch. */
    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    /** As forward, exponent +2 pi i. */
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** forward or inverse expanded in the caller (include Pow2FftPasses.h). If
        twiddled, output k is then multiplied by (twRe[k], twIm[k]), conjugated
        for the inverse (re wr - im wi, re wi + im wr): the twiddles of a larger
        transform, applied while the last pass holds the values. */
    template <bool isInverse, bool twiddled>
    void transformInline (const float* inRe, const float* inIm, float* outRe, float* outIm,
                          const float* twRe, const float* twIm) noexcept;

private:
    struct SplitIn  { const float* re; const float* im; };
    struct SplitOut { float* re; float* im; };

    template <bool isInverse, bool twiddled> void runAnySize (SplitIn in, SplitOut out, SplitIn outputTwiddles) noexcept;
    template <bool isInverse, bool twiddled> void run (std::size_t n, SplitIn in, SplitOut out, SplitIn outputTwiddles) noexcept;
    template <bool isInverse> void applyTwiddles (std::size_t n, SplitOut data, SplitIn twiddles) noexcept;
    template <bool isInverse> void radix2Pass (std::size_t stride, SplitIn src, SplitOut dst) noexcept;
    template <bool isInverse> void radix2And4Pass (std::size_t n, SplitIn src, SplitOut dst) noexcept;
    template <bool isInverse, bool twiddled> void radix4Pass (std::size_t length, std::size_t stride,
                                                              SplitIn src, SplitOut dst, SplitIn outputTwiddles) noexcept;

    std::size_t size = 0;
    // Entry r is exp(-2 pi i r / size) for r < 3 size / 4.
    std::vector<float> twiddleRe, twiddleIm;
    // Twiddles 1, 2 and 3 of each top-pass butterfly, one block of size / 4 each.
    std::vector<float> topTwiddleRe, topTwiddleIm;
    // Twiddles of the stride-4 pass, eight lanes per butterfly pair and twiddle.
    std::vector<float> pairPassTwiddleRe, pairPassTwiddleIm;
    // size real parts, then size imaginary parts.
    std::vector<float> work;
};
