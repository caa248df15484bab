#pragma once

#include "Constants.h"
#include "EngineDefaults.h"
#include "PhaseWrap.h"
#include "Random.h"
#include "dsp/VectorSin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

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

/** Starts the given record as a new grain, drawing its phase, frequency, glide
    magnitude, glide sign and duration from spawnState in that order. */
void startGlideGrain (GlideGrain& grain, std::uint32_t& spawnState, const GrainShape& shape,
                      float glideMin, float glideMax) noexcept;

/** Starts one grain in the first inactive record, drawing its phase, frequency,
    glide magnitude, glide sign and duration from spawnState in that order. With
    every record active nothing happens and nothing is drawn. */
void spawnGlideGrain (GlideGrainBank& grains, std::uint32_t& spawnState, const GrainShape& shape,
                      float glideMin, float glideMax) noexcept;

/** One grain's sample: its sine under the sine-squared window, before the step. */
inline float glideGrainSample (float phaseSine, float windowSine, float amplitude) noexcept
{
    return phaseSine * (windowSine * windowSine) * amplitude;
}

/** Advances a grain by one sample; returns whether it has reached its duration.
    Takes the grain's constants as values, so loops keep them in registers. */
inline bool stepGlideGrain (float& phase, float& age, float frequency, float glide, float duration,
                            float secondsPerSample) noexcept
{
    // fmax against 0 for the finite, never negative-zero sums a grain makes, without a libm call.
    const auto sweep = frequency + glide * age;
    advanceRadians (phase, (sweep > 0.0f ? sweep : 0.0f) * twoPi * secondsPerSample);
    age += secondsPerSample;
    return age >= duration;
}

inline bool stepGlideGrain (GlideGrain& grain, float secondsPerSample) noexcept
{
    return stepGlideGrain (grain.phase, grain.age, grain.frequency, grain.glide, grain.duration, secondsPerSample);
}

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
        sum += glideGrainSample (std::sin (grain.phase), env, grain.amplitude);

        if (stepGlideGrain (grain, secondsPerSample))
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
        activeMask = 0;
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
            spawnInFirstFree();

        auto sum = 0.0f;
        for (auto bits = activeMask; bits != 0; bits &= bits - 1)
        {
            const auto k = lowestSlot (bits);
            auto& grain = grains[(std::size_t) k];
            const auto env = std::sin (pi * grain.age * grain.inverseDuration);
            sum += glideGrainSample (std::sin (grain.phase), env, grain.amplitude);

            if (stepGlideGrain (grain, secondsPerSample))
                retire (k);
        }
        return sum * Sound::outputGain;
    }

    /** count samples, as count calls of next give them. */
    void renderBlock (float* output, int count) noexcept
    {
        for (int done = 0; done < count;)
        {
            const auto n = std::min (count - done, blockSamples);
            renderChunk (output + done, n);
            done += n;
        }
    }

    /** Bit k is set while grains[k] sounds, so the loops visit only sounding
        grains, in the bank's order. */
    std::uint64_t activeMask = 0;

