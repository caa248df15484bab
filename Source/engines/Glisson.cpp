/*
 * Gives the shared grain cloud its constants and forwards preparation, amount and rendering to it;
 * the input block is ignored.
 */
#include "Glisson.h"

#include <algorithm>

namespace fennick
{
struct Glisson::Sound
{
    static constexpr std::uint32_t spawnSeed = Glisson::spawnSeed;
    static constexpr std::uint32_t triggerSeed = Glisson::triggerSeed;
    static constexpr GrainShape shape { 200.0f, 8000.0f, 0.005f, 0.025f, 400.0f };
    static constexpr float idleDuration = 0.01f;
    // At amount 0.5 the glides run from 300 to 2250 Hz per second.
    static constexpr float leastGlideMin = 100.0f, glideMinRange = 400.0f;
    static constexpr float leastGlideMax = 500.0f, glideMaxRange = 3500.0f;
    static constexpr float outputGain = 0.12f;

    // Amount 0.5 gives 160 grains per second, at 44100 Hz a chance of about 0.0036 per sample.
    static float density (float amount) noexcept
    {
        constexpr float leastDensity = 20.0f, densityRange = 280.0f; // grains per second
        return std::max (0.0f, leastDensity + densityRange * amount);
    }
};

// Defined after Sound because the cloud's member initialisers read its constants and need the
// complete type.
Glisson::Glisson() = default;

void Glisson::prepare (double newSampleRate) { cloud.prepare (newSampleRate); }
void Glisson::setAmount (float newAmount) { cloud.setAmount (newAmount); }
float Glisson::next() { return cloud.next(); }
void Glisson::processBlock (const float*, float* output, int count) { cloud.renderBlock (output, count); }
} // namespace fennick
