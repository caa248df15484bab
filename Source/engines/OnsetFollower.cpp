/*
 * Resets the follower and converts its times in seconds to per-sample factors for the given rate.
 */
#include "OnsetFollower.h"

#include <algorithm>

namespace fennick
{
void OnsetFollower::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    fast = 0.0f;
    slow = 0.0f;
    previousFast = 0.0f;
    excitation = 0.0f;
    holdCountdown = 0;
    onset = false;

    const auto r = (float) newSampleRate;
    // These three are the share of the remaining gap closed per sample, whereas decay multiplies
    // the excitation directly.
    attackCoefficient = 1.0f - std::exp (-1.0f / (r * attackSeconds));
    releaseCoefficient = 1.0f - std::exp (-1.0f / (r * releaseSeconds));
    slowCoefficient = 1.0f - std::exp (-1.0f / (r * slowSeconds));
    holdSamples = std::max (1, (int) (newSampleRate * holdSeconds));
    decay = std::exp (-1.0f / (r * decaySeconds));
}
} // namespace fennick
