#include "Drift.h"

#include <algorithm>
#include <limits>

namespace fennick
{
void Drift::setUp (double newSampleRate, std::uint32_t seed, float newKeep, double frequencyHz) noexcept
{
    sampleRate = newSampleRate;
    state = seed;
    target = random::toUniform (seed);
    current = target;
    keep = newKeep;
    setFrequency (frequencyHz);
}

void Drift::setFrequency (double frequencyHz) noexcept
{
    // A frequency of zero or below, or one so low that the hold would overflow,
    // holds the target for as long as an int32 counts.
    constexpr auto longestHold = (double) std::numeric_limits<std::int32_t>::max();
    const auto hold = frequencyHz > 0.0 ? std::min (sampleRate / frequencyHz, longestHold) : longestHold;
    holdSamples = std::max (1, (int) hold);
}
} // namespace fennick
