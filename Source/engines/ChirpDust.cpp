#include "ChirpDust.h"

#include <algorithm>

namespace fennick
{
namespace
{
constexpr GrainShape shape { 300.0f, 6000.0f, 0.001f, 0.004f, 500.0f };
constexpr float idleDuration = 0.002f;
constexpr float leastDensity = 50.0f, densityRange = 1950.0f; // grains per second, by amount squared
constexpr float leastGlideMin = 200.0f, glideMinRange = 300.0f;
constexpr float leastGlideMax = 600.0f, glideMaxRange = 2400.0f;
constexpr float outputGain = 0.15f;
} // namespace

ChirpDust::ChirpDust()
    : spawnState (spawnSeed),
      triggerState (constructionTriggerSeed),
      triggerRate (placeholderSampleRate),
      density (constructionDensity),
      sampleRate (placeholderSampleRate),
      amount (defaultAmount),
      secondsPerSample (1.0f / (float) placeholderSampleRate),
      grains (makeIdleGrains (idleDuration)),
      glideMin (leastGlideMin),
      glideMax (leastGlideMax)
{
}

void ChirpDust::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    spawnState = spawnSeed;
    secondsPerSample = 1.0f / (float) sampleRate;
    triggerRate = sampleRate;
    triggerState = triggerSeed;
    for (auto& grain : grains)
        grain.active = false;
    applyAmount();
}

void ChirpDust::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    applyAmount();
}

void ChirpDust::applyAmount() noexcept
{
    density = std::max (0.0f, leastDensity + densityRange * amount * amount);
    glideMin = leastGlideMin + glideMinRange * amount;
    glideMax = leastGlideMax + glideMaxRange * amount;
}

float ChirpDust::next()
{
    if (density / (float) triggerRate > random::uniform (triggerState))
        spawnGlideGrain (grains, spawnState, shape, glideMin, glideMax);

    return renderGlideGrains (grains, secondsPerSample) * outputGain;
}
} // namespace fennick
