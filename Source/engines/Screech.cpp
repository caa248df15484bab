/*
 * Drives eight resonant modes with bursts of high-passed noise, then sums and saturates them; the
 * input block is not used. prepare fixes the pitches and weights, while setAmount changes the
 * burst map's rate and the modes' resonance. next makes one sample and processBlock a run, both
 * drawing on excitation() once per sample and continuing from the same mode state.
 */
#include "Screech.h"
#include "ResonatorFilters.h"

#include "../dsp/CpuDispatch.h"
#include "../dsp/VectorTanh.h"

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
    modes.prepare (sampleRate);

    // The state was just reseeded, so the same fundamental, between 35 and 60 Hz, comes back at
    // each prepare. The draw for chaos must stay after this one to keep both values.
    const auto f0 = random::uniform (state) * fundamentalRangeHz + lowestFundamentalHz;
    for (int n = 1; n <= numPartials; ++n)
    {
        const auto i = (std::size_t) (n - 1);
        const auto nSquared = (float) (n * n);
        const auto f = nSquared * f0 * std::sqrt (1.0f + stiffness * nSquared);
        // Low partials can meet at the floor: with f0 = 40 Hz, partial 2 falls at about 163 Hz and
        // is raised to 300, while partial 3 stays near 376.
        partialFrequency[i] = clampModeFrequency (f, lowestPartialHz, r);
        modeGain[i] = 1.0f / std::sqrt (partialFrequency[i] / gainReferenceHz + 1.0f);
        modes.setCentre ((int) i, partialFrequency[i]);
    }

    chaos = random::uniform (state) * chaosRange + leastChaos;
    chaosCountdown = 0;
    burstLevel = startBurstLevel;
    // Reapplies the current amount so the newly prepared modes get their resonance.
    setAmount (amount);
}

void Screech::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    chaosRate = amount * chaosRateRange + leastChaosRate;
    const auto q = qRange * amount + leastQ;
    modes.setResonanceOfAll (q);
}

float Screech::excitation() noexcept
{
    if (--chaosCountdown <= 0)
    {
        // Rates of 3.7 to 3.95 stay below 4, so a value between 0 and 1 remains there. From 0.5 at
        // rate 3.8 the next level is 0.95.
        chaos = chaosRate * chaos * (1.0f - chaos);
        burstLevel = chaos;
        chaosCountdown = shortestBurst + (std::int32_t) (random::uniform (state) * (float) burstRange);
    }

    return exciter.processSample (0, random::bipolar (state) * burstLevel * noiseLevel);
}

namespace
{
using Bank = ModeBank<Screech::numPartials>;

/** The partials' weighted sum of one sample, added in partial order, scaled
    as it goes into the saturation. */
[[gnu::always_inline]] inline float drivenSum (ModeLanes band, ModeLanes gain) noexcept
{
    alignas (32) float weighted[(std::size_t) modeLaneCount];
    Bank::store (weighted, band * gain);

    auto s = 0.0f;
    for (int i = 0; i < Screech::numPartials; ++i)
        s += weighted[i];

    // Dividing by the root of eight keeps the level of unrelated partials about independent of
    // their number.
    return s * drive / partialCountRoot;
}
} // namespace

float Screech::next()
{
    const auto e = excitation();
    return std::tanh (drivenSum (modes.step (0, e), Bank::load (modeGain)));
}

// With AVX2 the eight partials share one register instead of two, with the
// same float operations.
ONDREL_WITH_AVX2_CLONE
void Screech::makeRun (float* output, int count) noexcept
{
    static_assert (Bank::vectors == 1);
    const auto g = Bank::load (modes.g), h = Bank::load (modes.h), gr = Bank::load (modes.gPlusR2);
    const auto gain = Bank::load (modeGain);
    // The filter states live in locals during the run and must be stored back afterwards, or the
    // next call would resume from old ones.
    auto a = Bank::load (modes.s1), b = Bank::load (modes.s2);

    int i = 0;

    // Eight samples at a time: their sums over the partials run side by side.
    static_assert (numPartials == modeLaneCount);
    for (; i + modeLaneCount <= count; i += modeLaneCount)
    {
        ModeLanes weighted[modeLaneCount];
        for (int t = 0; t < modeLaneCount; ++t)
        {
            // Excitation is drawn in sample order because each call advances the noise, burst and
            // filter state.
            const auto e = excitation();
            weighted[t] = Bank::stepLanes (g, h, gr, a, b, e) * gain;
        }

        // Adding in partial order, as drivenSum does, keeps the rounding alike.
        const auto s = addLanesInOrder<numPartials> (ModeLanes {}, weighted);
        Bank::store (output + i, s * drive / partialCountRoot);
    }

    // Takes the remainder: a count of 20 leaves four samples after two groups of eight.
    for (; i < count; ++i)
    {
        const auto e = excitation();
        output[i] = drivenSum (Bank::stepLanes (g, h, gr, a, b, e), gain);
    }

    Bank::store (modes.s1, a);
    Bank::store (modes.s2, b);

    // tanh (1 x v) is tanh (v): the product by one is exact.
    VectorTanh::processScaled (output, output, 1.0f, count);
}

void Screech::processBlock (const float*, float* output, int count)
{
    makeRun (output, count);
}
} // namespace fennick
