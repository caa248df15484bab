#include "HalfBinRealFft.h"

#include "LoopHints.h"
#include "dsp/CpuDispatch.h"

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

    untangleScratch.assign (2 * half, 0.0f);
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

// Both builds do the same float operations in the same order (no FMA).
ONDREL_WITH_AVX2_CLONE __attribute__ ((flatten))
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

ONDREL_WITH_AVX2_CLONE __attribute__ ((flatten))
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

__attribute__ ((always_inline)) inline void HalfBinRealFft::pack (const float* frame) noexcept
{
    float* __restrict re = packedTime.data();
    float* __restrict im = packedTime.data() + half;
    const ComplexFloat* __restrict tw = pairTwiddles.data();

    PITCH_INDEPENDENT_ITERATIONS
    for (std::size_t n = 0; n < half; ++n)
    {
        const float xr = frame[2 * n], xi = frame[2 * n + 1];
        re[n] = xr * tw[n].re - xi * tw[n].im;
        im[n] = xr * tw[n].im + xi * tw[n].re;
    }
}

__attribute__ ((always_inline)) inline void HalfBinRealFft::untangle (ComplexFloat* spectrum) noexcept
{
    const float* __restrict re = packedSpectrum.data();
    const float* __restrict im = packedSpectrum.data() + half;
    // Plain float views of the interleaved values, so the loops vectorise.
    const float* __restrict twiddles = reinterpret_cast<const float*> (halfBinTwiddles.data());
    float* __restrict bins = reinterpret_cast<float*> (spectrum);

    // Bin k and its partner m = M - 1 - k come out of the same pair of Z values.
    auto pair = [&] (std::size_t k) noexcept
    {
        const std::size_t m = half - 1 - k;
        const float tr = twiddles[2 * k], ti = twiddles[2 * k + 1];
        const float ar = 0.5f * (re[k] + re[m]), ai = 0.5f * (im[k] - im[m]);
        const float dr = 0.5f * (re[k] - re[m]), di = 0.5f * (im[k] + im[m]);
        const float tdr = tr * dr - ti * di, tdi = tr * di + ti * dr;
        bins[2 * k] = ar + tdr;
        bins[2 * k + 1] = ai + tdi;
        // conj (a) - conj (t d)
        bins[2 * m] = ar - tdr;
        bins[2 * m + 1] = tdi - ai;
    };

    // Below M/2 every pair writes its own two bins. The pairs go through split
    // scratch first (the upper bins in ascending order), so that both loops
    // run forward over plain arrays and vectorise.
    const std::size_t quarter = half / 2;
    float* __restrict lowRe = untangleScratch.data();
    float* __restrict lowIm = lowRe + quarter;
    float* __restrict highRe = lowRe + 2 * quarter;
    float* __restrict highIm = lowRe + 3 * quarter;

    PITCH_INDEPENDENT_ITERATIONS
    for (std::size_t k = 0; k < quarter; ++k)
    {
        const std::size_t m = half - 1 - k;
        const float tr = twiddles[2 * k], ti = twiddles[2 * k + 1];
        const float ar = 0.5f * (re[k] + re[m]), ai = 0.5f * (im[k] - im[m]);
        const float dr = 0.5f * (re[k] - re[m]), di = 0.5f * (im[k] + im[m]);
        const float tdr = tr * dr - ti * di, tdi = tr * di + ti * dr;
        lowRe[k] = ar + tdr;
        lowIm[k] = ai + tdi;
        highRe[quarter - 1 - k] = ar - tdr;
        highIm[quarter - 1 - k] = tdi - ai;
    }

    PITCH_INDEPENDENT_ITERATIONS
    for (std::size_t k = 0; k < quarter; ++k)
    {
        bins[2 * k] = lowRe[k];
        bins[2 * k + 1] = lowIm[k];
        bins[2 * (quarter + k)] = highRe[k];
        bins[2 * (quarter + k) + 1] = highIm[k];
    }

    // The last value k = M/2 recomputes the middle pair with the roles swapped,
    // and its values stand.
    pair (quarter);
}

__attribute__ ((always_inline)) inline void HalfBinRealFft::tangle (const ComplexFloat* spectrum) noexcept
{
    float* __restrict re = packedSpectrum.data();
    float* __restrict im = packedSpectrum.data() + half;
    const float* __restrict twiddles = reinterpret_cast<const float*> (halfBinTwiddles.data());
    const float* __restrict bins = reinterpret_cast<const float*> (spectrum);

    // Produces twice the packed spectrum; the factor 2 stays in the unnormalised inverse.
    auto pair = [&] (std::size_t k) noexcept
    {
        const std::size_t m = half - 1 - k;
        const float tr = twiddles[2 * k], ti = twiddles[2 * k + 1];
        const float xr = bins[2 * k], xi = bins[2 * k + 1];
        const float yr = bins[2 * m], yi = -bins[2 * m + 1];
        const float sr = xr + yr, si = xi + yi;
        const float fr = xr - yr, fi = xi - yi;
        // e = conj (t) (x - y)
        const float er = tr * fr + ti * fi, ei = tr * fi - ti * fr;
        re[k] = sr + er;
        im[k] = si + ei;
        re[m] = sr - er;
        im[m] = ei - si;
    };

    // Split the interleaved bins first (upper half in ascending order), so the
    // pair loop reads and writes plain arrays and vectorises.
    const std::size_t quarter = half / 2;
    float* __restrict lowRe = untangleScratch.data();
    float* __restrict lowIm = lowRe + quarter;
    float* __restrict highRe = lowRe + 2 * quarter;
    float* __restrict highIm = lowRe + 3 * quarter;

    PITCH_INDEPENDENT_ITERATIONS
    for (std::size_t k = 0; k < quarter; ++k)
    {
        lowRe[k] = bins[2 * k];
        lowIm[k] = bins[2 * k + 1];
        highRe[k] = bins[2 * (quarter + k)];
        highIm[k] = bins[2 * (quarter + k) + 1];
    }

    PITCH_INDEPENDENT_ITERATIONS
    for (std::size_t k = 0; k < quarter; ++k)
    {
        const std::size_t m = half - 1 - k;
        const float tr = twiddles[2 * k], ti = twiddles[2 * k + 1];
        const float xr = lowRe[k], xi = lowIm[k];
        const float yr = highRe[quarter - 1 - k], yi = -highIm[quarter - 1 - k];
        const float sr = xr + yr, si = xi + yi;
        const float fr = xr - yr, fi = xi - yi;
        const float er = tr * fr + ti * fi, ei = tr * fi - ti * fr;
        re[k] = sr + er;
        im[k] = si + ei;
        re[m] = sr - er;
        im[m] = ei - si;
    }

    pair (quarter);
}

__attribute__ ((always_inline)) inline void HalfBinRealFft::unpack (float* frame) const noexcept
{
    const float* __restrict re = packedTime.data();
    const float* __restrict im = packedTime.data() + half;
    const ComplexFloat* __restrict tw = pairTwiddles.data();

    PITCH_INDEPENDENT_ITERATIONS
    for (std::size_t n = 0; n < half; ++n)
    {
        // Multiply by the conjugate pair twiddle.
        frame[2 * n] = re[n] * tw[n].re + im[n] * tw[n].im;
        frame[2 * n + 1] = im[n] * tw[n].re - re[n] * tw[n].im;
    }
}
