/*
 * Supplies the constants that give a shared grain cloud this engine's sound, and passes the
 * engine's calls straight on to it. The cloud takes Sound as a template argument, so the ranges
 * are fixed at compile time and only the density follows the amount.
 */
#include "ChirpDust.h"

#include <algorithm>

namespace fennick
{
struct ChirpDust::Sound
{
    static constexpr std::uint32_t spawnSeed = ChirpDust::spawnSeed;
    static constexpr std::uint32_t triggerSeed = ChirpDust::triggerSeed;
    static constexpr GrainShape shape { 300.0f, 6000.0f, 0.001f, 0.004f, 500.0f };
    static constexpr float idleDuration = 0.002f;
    static constexpr float leastGlideMin = 200.0f, glideMinRange = 300.0f;
    static constexpr float leastGlideMax = 600.0f, glideMaxRange = 2400.0f;
    static constexpr float outputGain = 0.15f;

    static float density (float amount) noexcept
    {
        // Amount 0 gives 50 grains per second, 0.5 gives 537.5 and 1 gives 2000.
        constexpr float leastDensity = 50.0f, densityRange = 1950.0f; // grains per second, by amount squared
        return std::max (0.0f, leastDensity + densityRange * (amount * amount));
    }
};

ChirpDust::ChirpDust() = default;

void ChirpDust::prepare (double newSampleRate) { cloud.prepare (newSampleRate); }
void ChirpDust::setAmount (float newAmount) { cloud.setAmount (newAmount); }
float ChirpDust::next() { return cloud.next(); }
void ChirpDust::processBlock (const float*, float* output, int count) { cloud.renderBlock (output, count); }
} // namespace fennick
