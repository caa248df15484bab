#include "Gong.h"
#include "ResonatorFilters.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr float exciterCutoffHz = 180.0f;
constexpr float lowestBaseHz = 45.0f, baseRangeHz = 35.0f;
constexpr float lowestModeHz = 80.0f;
constexpr float gainReferenceHz = 80.0f;
constexpr float normalizerTarget = 0.32f;
constexpr float normalizerSeconds = 0.06f;
constexpr float leastQ = 40.0f, qRange = 140.0f;
constexpr float noiseLevel = 0.35f;
constexpr int fullWeightModes = 3; // the lowest three modes always sound at full weight
constexpr float leastUpperWeight = 0.25f, upperWeightRange = 0.75f;
const float memberCountRoot = std::sqrt (2.0f * (float) Gong::numModes);
} // namespace

void Gong::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    state = seed;
    prepareExciter (exciter, sampleRate, exciterCutoffHz);

    const auto base = random::uniform (state) * baseRangeHz + lowestBaseHz;
    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
    {
        const auto c = clampModeFrequency (base * modeRatios[i], lowestModeHz, r);
        modeGain[i] = 1.0f / std::sqrt (c / gainReferenceHz + 1.0f);
        const auto d = c * pairDetune[i];
        prepareMode (upperModes[i], sampleRate, clampModeFrequency (c + d, lowestModeHz, r));
        prepareMode (lowerModes[i], sampleRate, clampModeFrequency (c - d, lowestModeHz, r));
    }

    normalizer.setUpSeconds (sampleRate, normalizerTarget, normalizerSeconds);
    setAmount (amount);
}

void Gong::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    const auto q = qRange * amount + leastQ;
    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
    {
        upperModes[i].setResonance (q);
        lowerModes[i].setResonance (q);
    }
}

float Gong::next()
{
    const auto e = exciter.processSample (0, random::bipolar (state) * noiseLevel);
    const auto upperWeight = amount * upperWeightRange + leastUpperWeight;

    auto s = 0.0f;
    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
    {
        const auto weight = i < (std::size_t) fullWeightModes ? 1.0f : upperWeight;
        const auto lower = lowerModes[i].processSample (0, e);
        const auto upper = upperModes[i].processSample (0, e);
        s += (lower + upper) * modeGain[i] * weight;
    }

    return normalizer.process (s / memberCountRoot);
}
} // namespace fennick
