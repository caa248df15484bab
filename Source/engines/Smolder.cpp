/*
 * Sums ten sine partials, each scaled by a fixed gain and its own slowly drifting level, then
 * removes DC and applies the output gain. The input block is ignored. prepare must run before
 * rendering: it sets increments, gains and start phases, and ends in setAmount, which supplies the
 * drift speed and smoothing. next renders one sample and renderChunk up to 64, and both carry on
 * from the same phases, drifts and DC blocker, so calls to either can be mixed. A change to the
 * arithmetic in one has to be made in the other.
 */
#include "Smolder.h"
#include "PhaseWrap.h"
#include "ResonatorFilters.h" // the 0.45 x rate ceiling
#include "dsp/CpuDispatch.h"
#include "dsp/VectorSin.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace fennick
{
namespace
{
// One row of the table below: start phase is in radians, and each row has its own seed so that the
// levels don't move together.
struct Partial
{
    float frequencyHz;
    float startPhase;
    std::uint32_t driftSeed;
};

// Rows are not sorted by frequency. The row index also sets the drift speed in setAmount, so
// reordering rows changes the sound.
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
        // The ceiling keeps a partial below half the sample rate when the rate is very low. It
        // also keeps the increment under one turn, which the single subtraction in the phase wrap
        // relies on.
        const auto f = std::min (partials[k].frequencyHz, modeCeilingFraction * r);
        phaseIncrement[k] = f * twoPi / r;
        // Amplitude falls with the square root of frequency: sqrt (80 / 388.4783) is about 0.454
        // for the lowest partial and sqrt (80 / 1317.394) about 0.246 for the highest.
        partialGain[k] = 1.0f / std::sqrt (f / gainReferenceHz);
        phase[k] = partials[k].startPhase;
        // Keep and hold come from setAmount; a fresh countdown draws on the first sample.
        drifts[k] = {};
        drifts[k].setUp (sampleRate, partials[k].driftSeed, drifts[k].keep, slowestDriftHz);
    }

    state = seed;
    dcBlocker = {};
    dcBlocker.setCutoff (sampleRate, dcCutoffHz);
    // Has to come after the loop, which has just reset the drifts. Passing the stored amount keeps
    // the current setting across a new prepare.
    setAmount (amount);
}

void Smolder::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    // Runs from 0.05 Hz at amount 0 to 0.27 Hz at amount 1.
    driftRate = amount * driftRange + slowestDriftHz;
    // A larger amount lowers keep from 0.9999 to 0.9993, so a level covers 0.0001 to 0.0007 of its
    // remaining distance per sample.
    const auto keep = std::min (highestKeep, keepAtZero - amount * keepRange);

    for (std::size_t k = 0; k < (std::size_t) numPartials; ++k)
    {
        drifts[k].keep = keep;
        // At amount 1 the first partial gets 0.27 Hz and the tenth 0.27 x 1.63, about 0.44 Hz.
        const auto frequency = driftRate * (1.0f + driftSpread * (float) k);
        drifts[k].setFrequency (std::max (frequency, lowestDriftHz));
    }
}

float Smolder::next()
{
    auto s = 0.0f;
    for (std::size_t k = 0; k < (std::size_t) numPartials; ++k)
    {
        // The phase moves before its sine is taken, so the first sample after prepare sounds one
        // increment past the start phase. stepPhases keeps the same order.
        advanceRadians (phase[k], phaseIncrement[k]);
        const auto d = drifts[k].next();
        s += (d * levelRange + quietestLevel) * std::sin (phase[k]) * partialGain[k];
    }

    return dcBlocker.process (s) * outputGain;
}

void Smolder::processBlock (const float*, float* output, int count)
{
    for (int done = 0; done < count;)
    {
        // The row buffers hold 64 samples, so a block of 150 is rendered as 64, 64 and 22. A count
        // of zero or less renders nothing.
        const auto n = std::min (count - done, blockSamples);
        renderChunk (output + done, n);
        done += n;
    }
}

