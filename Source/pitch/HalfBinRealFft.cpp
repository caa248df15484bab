#include "HalfBinRealFft.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double halfPi = 1.5707963267948966192313216916398;
} // namespace

void HalfBinRealFft::setSize (std::size_t N)
{
    half = 0;
    fft.plan (0);

    if (N == 0 || N % 4 != 0)
        return;

    fft.plan (N / 2);
    if (fft.getSteps().empty())
        return;

    half = N / 2;
    packedTime.assign (2 * half, 0.0f);
    packedSpectrum.assign (2 * half, 0.0f);

    halfBinTwiddles.assign (half / 2 + 1, {});
    for (std::size_t k = 0; k < halfBinTwiddles.size(); ++k)
    {
        const auto angle = (float) ((-twoPi / (double) N) * ((double) k + 0.5) - halfPi);
        halfBinTwiddles[k] = { std::cos (angle), std::sin (angle) };
    }

    pairTwiddles.assign (half, {});
    for (std::size_t n = 0; n < half; ++n)
    {
        const auto angle = (float) ((double) n * -twoPi / (double) N);
        pairTwiddles[n] = { std::cos (angle), std::sin (angle) };
    }
}

void HalfBinRealFft::forward (const float* frame, ComplexFloat* spectrum) noexcept
{
    for (std::size_t step = 0; step < getStepCount(); ++step)
        forwardStep (step, frame, spectrum);
}

void HalfBinRealFft::inverse (const ComplexFloat* spectrum, float* frame) noexcept
{
    for (std::size_t step = 0; step < getStepCount(); ++step)
        inverseStep (step, spectrum, frame);
}

void HalfBinRealFft::forwardStep (std::size_t step, const float* frame, ComplexFloat* spectrum) noexcept
{
    const auto innerSteps = fft.getSteps().size();
    if (half == 0 || step > innerSteps + 1)
        return;

    if (step == 0)
        pack (frame);
    else if (step <= innerSteps)
        fft.forwardStep (fft.getSteps()[step - 1], packedTime.data(), packedTime.data() + half,
                         packedSpectrum.data(), packedSpectrum.data() + half);
    else
        untangle (spectrum);
}

void HalfBinRealFft::inverseStep (std::size_t step, const ComplexFloat* spectrum, float* frame) noexcept
{
    const auto innerSteps = fft.getSteps().size();
    if (half == 0 || step > innerSteps + 1)
        return;

    if (step == 0)
        tangle (spectrum);
    else if (step <= innerSteps)
        fft.inverseStep (fft.getSteps()[step - 1], packedSpectrum.data(), packedSpectrum.data() + half,
                         packedTime.data(), packedTime.data() + half);
    else
        unpack (frame);
}

void HalfBinRealFft::pack (const float* frame) noexcept
{
    float* __restrict re = packedTime.data();
    float* __restrict im = packedTime.data() + half;
    const ComplexFloat* __restrict tw = pairTwiddles.data();

    for (std::size_t n = 0; n < half; ++n)
    {
        const float xr = frame[2 * n], xi = frame[2 * n + 1];
        re[n] = xr * tw[n].re - xi * tw[n].im;
        im[n] = xr * tw[n].im + xi * tw[n].re;
    }
}

void HalfBinRealFft::untangle (ComplexFloat* spectrum) const noexcept
{
    const float* re = packedSpectrum.data();
    const float* im = packedSpectrum.data() + half;

    // Bin k and its partner m = M - 1 - k come out of the same pair of Z values.
    for (std::size_t k = 0; k <= half / 2; ++k)
    {
        const std::size_t m = half - 1 - k;
        const ComplexFloat t = halfBinTwiddles[k];
        const ComplexFloat a { 0.5f * (re[k] + re[m]), 0.5f * (im[k] - im[m]) };
        const ComplexFloat d { 0.5f * (re[k] - re[m]), 0.5f * (im[k] + im[m]) };
        const ComplexFloat td = t * d;
        spectrum[k] = a + td;
        spectrum[m] = conj (a) - conj (td);
    }
}

void HalfBinRealFft::tangle (const ComplexFloat* spectrum) noexcept
{
    float* re = packedSpectrum.data();
    float* im = packedSpectrum.data() + half;

    // Produces twice the packed spectrum; the factor 2 stays in the unnormalised inverse.
    for (std::size_t k = 0; k <= half / 2; ++k)
    {
        const std::size_t m = half - 1 - k;
        const ComplexFloat t = halfBinTwiddles[k];
        const ComplexFloat x = spectrum[k];
        const ComplexFloat y = conj (spectrum[m]);
        const ComplexFloat s = x + y;
        const ComplexFloat e = conj (t) * (x - y);
        const ComplexFloat lower = s + e;
        const ComplexFloat upper = conj (s - e);
        re[k] = lower.re;
        im[k] = lower.im;
        re[m] = upper.re;
        im[m] = upper.im;
    }
}

void HalfBinRealFft::unpack (float* frame) const noexcept
{
    const float* __restrict re = packedTime.data();
    const float* __restrict im = packedTime.data() + half;
    const ComplexFloat* __restrict tw = pairTwiddles.data();

    for (std::size_t n = 0; n < half; ++n)
    {
        // Multiply by the conjugate pair twiddle.
        frame[2 * n] = re[n] * tw[n].re + im[n] * tw[n].im;
        frame[2 * n + 1] = im[n] * tw[n].re - re[n] * tw[n].im;
    }
}
