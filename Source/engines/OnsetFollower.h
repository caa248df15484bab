#pragma once

#include "BranchFreeChoice.h"

#include <cmath>
#include <cstdint>

namespace fennick
{
/** Envelope and onset follower of the input-reactive engines.

    Follows |x| with a fast (2 ms attack, 80 ms release) and a slow (300 ms)
    envelope. An onset is a fast envelope that is rising and above twice the slow
    one; it adds 0.34 to the excitation (at most 1) and blocks further onsets for
    30 ms. The excitation decays with a 500 ms time constant. */
struct OnsetFollower
{
    static constexpr float attackSeconds = 0.002f;
    static constexpr float releaseSeconds = 0.08f;
    static constexpr float slowSeconds = 0.3f;
    static constexpr double holdSeconds = 0.03;
    static constexpr float decaySeconds = 0.5f;
    static constexpr float onsetRatio = 2.0f;
    static constexpr float onsetFloor = 0.0001f;
    static constexpr float onsetKick = 0.34f;

    double sampleRate = 44100.0;
    float fast = 0.0f;
    float slow = 0.0f;
    float previousFast = 0.0f;
    float attackCoefficient = 0.2f;
    float releaseCoefficient = 0.01f;
    float slowCoefficient = 0.003f;
    float excitation = 0.0f;
    float decay = 0.9999f;
    std::int32_t holdCountdown = 0;
    std::int32_t holdSamples = 1323;
    bool onset = false;

    /** Clears the running state and derives the coefficients from the rate. */
    void prepare (double newSampleRate) noexcept;

    /** Follows one input sample; returns the excitation and sets the onset flag
        for exactly the sample in which an onset is detected. */
    float process (float x) noexcept { return process<false> (x); }

    /** The same; with bothSteps the attack and the release step are both made
        and one kept, so the comparison runs beside the arithmetic instead of
        ahead of it: a shorter chain from one sample to the next, for two more
        operations. Which is faster depends on what runs beside it. */
    template <bool bothSteps>
    float process (float x) noexcept
    {
        // The input is the only way into a reactive engine; a non-finite sample
        // would poison every envelope for good, so it counts as silence.
        const auto a = std::isfinite (x) ? std::abs (x) : 0.0f;
        if constexpr (bothSteps)
        {
            const auto step = a - fast;
            fast = chooseIfGreater (a, fast, fast + step * attackCoefficient, fast + step * releaseCoefficient);
        }
        else
        {
            fast = fast + (a - fast) * chooseIfGreater (a, fast, attackCoefficient, releaseCoefficient);
        }
        slow = slow + (a - slow) * slowCoefficient;

        if (holdCountdown > 0)
            --holdCountdown;

        onset = false;
        if (fast > onsetRatio * slow + onsetFloor && fast > previousFast && holdCountdown == 0)
        {
            onset = true;
            holdCountdown = holdSamples;
            excitation = std::fmin (1.0f, excitation + onsetKick);
        }

        previousFast = fast;
        excitation = excitation * decay;
        return excitation;
    }
};
} // namespace fennick
