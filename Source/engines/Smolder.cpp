#include "Smolder.h"
#include "PhaseWrap.h"
#include "ResonatorFilters.h" // the 0.45 x rate ceiling

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
struct Partial
{
    float frequencyHz;
    float startPhase;
    std::uint32_t driftSeed;
};

constexpr std::array<Partial, Smolder::numPartials> partials { {
    { 388.4783f, 2.9794972f, 0x9BC1ABF9u },
    { 475.7868f, 5.432393f, 0xCACDEDE0u },
    { 614.23816f, 2.4272225f, 0x39D927CBu },
    { 444.4669f, 4.7541175f, 0x6CA27813u },
    { 726.77637f, 2.6359363f, 0xDFE0339Du },
    { 911.06244f, 6.195666f, 0x40149527u },
    { 990.42926f, 0.6521175f, 0x75060C0Cu },
    { 1132.5991f, 0.89155036f, 0x627F62D4u },
    { 1197.3706f, 0.7610365f, 0x13921B10u },
    { 1317.394f, 2.2501135f, 0x9CA03FF9u },
} };

constexpr float gainReferenceHz = 80.0f;
constexpr float dcCutoffHz = 60.0f;
constexpr float slowestDriftHz = 0.05f, driftRange = 0.22f;
constexpr float keepAtZero = 0.9999f, keepRange = 0.0006f, highestKeep = 0.99999f;
constexpr float driftSpread = 0.07f; // each partial drifts this much faster than the one before
constexpr float lowestDriftHz = 0.0001f;
constexpr float quietestLevel = 0.02f, levelRange = 0.98f;
constexpr float outputGain = 0.18f;
} // namespace

void Smolder::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;

    for (std::size_t k = 0; k < (std::size_t) numPartials; ++k)
    {
        const auto f = std::min (partials[k].frequencyHz, modeCeilingFraction * r);
        phaseIncrement[k] = f * twoPi / r;
        partialGain[k] = 1.0f / std::sqrt (f / gainReferenceHz);
        phase[k] = partials[k].startPhase;
        // Keep and hold come from setAmount; a fresh countdown draws on the first sample.
        drifts[k] = {};
        drifts[k].setUp (sampleRate, partials[k].driftSeed, drifts[k].keep, slowestDriftHz);
    }

    state = seed;
    dcBlocker = {};
    dcBlocker.setCutoff (sampleRate, dcCutoffHz);
    setAmount (amount);
}

void Smolder::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    driftRate = amount * driftRange + slowestDriftHz;
    const auto keep = std::min (highestKeep, keepAtZero - amount * keepRange);

    for (std::size_t k = 0; k < (std::size_t) numPartials; ++k)
    {
        drifts[k].keep = keep;
        const auto frequency = driftRate * (1.0f + driftSpread * (float) k);
        drifts[k].setFrequency (std::max (frequency, lowestDriftHz));
    }
}

float Smolder::next()
{
    auto s = 0.0f;
    for (std::size_t k = 0; k < (std::size_t) numPartials; ++k)
    {
        advanceRadians (phase[k], phaseIncrement[k]);
        const auto d = drifts[k].next();
        s += (d * levelRange + quietestLevel) * std::sin (phase[k]) * partialGain[k];
    }

    return dcBlocker.process (s) * outputGain;
}
} // namespace fennick
