#pragma once

#include "dsp/TptFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

namespace fennick
{
/** A state-variable filter of one channel that behaves exactly like JUCE's
    juce::dsp::StateVariableTPTFilter<float> on channel 0: the same coefficients
    (computed in double, held in float) and the same float state update, so the
    two give bit-identical output. Unlike JUCE's it keeps its state inline, and
    it can take a new centre and resonance with one coefficient design, or a
    centre whose tangent the caller has already computed. Audio-thread safe:
    nothing here allocates. */
class StateVariableFilter
{
public:
    using Type = juce::dsp::StateVariableTPTFilterType;

    StateVariableFilter() noexcept { update(); }

    /** Takes the rate, clears the state and designs the coefficients. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = spec.sampleRate;
        reset();
        update();
    }

    void setType (Type newType) noexcept { type = newType; }
    Type getType() const noexcept { return type; }

    void setCutoffFrequency (float newCutoffHz) noexcept
    {
        cutoffFrequency = newCutoffHz;
        update();
    }

    void setResonance (float newResonance) noexcept
    {
        resonance = newResonance;
        update();
    }

    /** Same as setCutoffFrequency then setResonance, with one design. */
    void setCutoffAndResonance (float newCutoffHz, float newResonance) noexcept
    {
        cutoffFrequency = newCutoffHz;
        resonance = newResonance;
        update();
    }

    /** The coefficients of one design, made ahead of the sample that takes them. */
    struct Design
    {
        float cutoffFrequency, resonance, g, R2, h;
    };

    /** The design setCutoffAndResonance would make, without taking it. */
    Design designFor (float newCutoffHz, float newResonance) const noexcept
    {
        Design d { newCutoffHz, newResonance, 0.0f, 0.0f, 0.0f };
        d.g = tpt::tangent (newCutoffHz, sampleRate);
        d.R2 = tpt::damping (newResonance);
        d.h = tpt::normaliser (d.g, d.R2);
        return d;
    }

    /** The same as the setter that designFor stands in for. */
    void use (const Design& d) noexcept
    {
        cutoffFrequency = d.cutoffFrequency;
        resonance = d.resonance;
        g = d.g;
        R2 = d.R2;
        h = d.h;
    }

    /** Same as setCutoffFrequency when tangent is (float) tan (pi x cutoff / rate)
        computed in double, as the design computes it. */
    void setCutoffWithTangent (float newCutoffHz, float tangent) noexcept
    {
        cutoffFrequency = newCutoffHz;
        g = tangent;
        h = tpt::normaliser (g, R2);
    }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    float getResonance() const noexcept { return resonance; }
    double getSampleRate() const noexcept { return sampleRate; }

    void reset() noexcept { s1 = s2 = 0.0f; }

    /** One sample; the channel is always 0 and only there for JUCE's signature. */
    float processSample (int, float input) noexcept
    {
        // tpt::step's steps, written out: through it GCC pairs the two state
        // updates into one vector here, which lengthens the recursion.
        const auto high = h * (input - s1 * (g + R2) - s2);
        const auto band = high * g + s1;
        s1 = high * g + band;
        const auto low = band * g + s2;
        s2 = band * g + low;

        switch (type)
        {
            case Type::bandpass: return band;
            case Type::highpass: return high;
            case Type::lowpass:
            default: return low;
        }
    }

private:
    void update() noexcept { use (designFor (cutoffFrequency, resonance)); }

    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
    double sampleRate = 44100.0;
    Type type = Type::lowpass;
    float cutoffFrequency = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
};

/** The state-variable filter run as a band-pass. */
using BandPass = StateVariableFilter;

/** Sweeping band-passes recompute their coefficients only every this many samples. */
constexpr std::int32_t bandPassUpdateInterval = 8;

/** Prepares the filter at the engine rate and makes it a band-pass. */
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
