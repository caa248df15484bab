#include "Screech.h"
#include "ResonatorFilters.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr float exciterCutoffHz = 300.0f;
constexpr float lowestFundamentalHz = 35.0f, fundamentalRangeHz = 25.0f;
constexpr float stiffness = 0.01f;
constexpr float lowestPartialHz = 300.0f;
constexpr float gainReferenceHz = 500.0f;
constexpr float leastChaos = 0.37f, chaosRange = 0.26f;
constexpr float leastChaosRate = 3.7f, chaosRateRange = 0.25f; // inside the logistic map's chaotic range
constexpr float leastQ = 40.0f, qRange = 240.0f;
constexpr std::int32_t shortestBurst = 32, burstRange = 32; // samples between logistic steps
constexpr float noiseLevel = 0.5f;
constexpr float drive = 2.0f;
const float partialCountRoot = std::sqrt ((float) Screech::numPartials);
} // namespace

void Screech::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    state = seed;
    prepareExciter (exciter, sampleRate, exciterCutoffHz);

    const auto f0 = random::uniform (state) * fundamentalRangeHz + lowestFundamentalHz;
    for (int n = 1; n <= numPartials; ++n)
    {
        const auto i = (std::size_t) (n - 1);
        const auto nSquared = (float) (n * n);
        const auto f = nSquared * f0 * std::sqrt (1.0f + stiffness * nSquared);
        partialFrequency[i] = clampModeFrequency (f, lowestPartialHz, r);
        modeGain[i] = 1.0f / std::sqrt (partialFrequency[i] / gainReferenceHz + 1.0f);
        prepareMode (modes[i], sampleRate, partialFrequency[i]);
    }

    chaos = random::uniform (state) * chaosRange + leastChaos;
    chaosCountdown = 0;
    burstLevel = startBurstLevel;
    setAmount (amount);
}

void Screech::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    chaosRate = amount * chaosRateRange + leastChaosRate;
    const auto q = qRange * amount + leastQ;
    for (auto& mode : modes)
        mode.setResonance (q);
}

float Screech::next()
{
    if (--chaosCountdown <= 0)
    {
        chaos = chaosRate * chaos * (1.0f - chaos);
        burstLevel = chaos;
        chaosCountdown = shortestBurst + (std::int32_t) (random::uniform (state) * (float) burstRange);
    }

    const auto e = exciter.processSample (0, random::bipolar (state) * burstLevel * noiseLevel);

    auto s = 0.0f;
    for (std::size_t i = 0; i < (std::size_t) numPartials; ++i)
        s += modes[i].processSample (0, e) * modeGain[i];

    return std::tanh (s * drive / partialCountRoot);
}
} // namespace fennick
