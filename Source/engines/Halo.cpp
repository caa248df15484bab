#include "Halo.h"
#include "ResonatorFilters.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr float lowestModeHz = 200.0f;
constexpr float seriesRatio = 1.36f;
constexpr float spreadRange = 0.2f, leastSpread = 0.9f;
constexpr float floorHz = 150.0f;
constexpr float ceilingHz = 12000.0f; // fixed, not a fraction of the rate
constexpr float gainReferenceHz = 200.0f;
constexpr float leastQ = 20.0f, qRange = 250.0f;
constexpr float noiseLevel = 0.5f;
constexpr float outputGain = 0.25f;
} // namespace

void Halo::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    state = seed;

    for (int k = 0; k < numModes; ++k)
    {
        auto f = lowestModeHz * std::pow (seriesRatio, (float) k) * (random::uniform (state) * spreadRange + leastSpread);
        f = f < floorHz ? floorHz : std::min (f, ceilingHz);
        // Only a core rate below about 26.7 kHz would put the ceiling past 0.45 x rate,
        // where the filter stops being a band-pass; keep it playable there too.
        f = std::min (f, modeCeilingFraction * (float) sampleRate);
        prepareMode (modes[(std::size_t) k], sampleRate, f);
        modeGain[(std::size_t) k] = 1.0f / std::sqrt (f / gainReferenceHz);
    }

    setAmount (amount);
}

void Halo::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    const auto q = qRange * (amount * amount) + leastQ;
    for (auto& mode : modes)
        mode.setResonance (q);
}

float Halo::next()
{
    const auto e = random::bipolar (state) * noiseLevel;

    auto s = 0.0f;
    for (std::size_t k = 0; k < (std::size_t) numModes; ++k)
        s += modes[k].processSample (0, e) * modeGain[k];

    return outputGain * s;
}
} // namespace fennick
