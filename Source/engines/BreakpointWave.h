#pragma once

#include "Random.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace fennick
{
/** A stochastic breakpoint waveform: a closed loop of 12 linear segments whose
    corner amplitudes and segment lengths random-walk by Cauchy-like steps once
    per pass. Durations only grow between the normalisations at the start of
    every cycle, which keeps the period near periodSamples. */
struct BreakpointWave
{
    static constexpr int numBreakpoints = 12;

    std::uint32_t state = 0x9e3779b9u;
    double sampleRate = 44100.0;
    /** Scale of the random walk, 0.1..1 in use. */
    float stepSize = 0.8f;
    float periodSamples = 0.0f;
    std::array<float, numBreakpoints> amplitudes {};
    std::array<float, numBreakpoints> durations {};
    std::int32_t index = 0;
    float counter = 0.0f;
    float segmentLength = 0.0f;
    float startAmplitude = 0.0f;
    float endAmplitude = 0.0f;

    /** Seeds the walk (a seed of 0 acts as 1), draws the 12 breakpoints and starts
        at the first segment. Frequencies below 0.1 Hz act as 0.1 Hz. */
    void prepare (double newSampleRate, std::uint32_t seed, float frequencyHz) noexcept;

    /** One sample of the wave, in [-1, 1]. */
    float next() noexcept
    {
        const auto s = startAmplitude;
        const auto e = endAmplitude;
        const auto c = counter;
        const auto length = segmentLength;

        counter = c + 1.0f;
        if (counter >= length)
            advanceSegment();

        return s + (e - s) * (c / std::max (length, 1.0f));
    }

    /** count samples into out, exactly as count calls of next make them. */
    void run (float* out, int count) noexcept;

    /** Walks the corner just passed, then starts the next segment. */
    void advanceSegment() noexcept;

    /** A Cauchy-like step (the ratio of two normal values, clamped to +-2) scaled
        by stepSize x 0.3. Always makes four draws, even when the step is 0. */
    float randomStep() noexcept;

    /** Scales the durations to sum 1. */
    void normalizeDurations() noexcept;
};
} // namespace fennick
