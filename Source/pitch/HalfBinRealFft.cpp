/*
 * Computes the half-bin real transform and its inverse through a complex transform of half the
 * size. Forward, pack turns sample pairs into twiddled complex values, the inner steps carry
 * packedTime to packedSpectrum, and untangle separates the bins; the inverse runs tangle, the
 * inner steps and unpack the other way. Both directions share the two packed buffers, so the steps
 * of one transform must run in order and finish before another starts on the same object. setSize
 * has to succeed first, or the steps do nothing.
 */
#include "HalfBinRealFft.h"

#include "MixedRadixFftSteps.h"
#include "dsp/CpuDispatch.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double halfPi = 1.5707963267948966192313216916398;
} // namespace

void HalfBinRealFft::setSize (std::size_t N)
{
    // Emptied first, so that each early return below leaves a transform with no steps and size 0.
    half = 0;
    fft.plan (0);

    // M = N / 2 must be even for the bins to pair up around M/2. N = 6 would give M = 3 and is
    // turned away.
    if (N == 0 || N % 4 != 0)
        return;

    fft.plan (N / 2);
    if (fft.getSteps().empty())
        return;

    half = N / 2;
    packedTime.assign (2 * half, 0.0f);
    packedSpectrum.assign (2 * half, 0.0f);

    // One entry more than half the bins, because the closing pair in untangle and tangle reads
    // index M/2.
    halfBinTwiddleRe.assign (half / 2 + 1, 0.0f);
    halfBinTwiddleIm.assign (half / 2 + 1, 0.0f);
    for (std::size_t k = 0; k < halfBinTwiddleRe.size(); ++k)
    {
        // The extra quarter turn is a factor of -i, which cancels the i that packing puts on the
        // odd samples. For N = 8 and k = 0 the angle is -pi/8 - pi/2, about -1.963.
        const auto angle = (float) ((-twoPi / (double) N) * ((double) k + 0.5) - halfPi);
        halfBinTwiddleRe[k] = std::cos (angle);
        halfBinTwiddleIm[k] = std::sin (angle);
    }

    pairTwiddleRe.assign (half, 0.0f);
    pairTwiddleIm.assign (half, 0.0f);
    for (std::size_t n = 0; n < half; ++n)
    {
        // Multiplying value n by this turn shifts the bins of the half-size transform up by half a
        // bin. For N = 8 the angles are 0, -45, -90 and -135 degrees.
        const auto angle = (float) ((double) n * -twoPi / (double) N);
        pairTwiddleRe[n] = std::cos (angle);
        pairTwiddleIm[n] = std::sin (angle);
    }
}

void HalfBinRealFft::forward (const float* frame, ComplexFloat* spectrum) noexcept
{
    // After a rejected size the step count is 0, so the output is left untouched.
    for (std::size_t step = 0; step < getStepCount(); ++step)
        forwardStep (step, frame, spectrum);
}

void HalfBinRealFft::inverse (const ComplexFloat* spectrum, float* frame) noexcept
{
    for (std::size_t step = 0; step < getStepCount(); ++step)
        inverseStep (step, spectrum, frame);
}

// Both builds do the same float operations in the same order (no FMA).
ONDREL_WITH_AVX2_CLONE __attribute__ ((flatten))
void HalfBinRealFft::forwardStep (std::size_t step, const float* frame, ComplexFloat* spectrum) noexcept
{
    // With three inner steps the valid numbers are 0 to 4: 0 packs, 1 to 3 transform and 4
    // untangles. The frame is read only in step 0 and the spectrum written only in the last.
    const auto innerSteps = fft.getSteps().size();
    if (half == 0 || step > innerSteps + 1)
        return;

    if (step == 0)
        pack (frame);
    else if (step <= innerSteps)
        fft.stepInline<false> (fft.getSteps()[step - 1], packedTime.data(), packedTime.data() + half,
                         packedSpectrum.data(), packedSpectrum.data() + half);
    else
        untangle (spectrum);
}

ONDREL_WITH_AVX2_CLONE __attribute__ ((flatten))
void HalfBinRealFft::inverseStep (std::size_t step, const ComplexFloat* spectrum, float* frame) noexcept
{
    // Same numbering as forwardStep. The spectrum is read only in step 0 and the frame written
    // only in the last step.
    const auto innerSteps = fft.getSteps().size();
    if (half == 0 || step > innerSteps + 1)
        return;

    if (step == 0)
        tangle (spectrum);
    else if (step <= innerSteps)
        fft.stepInline<true> (fft.getSteps()[step - 1], packedSpectrum.data(), packedSpectrum.data() + half,
                         packedTime.data(), packedTime.data() + half);
    else
        unpack (frame);
}

