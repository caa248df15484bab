#include "LevelNormalizer.h"

namespace fennick
{
void LevelNormalizer::setUp (double newSampleRate, float targetLevel, float timeMs) noexcept
{
    constexpr float secondsPerMs = 0.001f;
    setUpSeconds (newSampleRate, targetLevel, timeMs * secondsPerMs);
}

void LevelNormalizer::setUpSeconds (double newSampleRate, float targetLevel, float timeSeconds) noexcept
{
    sampleRate = newSampleRate;
    target = targetLevel;
    meanSquare = targetLevel * targetLevel;
    gain = 1.0f;
    meanSquareCoefficient = 1.0f - std::exp (-1.0f / (timeSeconds * (float) newSampleRate));
    gainCoefficient = meanSquareCoefficient;
}
} // namespace fennick
