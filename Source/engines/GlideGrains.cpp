/*
 * Sets up records in a grain bank: a start overwrites everything the per-sample step and window
 * read, so a retired grain's record can be reused without clearing it.
 */
#include "GlideGrains.h"

namespace fennick
{
GlideGrainBank makeIdleGrains (float idleDuration) noexcept
{
    GlideGrainBank grains {};
    for (auto& grain : grains)
    {
        grain = GlideGrain {};
        grain.duration = idleDuration;
        grain.inverseDuration = 1.0f / idleDuration;
    }
    return grains;
}

void startGlideGrain (GlideGrain& grain, std::uint32_t& spawnState, const GrainShape& shape,
                      float glideMin, float glideMax) noexcept
{
    grain.active = true;
    grain.age = 0.0f;
    grain.phase = twoPi * random::uniform (spawnState);

    // Drawing evenly in the logarithm gives each octave the same chance: for 200 to 8000 Hz, a
    // draw of 0.5 lands at about 1265 Hz, not 4100. Both limits must be above 0.
    const auto logLow = std::log (shape.lowestHz);
    const auto logHigh = std::log (shape.highestHz);
    grain.frequency = std::exp (logLow + random::uniform (spawnState) * (logHigh - logLow));

    const auto magnitude = glideMin + random::uniform (spawnState) * (glideMax - glideMin);
    grain.glide = (random::step (spawnState) & 1u) != 0 ? magnitude : -magnitude;

    grain.duration = shape.shortestSeconds + shape.extraSeconds * random::uniform (spawnState);
    grain.inverseDuration = 1.0f / grain.duration;
    // Higher grains are quieter: with a reference of 400 Hz, a start at 1600 Hz gives 0.5.
    grain.amplitude = 1.0f / std::sqrt (grain.frequency / shape.amplitudeReferenceHz);
}

void spawnGlideGrain (GlideGrainBank& grains, std::uint32_t& spawnState, const GrainShape& shape,
                      float glideMin, float glideMax) noexcept
{
    for (auto& grain : grains)
    {
        if (grain.active)
            continue;

        startGlideGrain (grain, spawnState, shape, glideMin, glideMax);
        return;
    }
}
} // namespace fennick