private:
    /** A chunk gathers every grain's window and phase arguments, takes their sines
        in one call, then sums the grains per sample in the bank's order. */
    static constexpr int blockSamples = 32;
    static constexpr int mostArguments = maxGlideGrains * blockSamples;

    /** One grain's stretch of samples within a chunk; its arguments start at first. */
    struct Run
    {
        int slot, start, end, first;
        float amplitude;
    };

    std::array<float, (std::size_t) mostArguments> windowArguments {}, phaseArguments {};
    std::array<float, (std::size_t) mostArguments> windowSines {}, phaseSines {};
    std::array<Run, (std::size_t) (maxGlideGrains + blockSamples)> runs {};

    static int lowestSlot (std::uint64_t bits) noexcept { return __builtin_ctzll (bits); }
    static std::uint64_t slotBit (int k) noexcept { return std::uint64_t { 1 } << k; }

    void retire (int k) noexcept
    {
        grains[(std::size_t) k].active = false;
        activeMask &= ~slotBit (k);
    }

    void spawnInFirstFree() noexcept
    {
        if (activeMask == ~std::uint64_t { 0 })
            return;

        const auto k = lowestSlot (~activeMask);
        startGlideGrain (grains[(std::size_t) k], spawnState, Sound::shape, glideMin, glideMax);
        activeMask |= slotBit (k);
    }

    /** Gathers grain k's arguments from sample start until it ends or the chunk
        does; returns the sample after its last, or n + 1 when it sounds on. */
    int gatherRun (int k, int start, int n, int& numRuns, int& used) noexcept
    {
        auto& grain = grains[(std::size_t) k];
        auto phase = grain.phase;
        auto age = grain.age;
        const auto windowScale = grain.inverseDuration;
        const auto frequency = grain.frequency, glide = grain.glide, duration = grain.duration;
        const auto step = secondsPerSample;
        auto* window = windowArguments.data() + used;
        auto* phases = phaseArguments.data() + used;

        auto t = start;
        auto ended = false;
        while (t < n && ! ended)
        {
            *window++ = pi * age * windowScale;
            *phases++ = phase;
            ended = stepGlideGrain (phase, age, frequency, glide, duration, step);
            ++t;
        }

        grain.phase = phase;
        grain.age = age;
        runs[(std::size_t) numRuns++] = { k, start, t, used, grain.amplitude };
        used += t - start;

        if (! ended)
            return n + 1;

        grain.active = false;
        return t;
    }

    void renderChunk (float* output, int n) noexcept
    {
        // freeing[t]: the grains that end just before sample t.
        std::array<std::uint64_t, (std::size_t) blockSamples + 1> freeing;
        for (int t = 0; t <= n; ++t)
            freeing[(std::size_t) t] = 0;
        int numRuns = 0, used = 0;

        auto live = activeMask;
        for (auto bits = live; bits != 0; bits &= bits - 1)
        {
            const auto k = lowestSlot (bits);
            const auto end = gatherRun (k, 0, n, numRuns, used);
            if (end <= n)
                freeing[(std::size_t) end] |= slotBit (k);
        }

        // A draw u = m x 2^-24 (m the state's top 24 bits) starts a grain when
        // threshold > u, that is when the whole number m < threshold x 2^24, both exact.
        const auto threshold = density / (float) triggerRate;
        const auto scaled = (double) (threshold * (1.0f / random::uniformScale));
        const auto below = scaled > 0.0 ? (std::uint32_t) std::min (std::ceil (scaled), 16777217.0) : 0u;
        for (int t = 0; t < n; ++t)
        {
            live &= ~freeing[(std::size_t) t];
            if ((random::step (triggerState) >> random::uniformShift) < below && live != ~std::uint64_t { 0 })
            {
                const auto k = lowestSlot (~live);
                startGlideGrain (grains[(std::size_t) k], spawnState, Sound::shape, glideMin, glideMax);
                live |= slotBit (k);
                const auto end = gatherRun (k, t, n, numRuns, used);
                if (end <= n)
                    freeing[(std::size_t) end] |= slotBit (k);
            }
        }
        activeMask = live & ~freeing[(std::size_t) n];

        VectorSin::process (windowArguments.data(), windowSines.data(), used);
        VectorSin::process (phaseArguments.data(), phaseSines.data(), used);

        // The per-sample sum runs over the bank in order; runs of one slot never overlap.
        for (int i = 1; i < numRuns; ++i)
            for (int j = i; j > 0 && runs[(std::size_t) j - 1].slot > runs[(std::size_t) j].slot; --j)
                std::swap (runs[(std::size_t) j - 1], runs[(std::size_t) j]);

        std::array<float, (std::size_t) blockSamples> sum;
        for (int t = 0; t < n; ++t)
            sum[(std::size_t) t] = 0.0f;
        for (int r = 0; r < numRuns; ++r)
        {
            const auto& run = runs[(std::size_t) r];
            const auto* window = windowSines.data() + run.first;
            const auto* phases = phaseSines.data() + run.first;
            auto* into = sum.data() + run.start;
            for (int i = 0; i < run.end - run.start; ++i)
                into[i] += glideGrainSample (phases[i], window[i], run.amplitude);
        }

        for (int t = 0; t < n; ++t)
            output[t] = sum[(std::size_t) t] * Sound::outputGain;
    }

    void applyAmount() noexcept
    {
        density = Sound::density (amount);
        glideMin = Sound::leastGlideMin + Sound::glideMinRange * amount;
        glideMax = Sound::leastGlideMax + Sound::glideMaxRange * amount;
    }
};
} // namespace fennick
