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
    modes.prepare (sampleRate);
    modes.setCentre (exciterLane, exciterCutoffHz);
    modes.setResonance (exciterLane, exciterResonance);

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

} // namespace

float Gong::next()
{
    const auto e = modes.stepHighPass (exciterLane, random::bipolar (state) * noiseLevel);

    // The exciter lane has made its sample; the lower members' step leaves it as it is.
    const auto heldA = modes.s1[exciterLane], heldB = modes.s2[exciterLane];
    const auto lower = modes.step (0, e);
    modes.s1[exciterLane] = heldA;
    modes.s2[exciterLane] = heldB;
    const auto upper = modes.step (1, e);

    alignas (32) float weighted[(std::size_t) modeLaneCount];
    Bank::store (weighted, (lower + upper) * Bank::load (modeGain) * Bank::load (modeWeight));

    auto s = 0.0f;
    for (int k = 0; k < numModes; ++k)
        s += weighted[k];

    return normalizer.process (s / memberCountRoot);
}

// With AVX2 each set of pair members fits one register instead of two, with the
// same float operations. The exciter's high-pass rides in a spare lane of the
// lower members, one sample ahead of them: while the modes ring with this
// sample's excitation, it makes the next one.
ONDREL_WITH_AVX2_CLONE
void Gong::makeRun (float* output, int count) noexcept
{
    static_assert (Bank::vectors == 2 && upperLane == modeLaneCount && exciterLane < modeLaneCount);
    if (count <= 0)
        return;

    const auto gl = Bank::load (modes.g), hl = Bank::load (modes.h), rl = Bank::load (modes.gPlusR2);
    const auto gu = Bank::load (modes.g + upperLane), hu = Bank::load (modes.h + upperLane),
               ru = Bank::load (modes.gPlusR2 + upperLane);
    const auto gain = Bank::load (modeGain), weight = Bank::load (modeWeight);
    auto x = state;

    // The first sample's excitation, from the exciter lane alone.
    auto e = modes.stepHighPass (exciterLane, random::bipolar (x) * noiseLevel);

    auto al = Bank::load (modes.s1), bl = Bank::load (modes.s2);
    auto au = Bank::load (modes.s1 + upperLane), bu = Bank::load (modes.s2 + upperLane);
    const ModeLaneInts exciterOnly = ModeLaneInts { 0, 1, 2, 3, 4, 5, 6, 7 } == exciterLane;
    const ModeLaneInts ahead { exciterLane, exciterLane, exciterLane, exciterLane,
                               exciterLane, exciterLane, exciterLane, exciterLane };
    auto exciterA = al, exciterB = bl;

    // One sample: the modes hear e while the exciter lane makes the next
    // excitation from the next noise draw (none after the run's last sample).
    const auto step = [&] (bool more) noexcept
    {
        const auto u = more ? random::bipolar (x) * noiseLevel : 0.0f;
        const auto in = (ModeLanes) ((exciterOnly & (ModeLaneInts) (ModeLanes {} + u))
                                     | (~exciterOnly & (ModeLaneInts) (ModeLanes {} + e)));
        exciterA = al;
        exciterB = bl;
        ModeLanes high;
        const auto lower = Bank::stepLanes (gl, hl, rl, al, bl, in, high);
        const auto upper = Bank::stepLanes (gu, hu, ru, au, bu, e);
        e = __builtin_shuffle (high, ahead)[0];
        return (lower + upper) * gain * weight;
    };

    int i = 0;

    // Eight samples at a time: their sums over the pairs run side by side.
    for (; i + modeLaneCount <= count; i += modeLaneCount)
    {
        ModeLanes weighted[modeLaneCount];
        for (int t = 0; t < modeLaneCount; ++t)
            weighted[t] = step (i + t + 1 < count);

        const auto s = addLanesInOrder<numModes> (ModeLanes {}, weighted);
        Bank::store (output + i, s / memberCountRoot);
    }

    for (; i < count; ++i)
    {
        alignas (32) float weighted[(std::size_t) modeLaneCount];
        Bank::store (weighted, step (i + 1 < count));

        auto s = 0.0f;
        for (int k = 0; k < numModes; ++k)
            s += weighted[k];
        output[i] = s / memberCountRoot;
    }

    // The last step made no excitation: the exciter lane keeps its state from before it.
    al = (ModeLanes) ((exciterOnly & (ModeLaneInts) exciterA) | (~exciterOnly & (ModeLaneInts) al));
    bl = (ModeLanes) ((exciterOnly & (ModeLaneInts) exciterB) | (~exciterOnly & (ModeLaneInts) bl));

    state = x;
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
