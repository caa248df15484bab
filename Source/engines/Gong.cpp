#include "Gong.h"
#include "LevelRun.h"
#include "ResonatorFilters.h"

#include "../dsp/CpuDispatch.h"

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
    modes.prepare (sampleRate);

    const auto base = random::uniform (state) * baseRangeHz + lowestBaseHz;
    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
    {
        const auto c = clampModeFrequency (base * modeRatios[i], lowestModeHz, r);
        modeGain[i] = 1.0f / std::sqrt (c / gainReferenceHz + 1.0f);
        const auto d = c * pairDetune[i];
        modes.setCentre (upperLane + (int) i, clampModeFrequency (c + d, lowestModeHz, r));
        modes.setCentre ((int) i, clampModeFrequency (c - d, lowestModeHz, r));
    }

    normalizer.setUpSeconds (sampleRate, normalizerTarget, normalizerSeconds);
    setAmount (amount);
}

void Gong::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    const auto q = qRange * amount + leastQ;
    const auto upperWeight = amount * upperWeightRange + leastUpperWeight;
    for (int i = 0; i < numModes; ++i)
    {
        modes.setResonance (upperLane + i, q);
        modes.setResonance (i, q);
        modeWeight[i] = i < fullWeightModes ? 1.0f : upperWeight;
    }
}

namespace
{
using Bank = ModeBank<Gong::numModes + modeLaneCount>;

/** The pairs' weighted sum of one sample, added in mode order. */
[[gnu::always_inline]] inline float pairSum (ModeLanes lower, ModeLanes upper, ModeLanes gain, ModeLanes weight) noexcept
{
    alignas (32) float weighted[(std::size_t) modeLaneCount];
    Bank::store (weighted, (lower + upper) * gain * weight);

    auto s = 0.0f;
    for (int i = 0; i < Gong::numModes; ++i)
        s += weighted[i];

    return s / memberCountRoot;
}
} // namespace

float Gong::next()
{
    const auto e = exciter.processSample (0, random::bipolar (state) * noiseLevel);
    const auto lower = modes.step (0, e);
    const auto upper = modes.step (1, e);
    return normalizer.process (pairSum (lower, upper, Bank::load (modeGain), Bank::load (modeWeight)));
}

// With AVX2 each set of pair members fits one register instead of two, with the
// same float operations.
ONDREL_WITH_AVX2_CLONE
void Gong::makeRun (float* output, int count) noexcept
{
    static_assert (Bank::vectors == 2 && upperLane == modeLaneCount);
    const auto gl = Bank::load (modes.g), hl = Bank::load (modes.h), rl = Bank::load (modes.gPlusR2);
    const auto gu = Bank::load (modes.g + upperLane), hu = Bank::load (modes.h + upperLane),
               ru = Bank::load (modes.gPlusR2 + upperLane);
    auto al = Bank::load (modes.s1), bl = Bank::load (modes.s2);
    auto au = Bank::load (modes.s1 + upperLane), bu = Bank::load (modes.s2 + upperLane);
    const auto gain = Bank::load (modeGain), weight = Bank::load (modeWeight);
    auto x = state;
    auto hp = exciter;

    int i = 0;

    // Eight samples at a time: their sums over the pairs run side by side.
    for (; i + modeLaneCount <= count; i += modeLaneCount)
    {
        ModeLanes weighted[modeLaneCount];
        for (int t = 0; t < modeLaneCount; ++t)
        {
            const auto e = hp.processSample (0, random::bipolar (x) * noiseLevel);
            const auto lower = Bank::stepLanes (gl, hl, rl, al, bl, e);
            const auto upper = Bank::stepLanes (gu, hu, ru, au, bu, e);
            weighted[t] = (lower + upper) * gain * weight;
        }

        const auto s = addLanesInOrder<numModes> (ModeLanes {}, weighted);
        Bank::store (output + i, s / memberCountRoot);
    }

    for (; i < count; ++i)
    {
        const auto e = hp.processSample (0, random::bipolar (x) * noiseLevel);
        const auto lower = Bank::stepLanes (gl, hl, rl, al, bl, e);
        const auto upper = Bank::stepLanes (gu, hu, ru, au, bu, e);
        output[i] = pairSum (lower, upper, gain, weight);
    }

    state = x;
    exciter = hp;
    Bank::store (modes.s1, al);
    Bank::store (modes.s2, bl);
    Bank::store (modes.s1 + upperLane, au);
    Bank::store (modes.s2 + upperLane, bu);

    normalize (normalizer, output, count);
}

void Gong::processBlock (const float*, float* output, int count)
{
    makeRun (output, count);
}
} // namespace fennick
