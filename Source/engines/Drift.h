#pragma once

#include "Random.h"

#include <cstdint>

namespace fennick
{
/** A slow random modulation source in [0, 1): every holdSamples samples it picks
    a new random target and glides toward it by (1 - keep) of the gap per sample. */
struct Drift
{
    std::uint32_t state = 0x9e3779b9u;
    double sampleRate = 44100.0;
    float target = 0.0f;
    float current = 0.0f;
    float keep = 0.99f;
    std::int32_t countdown = 0;
    std::int32_t holdSamples = 441;

    /** Set-up by the owning engine's prepare: the output starts at the uniform
        value of the seed itself (no draw), a new target every 1 / frequencyHz
        seconds. The countdown is left as it is, so a new record draws its first
        target on its first sample. */
    void setUp (double newSampleRate, std::uint32_t seed, float newKeep, double frequencyHz) noexcept;

    /** holdSamples = max(1, int(sampleRate / frequencyHz)), truncated. */
    void setFrequency (double frequencyHz) noexcept;

    float next() noexcept
    {
        --countdown;
        if (countdown <= 0)
        {
            target = random::uniform (state);
            countdown = holdSamples;
        }
        current = current + (1.0f - keep) * (target - current);
        return current;
    }
};
} // namespace fennick
