#include "LevelNormalizer.h"

namespace fennick
{
void LevelNormalizer::setUp (double newSampleRate, float targetLevel, float timeMs) noexcept
{
    constexpr float secondsPerMs = 0.001f;

    sampleRate = newSampleRate;
    target = targetLevel;
    meanSquare = targetLevel * targetLevel;
    gain = 1.0f;
    const auto timeSeconds = timeMs * secondsPerMs;
    meanSquareCoefficient = 1.0f - std::exp (-1.0f / (timeSeconds * (float) newSampleRate));
    gainCoefficient = meanSquareCoefficient;
}
} // namespace fennick
