#include "Halo.h"
#include "ResonatorFilters.h"

#include "../dsp/CpuDispatch.h"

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
    modes.prepare (sampleRate);

    for (int k = 0; k < numModes; ++k)
    {
        auto f = lowestModeHz * std::pow (seriesRatio, (float) k) * (random::uniform (state) * spreadRange + leastSpread);
        f = f < floorHz ? floorHz : std::min (f, ceilingHz);
        // Only a core rate below about 26.7 kHz would put the ceiling past 0.45 x rate,
        // where the filter stops being a band-pass; keep it playable there too.
        f = std::min (f, modeCeilingFraction * (float) sampleRate);
        modes.setCentre (k, f);
        modeGain[k] = 1.0f / std::sqrt (f / gainReferenceHz);
    }

    setAmount (amount);
}

void Halo::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    const auto q = qRange * (amount * amount) + leastQ;
    modes.setResonanceOfAll (q);
}

namespace
{
using Bank = ModeBank<Halo::numModes>;

/** One sample of the bank and its weighted sum, added in mode order. */
[[gnu::always_inline]] inline float haloSample (Bank& modes, const float* modeGain, float e) noexcept
{
    alignas (32) float weighted[(std::size_t) Bank::paddedCount];
    for (int v = 0; v < Bank::vectors; ++v)
        Bank::store (weighted + v * modeLaneCount, modes.step (v, e) * Bank::load (modeGain + v * modeLaneCount));

    auto s = 0.0f;
    for (int k = 0; k < Halo::numModes; ++k)
        s += weighted[k];

    return outputGain * s;
}

// The modes' states stay in registers through the run; with AVX2 eight modes
// share one register instead of two, with the same float operations.
ONDREL_WITH_AVX2_CLONE
void haloRun (Bank& modes, const float* modeGain, std::uint32_t& randomState, float* output, int count) noexcept
{
    ModeLanes g[(std::size_t) Bank::vectors], h[(std::size_t) Bank::vectors], gr[(std::size_t) Bank::vectors],
        a[(std::size_t) Bank::vectors], b[(std::size_t) Bank::vectors],
        gain[(std::size_t) Bank::vectors];
    for (int v = 0; v < Bank::vectors; ++v)
    {
        const auto o = v * modeLaneCount;
        g[v] = Bank::load (modes.g + o);
        h[v] = Bank::load (modes.h + o);
        gr[v] = Bank::load (modes.gPlusR2 + o);
        a[v] = Bank::load (modes.s1 + o);
        b[v] = Bank::load (modes.s2 + o);
        gain[v] = Bank::load (modeGain + o);
    }

    auto x = randomState;
    int i = 0;

    // Eight samples at a time: their sums over the modes run side by side.
    static_assert (Halo::numModes == Bank::paddedCount);
    for (; i + modeLaneCount <= count; i += modeLaneCount)
    {
        ModeLanes weighted[Bank::vectors][modeLaneCount];
        for (int t = 0; t < modeLaneCount; ++t)
        {
            const auto e = random::bipolar (x) * noiseLevel;
            for (int v = 0; v < Bank::vectors; ++v)
                weighted[v][t] = Bank::stepLanes (g[v], h[v], gr[v], a[v], b[v], e) * gain[v];
        }

        ModeLanes s {};
        for (int v = 0; v < Bank::vectors; ++v)
            s = addLanesInOrder<modeLaneCount> (s, weighted[v]);
        Bank::store (output + i, outputGain * s);
    }

    for (; i < count; ++i)
    {
        const auto e = random::bipolar (x) * noiseLevel;

        alignas (32) float weighted[(std::size_t) Bank::paddedCount];
        for (int v = 0; v < Bank::vectors; ++v)
            Bank::store (weighted + v * modeLaneCount, Bank::stepLanes (g[v], h[v], gr[v], a[v], b[v], e) * gain[v]);

        auto s = 0.0f;
        for (int k = 0; k < Halo::numModes; ++k)
            s += weighted[k];

        output[i] = outputGain * s;
    }
    randomState = x;

    for (int v = 0; v < Bank::vectors; ++v)
    {
        Bank::store (modes.s1 + v * modeLaneCount, a[v]);
        Bank::store (modes.s2 + v * modeLaneCount, b[v]);
    }
}
} // namespace

float Halo::next()
{
    const auto e = random::bipolar (state) * noiseLevel;
    return haloSample (modes, modeGain, e);
}

void Halo::processBlock (const float*, float* output, int count)
{
    haloRun (modes, modeGain, state, output, count);
}
} // namespace fennick
