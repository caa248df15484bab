#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

namespace fennick
{
/** JUCE's state-variable filter, run on channel 0. */
using StateVariableFilter = juce::dsp::StateVariableTPTFilter<float>;
/** The state-variable filter run as a band-pass. */
using BandPass = StateVariableFilter;

/** Sweeping band-passes recompute their coefficients only every this many samples. */
constexpr std::int32_t bandPassUpdateInterval = 8;

/** Prepares the filter for one channel at the engine rate and makes it a band-pass.
    Allocates (JUCE sizes its per-channel state), so only prepare calls it. */
void prepareBandPass (BandPass& filter, double sampleRate);

/** Keeps a centre frequency inside 40 Hz .. 0.45 x rate. */
inline float clampCentreFrequency (float frequencyHz, float sampleRate) noexcept
{
    constexpr float lowestHz = 40.0f;
    constexpr float highestFraction = 0.45f;
    return frequencyHz < lowestHz ? lowestHz : std::min (frequencyHz, highestFraction * sampleRate);
}

/** Counts down the coefficient interval; true (and the countdown restarted) when
    new coefficients are due. A countdown of 0, as prepare leaves it, is due at once. */
inline bool bandPassUpdateDue (std::int32_t& countdown) noexcept
{
    --countdown;
    if (countdown > 0)
        return false;

    countdown = bandPassUpdateInterval;
    return true;
}
} // namespace fennick
