/*
 * Compares two single-precision Fourier transforms, one complex and one real with bins at
 * half-integer frequencies, against sums evaluated term by term in double precision. Each accuracy
 * check feeds seeded noise to a transform and to its sum, then bounds the error relative to the
 * reference's largest value. Other tests pin the order of the planned steps, the sizes that are
 * refused and the exact output bits. The tests share constants and helpers but no transform state,
 * so they can run in any order.
 */
#include "pitch/HalfBinRealFft.h"
#include "pitch/MixedRadixFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Every frame size the pitch shifter plans, from 8 kHz up to 192 kHz.
const std::size_t realSizes[] = { 128, 192, 320, 384, 640, 1280, 2560 };

// The same count and seed repeat the same values within one standard library. The standard fixes
// mt19937's sequence but not how the distribution maps it to floats, so this noise suits checks
// with a tolerance and not recorded bits; transformFingerprint draws its own samples for that.
std::vector<float> noise (std::size_t count, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> values (count);
    for (auto& value : values)
        value = distribution (generator);
    return values;
}

// Largest error relative to the largest magnitude of the reference.
double relativeError (const std::vector<std::complex<double>>& reference, const std::vector<std::complex<double>>& actual)
{
    double largest = 0.0, error = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        largest = std::max (largest, std::abs (reference[i]));
        error = std::max (error, std::abs (reference[i] - actual[i]));
    }
    // The floor keeps an all-zero reference from dividing by zero: if both sides are zero the
    // result is 0, while any real error becomes huge and fails.
    return error / std::max (largest, 1e-30);
}

// Neither sign is scaled by the size: -1 gives the forward sum, +1 the inverse. The cost grows
// with the square of the size.
std::vector<std::complex<double>> complexDft (const std::vector<float>& re, const std::vector<float>& im, double sign)
{
    const auto size = re.size();
    std::vector<std::complex<double>> result (size);
    for (std::size_t k = 0; k < size; ++k)
    {
        std::complex<double> sum;
        // Reducing k * t modulo the size keeps each angle within one turn without changing its
        // value: at size 64, k = t = 63 gives 3969, which reduces to 1.
        for (std::size_t t = 0; t < size; ++t)
            sum += std::complex<double> (re[t], im[t]) * std::polar (1.0, sign * twoPi * (double) ((k * t) % size) / (double) size);
        result[k] = sum;
    }
    return result;
}

std::vector<std::complex<double>> toComplex (const std::vector<float>& re, const std::vector<float>& im)
{
    std::vector<std::complex<double>> result (re.size());
    for (std::size_t i = 0; i < re.size(); ++i)
        result[i] = { re[i], im[i] };
    return result;
}

// About 17 float epsilons, measured against the largest value of the whole result, so a tiny bin
// may be off by more than this relative to itself.
constexpr double tolerance = 2e-6;

