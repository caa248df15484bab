#pragma once

#include "Constants.h"
#include "EngineDefaults.h"
#include "PhaseWrap.h"
#include "Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace fennick
{
/** The common design of the granular engines: short sine grains that glide in
    pitch at a constant rate, each under one sine-squared window. */

/** One grain. The frequency holds at 0 Hz where the glide would take it below. */
struct GlideGrain
{
    bool active = false;
    float phase = 0.0f;       // radians
    float frequency = 1000.0f; // Hz at the grain's start
    float glide = 0.0f;       // Hz per second, signed
    float age = 0.0f;         // seconds
    float duration = 0.0f;    // seconds
    float inverseDuration = 0.0f;
    float amplitude = 1.0f;
};

/** Most grains that sound at once; bounds the per-sample cost. */
constexpr int maxGlideGrains = 64;

/** What a granular engine holds between construction and prepare. */
constexpr std::uint32_t constructionTriggerSeed = 0x9e3779b9u;
constexpr float constructionDensity = 10.0f;

using GlideGrainBank = std::array<GlideGrain, (std::size_t) maxGlideGrains>;

/** The constants that make one granular engine sound like itself. */
struct GrainShape
{
    float lowestHz, highestHz;           // log-uniform start frequency range
    float shortestSeconds, extraSeconds; // duration = shortest + extra x u
    float amplitudeReferenceHz;          // amplitude = 1 / sqrt(f / reference)
};

/** A bank whose grains are all inactive, each holding the given idle duration. */
GlideGrainBank makeIdleGrains (float idleDuration) noexcept;

/** Starts one grain in the first inactive record, drawing its phase, frequency,
    glide magnitude, glide sign and duration from spawnState in that order. With
    every record active nothing happens and nothing is drawn. */
void spawnGlideGrain (GlideGrainBank& grains, std::uint32_t& spawnState, const GrainShape& shape,
                      float glideMin, float glideMax) noexcept;

/** Sums the active grains' samples, then advances each by one sample and retires
    those that have reached their duration. */
inline float renderGlideGrains (GlideGrainBank& grains, float secondsPerSample) noexcept
{
    auto sum = 0.0f;
    for (auto& grain : grains)
    {
        if (! grain.active)
            continue;

        const auto env = std::sin (pi * grain.age * grain.inverseDuration);
        sum += std::sin (grain.phase) * (env * env) * grain.amplitude;

        const auto frequency = std::fmax (grain.frequency + grain.glide * grain.age, 0.0f);
        advanceRadians (grain.phase, frequency * twoPi * secondsPerSample);

        grain.age += secondsPerSample;
        if (grain.age >= grain.duration)
            grain.active = false;
    }
    return sum;
}

/** The state and steps of one granular engine; its Sound makes it sound like itself.

    Sound provides static constexpr members: spawnSeed and triggerSeed (written by
    prepare), shape (GrainShape), idleDuration (what the grains hold before their
    first spawn), leastGlideMin, glideMinRange, leastGlideMax and glideMaxRange
    (glides in Hz per second: least + range x amount), outputGain; and
    static float density (float amount): mean grains per second at an amount.

    Construction leaves the glides at their amount-0 values and the density at the
    construction density; prepare applies the stored amount. */
template <typename Sound>
struct GlideGrainCloud
{
    std::uint32_t spawnState = Sound::spawnSeed;          // grain properties
    std::uint32_t triggerState = constructionTriggerSeed; // spawn decisions
    double triggerRate = placeholderSampleRate;
    float density = constructionDensity; // mean grains per second
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;
    float secondsPerSample = 1.0f / (float) placeholderSampleRate;
    GlideGrainBank grains = makeIdleGrains (Sound::idleDuration);
    float glideMin = Sound::leastGlideMin, glideMax = Sound::leastGlideMax; // Hz per second

    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        spawnState = Sound::spawnSeed;
        secondsPerSample = 1.0f / (float) sampleRate;
        triggerRate = sampleRate;
        triggerState = Sound::triggerSeed;
        for (auto& grain : grains)
            grain.active = false;
        applyAmount();
    }

    void setAmount (float newAmount) noexcept
    {
        amount = std::clamp (newAmount, 0.0f, 1.0f);
        applyAmount();
    }

    /** Starts a grain with the probability density / rate, then renders the bank. */
    float next() noexcept
    {
        if (density / (float) triggerRate > random::uniform (triggerState))
            spawnGlideGrain (grains, spawnState, Sound::shape, glideMin, glideMax);

        return renderGlideGrains (grains, secondsPerSample) * Sound::outputGain;
    }

private:
    void applyAmount() noexcept
    {
        density = Sound::density (amount);
        glideMin = Sound::leastGlideMin + Sound::glideMinRange * amount;
        glideMax = Sound::leastGlideMax + Sound::glideMaxRange * amount;
    }
};
} // namespace fennick