// The AVX2 build encodes the same vector steps with three operands, saving the copies.
ONDREL_WITH_AVX2_CLONE
void Smolder::renderChunk (float* output, int n) noexcept
{
    // Three vectors of four partials each; the two lanes past the last partial idle at 0.
    alignas (16) float values[5][lanes] {};
    enum { phases, increments, levels, targets, glides };
    for (int k = 0; k < numPartials; ++k)
    {
        values[phases][k] = phase[(std::size_t) k];
        values[increments][k] = phaseIncrement[(std::size_t) k];
    }

    const auto cycle = _mm_set1_ps (twoPi);
    __m128 ph[vectors], increment[vectors];
    for (int v = 0; v < vectors; ++v)
    {
        ph[v] = _mm_load_ps (values[phases] + 4 * v);
        increment[v] = _mm_load_ps (values[increments] + 4 * v);
    }

    const auto stepPhases = [&] (int t)
    {
        // Rows are 10 floats apart but 12 are written, so each row spills two floats into the next
        // one. Rows must therefore be written in ascending order, and the stores can't assume
        // alignment.
        auto* row = phaseRows.data() + t * numPartials;
        for (int v = 0; v < vectors; ++v)
        {
            // advanceRadians in lanes
            const auto stepped = _mm_add_ps (ph[v], increment[v]);
            // The mask picks the reduced value where the sum exceeds two pi and the plain sum
            // elsewhere: 6.3 becomes about 0.0168, while 6.2 stays.
            const auto wraps = _mm_cmpgt_ps (stepped, cycle);
            ph[v] = _mm_or_ps (_mm_and_ps (wraps, _mm_sub_ps (stepped, cycle)), _mm_andnot_ps (wraps, stepped));
            _mm_storeu_ps (row + 4 * v, ph[v]);
        }
    };

    // The drifts glide in lanes between the samples where one of them draws a new target.
    for (int t = 0; t < n;)
    {
        // Counts the samples that can pass before the earliest drift is due. If the smallest
        // countdown is 5, four samples run in lanes and the fifth goes through Drift::next; a
        // countdown of 0 or 1 gives no lane samples.
        auto quiet = n - t;
        for (int k = 0; k < numPartials; ++k)
        {
            auto& drift = drifts[(std::size_t) k];
            quiet = std::min (quiet, std::max (drift.countdown - 1, 0));
            values[levels][k] = drift.current;
            values[targets][k] = drift.target;
            values[glides][k] = 1.0f - drift.keep;
        }

        __m128 level[vectors], target[vectors], glide[vectors];
        for (int v = 0; v < vectors; ++v)
        {
            level[v] = _mm_load_ps (values[levels] + 4 * v);
            target[v] = _mm_load_ps (values[targets] + 4 * v);
            glide[v] = _mm_load_ps (values[glides] + 4 * v);
        }

        for (int i = 0; i < quiet; ++i, ++t)
        {
            stepPhases (t);
            auto* row = levelRows.data() + t * numPartials;
            for (int v = 0; v < vectors; ++v)
            {
                // One smoothing step towards a target that stays fixed for the whole quiet
                // stretch: from 0.5 towards 1.0 with a glide of 0.0007 gives 0.50035.
                level[v] = _mm_add_ps (level[v], _mm_mul_ps (glide[v], _mm_sub_ps (target[v], level[v])));
                _mm_storeu_ps (row + 4 * v, level[v]);
            }
        }

        for (int v = 0; v < vectors; ++v)
            _mm_store_ps (values[levels] + 4 * v, level[v]);
        for (int k = 0; k < numPartials; ++k)
        {
            auto& drift = drifts[(std::size_t) k];
            // The lane loop bypassed Drift::next, so its countdown and level are brought up to
            // date here before next is called or the chunk ends.
            drift.countdown -= quiet;
            drift.current = values[levels][k];
        }

        // Skipped when the quiet stretch reached the end of the chunk; the countdowns then carry
        // over. Otherwise this sample moves t forward even when quiet was 0, so the loop ends.
        if (t < n)
        {
            stepPhases (t);
            for (int k = 0; k < numPartials; ++k)
                levelRows[(std::size_t) (t * numPartials + k)] = drifts[(std::size_t) k].next();
            ++t;
        }
    }

    for (int v = 0; v < vectors; ++v)
        _mm_store_ps (values[phases] + 4 * v, ph[v]);
    for (int k = 0; k < numPartials; ++k)
        phase[(std::size_t) k] = values[phases][k];

    // Covers exactly n rows of ten. The spilled floats after the last row get no sine, and the sum
    // below doesn't read their terms.
    VectorSin::process (phaseRows.data(), sineRows.data(), n * numPartials);

    {
        // Each partial's term in lanes, (level x range + least) x sine x gain, as next makes it.
        alignas (16) float gains[lanes] {};
        for (int k = 0; k < numPartials; ++k)
            gains[k] = partialGain[(std::size_t) k];
        __m128 gain[vectors];
        for (int v = 0; v < vectors; ++v)
            gain[v] = _mm_load_ps (gains + 4 * v);
        const auto range = _mm_set1_ps (levelRange), least = _mm_set1_ps (quietestLevel);

        for (int t = 0; t < n; ++t)
        {
            const auto at = t * numPartials;
            for (int v = 0; v < vectors; ++v)
            {
                const auto l = _mm_loadu_ps (levelRows.data() + at + 4 * v);
                const auto sine = _mm_loadu_ps (sineRows.data() + at + 4 * v);
                const auto term = _mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (l, range), least), sine), gain[v]);
                _mm_storeu_ps (termRows.data() + at + 4 * v, term);
            }
        }
    }

    // The filter runs on a copy, which must be stored back after the loop or the next chunk would
    // start from old filter state.
    auto blocker = dcBlocker;
    for (int t = 0; t < n; ++t)
    {
        const auto* terms = termRows.data() + t * numPartials;
        auto s = 0.0f;
        // Adds in index order from zero as next does, because float addition rounds differently in
        // another order.
        for (int k = 0; k < numPartials; ++k)
            s += terms[k];
        output[t] = blocker.process (s) * outputGain;
    }
    dcBlocker = blocker;
}
} // namespace fennick