// The passes below run eight values to a vector with the scalar loop as the
// tail; both do the same operations per value.

__attribute__ ((always_inline)) inline void HalfBinRealFft::pack (const float* frame) noexcept
{
    // Even samples act as real parts and odd samples as imaginary parts, and each value is then
    // multiplied by its pair twiddle.
    float* __restrict re = packedTime.data();
    float* __restrict im = packedTime.data() + half;
    const float* __restrict twRe = pairTwiddleRe.data();
    const float* __restrict twIm = pairTwiddleIm.data();

    std::size_t n = 0;
    for (; n + 8 <= half; n += 8)
    {
        FloatOctet xr, xi;
        loadDeinterleaved (frame + 2 * n, xr, xi);
        const FloatOctet wr = loadOctet (twRe + n), wi = loadOctet (twIm + n);
        storeOctet (re + n, xr * wr - xi * wi);
        storeOctet (im + n, xr * wi + xi * wr);
    }

    // Takes what is left after whole groups of eight: for M = 10 values 8 and 9, for M below 8 all
    // of them.
    for (; n < half; ++n)
    {
        const float xr = frame[2 * n], xi = frame[2 * n + 1];
        re[n] = xr * twRe[n] - xi * twIm[n];
        im[n] = xr * twIm[n] + xi * twRe[n];
    }
}

// With Z the packed spectrum, a = (Z[k] + conj Z[m]) / 2 is the spectrum of the even samples and d
// = (Z[k] - conj Z[m]) / 2 is i times that of the odd ones. The twiddle t takes out the i and adds
// the odd samples' one-sample delay, so bin k is a + t d. Bin m follows from the same terms by
// conjugation.
__attribute__ ((always_inline)) inline void HalfBinRealFft::untangle (ComplexFloat* spectrum) noexcept
{
    const float* __restrict re = packedSpectrum.data();
    const float* __restrict im = packedSpectrum.data() + half;
    const float* __restrict twRe = halfBinTwiddleRe.data();
    const float* __restrict twIm = halfBinTwiddleIm.data();
    float* __restrict bins = reinterpret_cast<float*> (spectrum);

    // Bin k and its partner m = M - 1 - k come out of the same pair of Z values.
    auto pair = [&] (std::size_t k) noexcept
    {
        const std::size_t m = half - 1 - k;
        const float tr = twRe[k], ti = twIm[k];
        const float ar = 0.5f * (re[k] + re[m]), ai = 0.5f * (im[k] - im[m]);
        const float dr = 0.5f * (re[k] - re[m]), di = 0.5f * (im[k] + im[m]);
        const float tdr = tr * dr - ti * di, tdi = tr * di + ti * dr;
        bins[2 * k] = ar + tdr;
        bins[2 * k + 1] = ai + tdi;
        // conj (a) - conj (t d)
        bins[2 * m] = ar - tdr;
        bins[2 * m + 1] = tdi - ai;
    };

    // Below M/2 every pair writes its own two bins. Eight pairs at a time: the
    // partners are the eight values below M - k, read and written reversed.
    const std::size_t quarter = half / 2;
    std::size_t k = 0;
    for (; k + 8 <= quarter; k += 8)
    {
        // For M = 20 and k = 0 this is 12: values 0 to 7 pair with 19 down to 12. Since k + 8 is
        // at most M/2, the two ranges don't overlap.
        const std::size_t low = half - 8 - k;
        const FloatOctet rk = loadOctet (re + k), ik = loadOctet (im + k);
        const FloatOctet rm = reverseOctet (loadOctet (re + low)), imm = reverseOctet (loadOctet (im + low));
        const FloatOctet tr = loadOctet (twRe + k), ti = loadOctet (twIm + k);
        const FloatOctet ar = 0.5f * (rk + rm), ai = 0.5f * (ik - imm);
        const FloatOctet dr = 0.5f * (rk - rm), di = 0.5f * (ik + imm);
        const FloatOctet tdr = tr * dr - ti * di, tdi = tr * di + ti * dr;
        storeInterleaved (bins + 2 * k, ar + tdr, ai + tdi);
        storeInterleavedReversed (bins + 2 * low, ar - tdr, tdi - ai);
    }

    // With M = 20 this leaves k = 8 and 9, whose partners are 11 and 10. The closing call for k =
    // 10 then writes bins 10 and 9 again, still from unchanged input.
    for (; k < quarter; ++k)
        pair (k);

    // The last value k = M/2 recomputes the middle pair with the roles swapped,
    // and its values stand.
    pair (quarter);
}

