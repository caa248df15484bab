#include "BandPassBank.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
// A fresh JUCE state-variable filter's settings, so an unset band matches one.
constexpr float initialCutoffHz = 1000.0f;
constexpr float initialResonance = 0.70710678f;
constexpr double initialRate = 44100.0;
constexpr double maxDesignShareOfRate = 0.49;
} // namespace

BandPassBank::BandPassBank()
{
    for (int j = 0; j < maxBands; ++j)
        setBand (j, initialCutoffHz, initialResonance, initialRate);
}

void BandPassBank::setBand (int band, float cutoffHz, float bandResonance, double sampleRate) noexcept
{
    const auto j = (size_t) band;
    cutoff[j] = cutoffHz;
    resonance[j] = bandResonance;

    // A centre at or above half the rate would make the filter unstable (at low
    // host rates the top band can lie there), so such a band sits just below it.
    const auto designHz = std::min ((double) cutoffHz, maxDesignShareOfRate * sampleRate);

    // Mixed precision exactly as JUCE's filter computes it.
    g[j] = tpt::tangent (designHz, sampleRate);
    R2[j] = tpt::damping (bandResonance);
    h[j] = tpt::normaliser (g[j], R2[j]);
    gPlusR2[j] = g[j] + R2[j];
}

void BandPassBank::reset() noexcept
{
    s1.fill (0.0f);
    s2.fill (0.0f);
}

void BandPassBank::resetBand (int band) noexcept
{
    s1[(size_t) band] = 0.0f;
    s2[(size_t) band] = 0.0f;
}
