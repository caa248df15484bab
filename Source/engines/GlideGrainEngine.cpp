/*
 * Turns the shared grain cloud into two engines, each described by a table of constants. Engine
 * calls pass straight to the cloud, which reads its table at compile time, so a sound can be
 * retuned here without touching the rendering.
 */
#include "GlideGrainEngine.h"

#include <algorithm>
#include <cstdint>

namespace fennick
{
struct ChirpDustSound
{
    static constexpr const char* id = "chirp-dust";
    // Triggers draw once per sample, grain properties only at a spawn; with separate streams, a
    // spawn's draws never shift when later grains start.
    static constexpr std::uint32_t spawnSeed = 50202u;
    static constexpr std::uint32_t triggerSeed = 50203u;
    static constexpr GrainShape shape { 300.0f, 6000.0f, 0.001f, 0.004f, 500.0f };
    static constexpr float idleDuration = 0.002f;
    static constexpr float leastGlideMin = 200.0f, glideMinRange = 300.0f;
    static constexpr float leastGlideMax = 600.0f, glideMaxRange = 2400.0f;
    static constexpr float outputGain = 0.15f;

    // Amount 0.5 gives 50 + 1950 x 0.25 = 537.5 grains per second; at about 3 ms each, some 1.6
    // sound at once, far below the 64 records.
    static float density (float amount) noexcept
    {
        constexpr float leastDensity = 50.0f, densityRange = 1950.0f; // grains per second, by amount squared
        return std::max (0.0f, leastDensity + densityRange * (amount * amount));
    }
};

struct GlissonSound
{
    static constexpr const char* id = "glisson";
    static constexpr std::uint32_t spawnSeed = 6362448u;
    static constexpr std::uint32_t triggerSeed = 6362449u;
    static constexpr GrainShape shape { 200.0f, 8000.0f, 0.005f, 0.025f, 400.0f };
    static constexpr float idleDuration = 0.01f;
    static constexpr float leastGlideMin = 100.0f, glideMinRange = 400.0f;
    // At full amount the limit is 4000 Hz per second, so a 30 ms grain moves by at most about 120
    // Hz.
    static constexpr float leastGlideMax = 500.0f, glideMaxRange = 3500.0f;
    static constexpr float outputGain = 0.12f;

    static float density (float amount) noexcept
    {
        constexpr float leastDensity = 20.0f, densityRange = 280.0f; // grains per second
        return std::max (0.0f, leastDensity + densityRange * amount);
    }
};

template <typename Sound>
GlideGrainEngine<Sound>::GlideGrainEngine() = default;

template <typename Sound>
const char* GlideGrainEngine<Sound>::id() const
{
    return Sound::id;
}

template <typename Sound>
const char* GlideGrainEngine<Sound>::category() const
{
    return "granular";
}

// Restarts both random streams and silences sounding grains, but keeps the stored amount.
template <typename Sound>
void GlideGrainEngine<Sound>::prepare (double newSampleRate)
{
    cloud.prepare (newSampleRate);
}

// Grains already sounding keep their glide; the new density and glide limits act on later spawns.
template <typename Sound>
void GlideGrainEngine<Sound>::setAmount (float newAmount)
{
    cloud.setAmount (newAmount);
}

template <typename Sound>
float GlideGrainEngine<Sound>::next()
{
    return cloud.next();
}

// The input is ignored. Any count works, as the cloud splits it into chunks of up to 32 samples.
template <typename Sound>
void GlideGrainEngine<Sound>::processBlock (const float*, float* output, int count)
{
    cloud.renderBlock (output, count);
}

// These must follow the tables and member definitions above; the header's extern declarations rely
// on them for the code.
template class GlideGrainEngine<ChirpDustSound>;
template class GlideGrainEngine<GlissonSound>;
} // namespace fennick
