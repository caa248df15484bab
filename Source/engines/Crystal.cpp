/*
 * Makes sound from noise alone: a filtered noise stream excites a bank of resonant modes, whose
 * weighted sum is scaled and held within -1 .. 1. Preparing draws each mode's base frequency and
 * shimmer from the seeded generator, and retuning then moves the modes' centres slowly about those
 * bases every 64 samples. Single samples and blocks share the generator, exciter, mode states and
 * update counter, and take the same steps in the same order. Prepare must come first, since it
 * sets the frequencies and gains that both read.
 */
#include "Crystal.h"
#include "PhaseWrap.h"
#include "ResonatorFilters.h"

#include "../dsp/CpuDispatch.h"
#include "../dsp/VectorSin.h"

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
// Counted in samples, so updates come faster at higher rates: 750 a second at 48 kHz.
constexpr std::int32_t shimmerInterval = 64; // samples between shimmer updates
constexpr float shimmerDepth = 0.015f;
constexpr float noiseLevel = 0.4f;
const float modeCountRoot = std::sqrt ((float) Crystal::numModes);
} // namespace

void Crystal::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    // Each mode takes three draws in fixed order, and the noise carries on from the same state, so
    // an added or reordered draw changes both the tuning and the noise.
    state = seed;
    prepareExciter (exciter, sampleRate, exciterCutoffHz);
    modes.prepare (sampleRate);

    for (int i = 0; i < numModes; ++i)
    {
        const auto base = (random::uniform (state) * baseRangeHz + lowestBaseHz) * modeRatios[(std::size_t) i];
        baseFrequency[(std::size_t) i] = clampModeFrequency (base, lowestModeHz, r);
        // Higher modes are quieter: a base of 200 Hz gets about 0.71, and 600 Hz gets 0.5.
        modeGain[(std::size_t) i] = 1.0f / std::sqrt (baseFrequency[(std::size_t) i] / gainReferenceHz + 1.0f);
        shimmerRate[(std::size_t) i] = random::uniform (state) * shimmerRangeHz + slowestShimmerHz;
        shimmerPhase[(std::size_t) i] = random::uniform (state) * startPhaseScale;
        modes.setCentre (i, baseFrequency[(std::size_t) i]);
    }

    // Zero makes the very first sample retune.
    updateCountdown = 0;
    setAmount (amount);
}

void Crystal::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    // Q runs from 120 to 400; an amount of 0.5 gives 260.
    const auto q = qRange * amount + leastQ;
    modes.setResonanceOfAll (q);
}

// Advances every shimmer phase by a whole interval at once, so it must run exactly once per 64
// samples to keep the rates in Hz.
void Crystal::retune() noexcept
{
    const auto r = (float) sampleRate;
    const auto phaseStep = (twoPi / r) * (float) shimmerInterval;
    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
        advanceRadians (shimmerPhase[i], phaseStep * shimmerRate[i]);

    float sines[(std::size_t) numModes];
    VectorSin::process (shimmerPhase.data(), sines, numModes);

    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
    {
        // Worked from the fixed base, not the current centre, so errors don't build up: a 1000 Hz
        // mode stays within 985 .. 1015 Hz.
        const auto f = (sines[i] * shimmerDepth + 1.0f) * baseFrequency[i];
        modes.setCentre ((int) i, clampModeFrequency (f, lowestModeHz, r));
    }
}

namespace
{
using Bank = ModeBank<Crystal::numModes>;

/** The modes' weighted sum of one sample, added in mode order and held within -1 .. 1. */
[[gnu::always_inline]] inline float modeSum (ModeLanes low, ModeLanes high, ModeLanes lowGain, ModeLanes highGain) noexcept
{
    alignas (32) float weighted[(std::size_t) Bank::paddedCount];
    Bank::store (weighted, low * lowGain);
    Bank::store (weighted + modeLaneCount, high * highGain);

    // Stops at numModes, leaving out the padding lanes.
    auto s = 0.0f;
    for (int i = 0; i < Crystal::numModes; ++i)
        s += weighted[i];

    return std::clamp (s / modeCountRoot, -1.0f, 1.0f);
}
} // namespace

