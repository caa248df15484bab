#pragma once

#include <juce_core/juce_core.h>

/** Advances a juce::Random by count draws at once, leaving it exactly where
    count calls of nextInt (or nextFloat) would: the generator is a 48-bit linear
    congruential one, and count steps of it are one step with a combined
    multiplier and increment, found by squaring in log2 (count) rounds. */
inline void skipRandomDraws (juce::Random& random, int count) noexcept
{
    // The generator's own constants (juce_Random.cpp).
    constexpr juce::uint64 multiplier = 0x5deece66dULL, increment = 11, mask = 0xffffffffffffULL;

    if (count <= 0)
        return;

    juce::uint64 stepMultiplier = multiplier, stepIncrement = increment;
    juce::uint64 totalMultiplier = 1, totalIncrement = 0;

    for (auto remaining = (juce::uint64) count; remaining != 0; remaining >>= 1)
    {
        if ((remaining & 1) != 0)
        {
            totalMultiplier = (totalMultiplier * stepMultiplier) & mask;
            totalIncrement = (totalIncrement * stepMultiplier + stepIncrement) & mask;
        }
        stepIncrement = ((stepMultiplier + 1) * stepIncrement) & mask;
        stepMultiplier = (stepMultiplier * stepMultiplier) & mask;
    }

    const auto seed = (juce::uint64) random.getSeed();
    random.setSeed ((juce::int64) ((seed * totalMultiplier + totalIncrement) & mask));
}