// Reverses untangle without its halving. The sum x + y is 2a and the difference x - y is 2 t d,
// where y is the conjugate of bin m. Because t has magnitude 1, multiplying by its conjugate
// leaves 2d, and Z[k] comes out doubled as 2a + 2d. That 2 and the factor M of the inner inverse
// make up the N in the result.
__attribute__ ((always_inline)) inline void HalfBinRealFft::tangle (const ComplexFloat* spectrum) noexcept
{
    float* __restrict re = packedSpectrum.data();
    float* __restrict im = packedSpectrum.data() + half;
    const float* __restrict twRe = halfBinTwiddleRe.data();
    const float* __restrict twIm = halfBinTwiddleIm.data();
    const float* __restrict bins = reinterpret_cast<const float*> (spectrum);

    // Produces twice the packed spectrum; the factor 2 stays in the unnormalised inverse.
    auto pair = [&] (std::size_t k) noexcept
    {
        const std::size_t m = half - 1 - k;
        const float tr = twRe[k], ti = twIm[k];
        const float xr = bins[2 * k], xi = bins[2 * k + 1];
        const float yr = bins[2 * m], yi = -bins[2 * m + 1];
        const float sr = xr + yr, si = xi + yi;
        const float fr = xr - yr, fi = xi - yi;
        // e = conj (t) (x - y)
        const float er = tr * fr + ti * fi, ei = tr * fi - ti * fr;
        re[k] = sr + er;
        im[k] = si + ei;
        // The partner is conj (s) - conj (e), the same relation untangle uses for bin m.
        re[m] = sr - er;
        im[m] = ei - si;
    };

    const std::size_t quarter = half / 2;
    std::size_t k = 0;
    for (; k + 8 <= quarter; k += 8)
    {
        const std::size_t low = half - 8 - k;
        FloatOctet xr, xi, yr, yi;
        loadDeinterleaved (bins + 2 * k, xr, xi);
        loadDeinterleavedReversed (bins + 2 * low, yr, yi);
        // Conjugates the partner bins, as the scalar pair does when it reads yi.
        yi = -yi;
        const FloatOctet tr = loadOctet (twRe + k), ti = loadOctet (twIm + k);
        const FloatOctet sr = xr + yr, si = xi + yi;
        const FloatOctet fr = xr - yr, fi = xi - yi;
        const FloatOctet er = tr * fr + ti * fi, ei = tr * fi - ti * fr;
        storeOctet (re + k, sr + er);
        storeOctet (im + k, si + ei);
        storeOctet (re + low, reverseOctet (sr - er));
        storeOctet (im + low, reverseOctet (ei - si));
    }

    // Runs before the closing pair, whose values for M/2 - 1 and M/2 must be the ones that remain,
    // as in untangle.
    for (; k < quarter; ++k)
        pair (k);

    pair (quarter);
}

// The pair twiddles have magnitude 1, so multiplying by the conjugate undoes the turn made in
// pack. Real parts go back to the even samples and imaginary parts to the odd ones, still N times
// too large.
__attribute__ ((always_inline)) inline void HalfBinRealFft::unpack (float* frame) const noexcept
{
    const float* __restrict re = packedTime.data();
    const float* __restrict im = packedTime.data() + half;
    const float* __restrict twRe = pairTwiddleRe.data();
    const float* __restrict twIm = pairTwiddleIm.data();

    // Multiply by the conjugate pair twiddle.
    std::size_t n = 0;
    for (; n + 8 <= half; n += 8)
    {
        const FloatOctet r = loadOctet (re + n), i = loadOctet (im + n);
        const FloatOctet wr = loadOctet (twRe + n), wi = loadOctet (twIm + n);
        storeInterleaved (frame + 2 * n, r * wr + i * wi, i * wr - r * wi);
    }

    // Same products as the vector loop for the last M % 8 values, so a sample doesn't depend on
    // which loop handled it.
    for (; n < half; ++n)
    {
        frame[2 * n] = re[n] * twRe[n] + im[n] * twIm[n];
        frame[2 * n + 1] = im[n] * twRe[n] - re[n] * twIm[n];
    }
}