float Crystal::next()
{
    if (updateCountdown == 0)
        retune();

    // Counts up despite its name: 0 .. 63, with the retune falling on 0.
    if (++updateCountdown >= shimmerInterval)
        updateCountdown = 0;

    const auto e = exciter.processSample (0, random::bipolar (state) * noiseLevel);
    const auto low = modes.step (0, e);
    const auto high = modes.step (1, e);
    return modeSum (low, high, Bank::load (modeGain), Bank::load (modeGain + modeLaneCount));
}

// With AVX2 eight modes share one register instead of two, with the same float
// operations.
ONDREL_WITH_AVX2_CLONE
void Crystal::makeRun (float* output, int count) noexcept
{
    static_assert (Bank::vectors == 2);
    const auto lowGain = Bank::load (modeGain), highGain = Bank::load (modeGain + modeLaneCount);
    // The mode states live in these locals until the final stores, which would overwrite anything
    // a retune wrote to s1 or s2.
    auto al = Bank::load (modes.s1), bl = Bank::load (modes.s2);
    auto ah = Bank::load (modes.s1 + modeLaneCount), bh = Bank::load (modes.s2 + modeLaneCount);

    for (int i = 0; i < count;)
    {
        if (updateCountdown == 0)
            retune();

        // Up to the next retune the coefficients stay put.
        const auto run = std::min (count - i, shimmerInterval - updateCountdown);
        // Loaded afresh for each run, because a retune changes them.
        const auto gl = Bank::load (modes.g), hl = Bank::load (modes.h), rl = Bank::load (modes.gPlusR2);
        const auto gh = Bank::load (modes.g + modeLaneCount), hh = Bank::load (modes.h + modeLaneCount),
                   rh = Bank::load (modes.gPlusR2 + modeLaneCount);
        auto x = state;
        auto hp = exciter;

        const auto end = i + run;

        // Eight samples at a time: their sums over the modes run side by side.
        for (; i + modeLaneCount <= end; i += modeLaneCount)
        {
            ModeLanes lowWeighted[modeLaneCount], highWeighted[modeLaneCount];
            for (int t = 0; t < modeLaneCount; ++t)
            {
                // The exciter carries state between samples, so noise is drawn and filtered one
                // sample at a time, as in next.
                const auto e = hp.processSample (0, random::bipolar (x) * noiseLevel);
                lowWeighted[t] = Bank::stepLanes (gl, hl, rl, al, bl, e) * lowGain;
                highWeighted[t] = Bank::stepLanes (gh, hh, rh, ah, bh, e) * highGain;
            }

            // Each sum starts from the low modes and goes on through the high ones, matching
            // modeSum's order and so its rounding.
            const auto low = addLanesInOrder<modeLaneCount> (ModeLanes {}, lowWeighted);
            const auto s = addLanesInOrder<numModes - modeLaneCount> (low, highWeighted);
            const auto scaled = s / modeCountRoot;
            alignas (32) float held[(std::size_t) modeLaneCount];
            Bank::store (held, scaled);
            for (int t = 0; t < modeLaneCount; ++t)
                output[i + t] = std::clamp (held[t], -1.0f, 1.0f);
        }

        // The rest of the run: one of 14 samples leaves six here.
        for (; i < end; ++i)
        {
            const auto e = hp.processSample (0, random::bipolar (x) * noiseLevel);
            const auto low = Bank::stepLanes (gl, hl, rl, al, bl, e);
            const auto high = Bank::stepLanes (gh, hh, rh, ah, bh, e);
            output[i] = modeSum (low, high, lowGain, highGain);
        }

        state = x;
        exciter = hp;
        updateCountdown += run;
        if (updateCountdown >= shimmerInterval)
            updateCountdown = 0;
    }

    Bank::store (modes.s1, al);
    Bank::store (modes.s2, bl);
    Bank::store (modes.s1 + modeLaneCount, ah);
    Bank::store (modes.s2 + modeLaneCount, bh);
}

void Crystal::processBlock (const float*, float* output, int count)
{
    makeRun (output, count);
}
} // namespace fennick
