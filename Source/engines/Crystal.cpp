#include "Crystal.h"
#include "PhaseWrap.h"
#include "ResonatorFilters.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr float exciterCutoffHz = 800.0f;
constexpr float lowestBaseHz = 80.0f, baseRangeHz = 100.0f;
constexpr float lowestModeHz = 150.0f;
constexpr float gainReferenceHz = 200.0f;
constexpr float slowestShimmerHz = 0.03f, shimmerRangeHz = 0.14f;
constexpr float startPhaseScale = 6.283185f; // start phases in 0 .. 2 pi
constexpr float leastQ = 120.0f, qRange = 280.0f;
constexpr std::int32_t shimmerInterval = 64; // samples between shimmer updates
constexpr float shimmerDepth = 0.015f;
constexpr float noiseLevel = 0.4f;
const float modeCountRoot = std::sqrt ((float) Crystal::numModes);
} // namespace

void Crystal::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    state = seed;
    prepareExciter (exciter, sampleRate, exciterCutoffHz);

    for (int i = 0; i < numModes; ++i)
    {
        const auto base = (random::uniform (state) * baseRangeHz + lowestBaseHz) * modeRatios[(std::size_t) i];
        baseFrequency[(std::size_t) i] = clampModeFrequency (base, lowestModeHz, r);
        modeGain[(std::size_t) i] = 1.0f / std::sqrt (baseFrequency[(std::size_t) i] / gainReferenceHz + 1.0f);
        shimmerRate[(std::size_t) i] = random::uniform (state) * shimmerRangeHz + slowestShimmerHz;
        shimmerPhase[(std::size_t) i] = random::uniform (state) * startPhaseScale;
        prepareMode (modes[(std::size_t) i], sampleRate, baseFrequency[(std::size_t) i]);
    }

    updateCountdown = 0;
    setAmount (amount);
}

void Crystal::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    const auto q = qRange * amount + leastQ;
    for (auto& mode : modes)
        mode.setResonance (q);
}

float Crystal::next()
{
    if (updateCountdown == 0)
    {
        const auto r = (float) sampleRate;
        const auto phaseStep = (twoPi / r) * (float) shimmerInterval;
        for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
        {
            advanceRadians (shimmerPhase[i], phaseStep * shimmerRate[i]);
            const auto f = (std::sin (shimmerPhase[i]) * shimmerDepth + 1.0f) * baseFrequency[i];
            modes[i].setCutoffFrequency (clampModeFrequency (f, lowestModeHz, r));
        }
    }

    if (++updateCountdown >= shimmerInterval)
        updateCountdown = 0;

    const auto e = exciter.processSample (0, random::bipolar (state) * noiseLevel);

    auto s = 0.0f;
    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
        s += modes[i].processSample (0, e) * modeGain[i];

    return std::clamp (s / modeCountRoot, -1.0f, 1.0f);
}
} // namespace fennick
