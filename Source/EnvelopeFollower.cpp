#include "EnvelopeFollower.h"

#include <cmath>

namespace
{
constexpr float millisecondsToSeconds = 0.001f;
// Natural log of 1000: the release coefficient spans a 60 dB fall.
constexpr float sixtyDecibelDecay = 6.908f;
} // namespace

void EnvelopeFollower::updateCoefficients() noexcept
{
    attackCoef = 1.0f - std::exp (-1.0f / (attackMs * millisecondsToSeconds * rate));
    releaseCoef = 1.0f - std::exp (-sixtyDecibelDecay / (releaseMs * millisecondsToSeconds * rate));
}