// FNV-1a over the exact bits of the forward spectrum of a fixed frame and of
// the inverse of that spectrum. The pitch shifter magnifies any rounding
// difference into an audible one, so faster code must keep these bits.
std::uint64_t transformFingerprint (std::size_t size)
{
    std::vector<float> frame (size), back (size);
    std::vector<ComplexFloat> spectrum (size / 2);
    // Adding the size to the seed gives each size its own frame.
    std::uint32_t state = 12345u + (std::uint32_t) size;
    for (auto& value : frame)
    {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, so samples run from -1 up to just below 1 in steps of 1 /
        // 8388608. Each fits a float exactly, so the input adds no rounding of its own: 0 gives -1
        // and 8388608 gives 0.
        value = (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    }
    HalfBinRealFft fft;
    fft.setSize (size);
    fft.forward (frame.data(), spectrum.data());
    fft.inverse (spectrum.data(), back.data());

    std::uint64_t hash = 14695981039346656037ull;
    // Carries the hash on from call to call, so the spectrum must go in before the frame to match
    // the recorded values. Raw bytes also tell -0 from +0 and follow the machine's byte order.
    auto mix = [&hash] (const void* data, std::size_t bytes)
    {
        for (std::size_t i = 0; i < bytes; ++i)
            hash = (hash ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    };
    mix (spectrum.data(), spectrum.size() * sizeof (ComplexFloat));
    mix (back.data(), back.size() * sizeof (float));
    return hash;
}
} // namespace

TEST (HalfBinRealFftReplica, KeepsTheExactBitsOfEveryPlannedSize)
{
    // Recorded from the plain scalar transforms (the same at -O0 and -O3). The
    // transforms' twiddles are the C library's cosf and sinf of their angles,
    // so these bits hold only while it rounds as glibc 2.36's; the transforms'
    // accuracy, whatever the C library, is checked against the direct sums.
    const std::pair<std::size_t, std::uint64_t> recorded[] = {
        { 128, 0x6556fe9634ee60f2ull },  { 192, 0x6c6de8f881dc537dull }, { 320, 0x839fc1a4a0c02a23ull },
        { 384, 0xec0804e3c98bd18cull },  { 640, 0x4c3a73dedf9725a0ull }, { 1280, 0x03962187807abb5dull },
        { 2560, 0x3fb8a82133433fb0ull },
    };

    for (const auto& [size, fingerprint] : recorded)
        EXPECT_EQ (transformFingerprint (size), fingerprint)
            << "N = " << size << ". If the direct-sum checks pass, the C library's cosf or sinf rounds differently "
                                 "from glibc 2.36's, and the transform itself is not at fault";
}

TEST (MixedRadixFft, MatchesDirectDftInBothDirectionsForEveryPlannedSize)
{
    for (const auto realSize : realSizes)
    {
        const auto size = realSize / 2;
        SCOPED_TRACE (size);
        MixedRadixFft fft;
        fft.plan (size);
        ASSERT_EQ (fft.getSize(), size);
        const auto odd = fft.getOuterFactor();
        // With an outer factor the plan is one gather, one inner transform per factor, one twiddle
        // and one combine: a factor of 5 gives 8 steps.
        EXPECT_EQ (fft.getSteps().size(), odd == 1 ? 1u : odd + 3);

        const auto inRe = noise (size, 1), inIm = noise (size, 2);
        std::vector<float> outRe (size), outIm (size), backRe (size), backIm (size);

        fft.forward (inRe.data(), inIm.data(), outRe.data(), outIm.data());
        EXPECT_LT (relativeError (complexDft (inRe, inIm, -1.0), toComplex (outRe, outIm)), tolerance);

        // Feeding the inverse plain noise tests it apart from the forward transform; a round trip
        // alone would miss errors that cancel.
        fft.inverse (inRe.data(), inIm.data(), backRe.data(), backIm.data());
        EXPECT_LT (relativeError (complexDft (inRe, inIm, 1.0), toComplex (backRe, backIm)), tolerance);

        fft.inverse (outRe.data(), outIm.data(), backRe.data(), backIm.data());
        std::vector<float> scaledRe (size), scaledIm (size);
        for (std::size_t i = 0; i < size; ++i)
        {
            scaledRe[i] = inRe[i] * (float) size;
            scaledIm[i] = inIm[i] * (float) size;
        }
        EXPECT_LT (relativeError (toComplex (scaledRe, scaledIm), toComplex (backRe, backIm)), tolerance);
    }
}

TEST (MixedRadixFft, PlansTheDocumentedStepLists)
{
    MixedRadixFft fft;
    fft.plan (320);
    const std::vector<FftStep::Kind> fiveKinds { FftStep::gather5, FftStep::innerFirst, FftStep::innerAt, FftStep::innerAt,
                                                 FftStep::innerAt, FftStep::innerAt, FftStep::twiddle, FftStep::combine5 };
    ASSERT_EQ (fft.getSteps().size(), fiveKinds.size());
    for (std::size_t i = 0; i < fiveKinds.size(); ++i)
        EXPECT_EQ (fft.getSteps()[i].kind, fiveKinds[i]);
    // Step 1 is the first inner transform, so steps 2 to 5 hold the other four, starting at 64,
    // 128, 192 and 256 in the 5 x 64 split.
    for (std::size_t j = 1; j <= 4; ++j)
        EXPECT_EQ (fft.getSteps()[1 + j].offset, j * 64);

    fft.plan (64);
    ASSERT_EQ (fft.getSteps().size(), 1u);
    EXPECT_EQ (fft.getSteps()[0].kind, FftStep::directInner);

    fft.plan (0);
    EXPECT_TRUE (fft.getSteps().empty());
}

TEST (HalfBinRealFft, MatchesDirectSumInBothDirectionsForEveryPlannedSize)
{
    for (const auto size : realSizes)
    {
        SCOPED_TRACE (size);
        HalfBinRealFft fft;
        fft.setSize (size);
        ASSERT_EQ (fft.getSize(), size);
        const auto bins = size / 2;

        const auto frame = noise (size, 3);
        std::vector<ComplexFloat> spectrum (bins);
        fft.forward (frame.data(), spectrum.data());

        std::vector<std::complex<double>> reference (bins), actual (bins);
        for (std::size_t k = 0; k < bins; ++k)
        {
            std::complex<double> sum;
            for (std::size_t t = 0; t < size; ++t)
                sum += (double) frame[t] * std::polar (1.0, -twoPi * ((double) k + 0.5) * (double) t / (double) size);
            reference[k] = sum;
            actual[k] = { spectrum[k].re, spectrum[k].im };
        }
        EXPECT_LT (relativeError (reference, actual), tolerance);

        // Inverse of an arbitrary spectrum against N x[t] = sum of 2 Re(X[k] e^{+i...}).
        const auto specRe = noise (bins, 4), specIm = noise (bins, 5);
        // Any complex values are valid here. For a real frame bin k mirrors bin N - 1 - k, and
        // with N even no bin is its own mirror, so none has to be purely real. That pairing is
        // also why N / 2 bins suffice and the sum below doubles the real part.
        for (std::size_t k = 0; k < bins; ++k)
            spectrum[k] = { specRe[k], specIm[k] };
        std::vector<float> back (size);
        fft.inverse (spectrum.data(), back.data());

        std::vector<std::complex<double>> expectedFrame (size), actualFrame (size);
        for (std::size_t t = 0; t < size; ++t)
        {
            double sum = 0.0;
            for (std::size_t k = 0; k < bins; ++k)
                sum += 2.0 * (std::complex<double> (specRe[k], specIm[k])
                              * std::polar (1.0, twoPi * ((double) k + 0.5) * (double) t / (double) size)).real();
            expectedFrame[t] = sum;
            actualFrame[t] = back[t];
        }
        EXPECT_LT (relativeError (expectedFrame, actualFrame), tolerance);

        // Round trip returns the frame multiplied by N.
        fft.forward (frame.data(), spectrum.data());
        fft.inverse (spectrum.data(), back.data());
        std::vector<std::complex<double>> scaled (size), roundTrip (size);
        for (std::size_t t = 0; t < size; ++t)
        {
            scaled[t] = (double) frame[t] * (double) size;
            roundTrip[t] = back[t];
        }
        EXPECT_LT (relativeError (scaled, roundTrip), tolerance);
    }
}

TEST (HalfBinRealFft, CountsStepsAndRejectsUnplannableSizes)
{
    HalfBinRealFft fft;
    fft.setSize (640);
    // Two more than the complex plan of half the size: 320 points take 8 steps, and 64 points take
    // 1, giving 3 for a frame of 128.
    EXPECT_EQ (fft.getStepCount(), 10u);
    fft.setSize (128);
    EXPECT_EQ (fft.getStepCount(), 3u);
    fft.setSize (0);
    EXPECT_EQ (fft.getStepCount(), 0u);
    // Half of 126 is 63, which is odd. A refused size reads back as 0, so callers can detect it
    // through getSize.
    fft.setSize (126); // not a multiple of 4
    EXPECT_EQ (fft.getSize(), 0u);
}
