#include "Glisson.h"

#include <algorithm>

namespace fennick
{
namespace
{
constexpr GrainShape shape { 200.0f, 8000.0f, 0.005f, 0.025f, 400.0f };
constexpr float idleDuration = 0.01f;
constexpr float leastDensity = 20.0f, densityRange = 280.0f; // grains per second
constexpr float leastGlideMin = 100.0f, glideMinRange = 400.0f;
constexpr float leastGlideMax = 500.0f, glideMaxRange = 3500.0f;
constexpr float outputGain = 0.12f;
} // namespace

Glisson::Glisson()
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

void Glisson::prepare (double newSampleRate)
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

void Glisson::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    applyAmount();
}

void Glisson::applyAmount() noexcept
{
    density = std::max (0.0f, leastDensity + densityRange * amount);
    glideMin = leastGlideMin + glideMinRange * amount;
    glideMax = leastGlideMax + glideMaxRange * amount;
}

float Glisson::next()
{
    if (density / (float) triggerRate > random::uniform (triggerState))
        spawnGlideGrain (grains, spawnState, shape, glideMin, glideMax);

    return renderGlideGrains (grains, secondsPerSample) * outputGain;
}
} // namespace fennick
