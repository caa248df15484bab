// Exact properties of single engines that the table-wide engine suite cannot see.
#include "engines/Coil.h"
#include "engines/EngineTable.h"
#include "engines/GlideGrains.h"
#include "engines/Machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace fennick;

TEST (MachineDelays, RoundTheirTimesAndMeetTheCeilingAtHighRates)
{
    const std::vector<std::int32_t> at88k { 1738, 2761, 4154, 5442, 7400, 8191, 8191, 8191 };
    const std::vector<std::int32_t> at96k { 1891, 3005, 4522, 5923, 8054, 8191, 8191, 8191 };
    for (int line = 0; line < Machine::numLines; ++line)
    {
        EXPECT_EQ (Machine::delayLengthAt (88200.0, line), at88k[(size_t) line]) << "line " << line;
        EXPECT_EQ (Machine::delayLengthAt (96000.0, line), at96k[(size_t) line]) << "line " << line;
    }
    EXPECT_EQ (Machine::delayLengthAt (1.0, 0), 2); // a delay of 0 or 1 sample would read what it writes
}

TEST (CoilBuffer, HoldsTheLongestDelayWithRoom)
{
    EXPECT_EQ (Coil::bufferLengthAt (88200.0), 1625);
    // The longest delay at the amount 0 is 8 ms x sqrt 5; it must fit with its read margin.
    for (double rate : { 88200.0, 96000.0, 192000.0, 384000.0 })
        EXPECT_LE (8.0 * 0.001 * rate * Coil::delayRatios.back(), Coil::bufferLengthAt (rate) - 2.0) << rate;
}

constexpr GrainShape testShape { 300.0f, 6000.0f, 0.001f, 0.004f, 500.0f };
constexpr float testSecondsPerSample = 1.0f / 96000.0f;

int samplesUntilSilent (GlideGrainBank& grains)
{
    int samples = 0;
    while (grains[0].active)
    {
        renderGlideGrains (grains, testSecondsPerSample);
        ++samples;
    }
    return samples;
}

TEST (GlideGrains, SpawnFillsTheFirstFreeRecordWithinTheShape)
{
    auto grains = makeIdleGrains (0.002f);
    std::uint32_t state = 50202u;
    for (int n = 0; n < 2000; ++n)
    {
        grains[0].active = false;
        spawnGlideGrain (grains, state, testShape, 200.0f, 600.0f);
        const auto& grain = grains[0];
        ASSERT_TRUE (grain.active);
        EXPECT_FALSE (grains[1].active);
        EXPECT_GE (grain.frequency, 300.0f * 0.9999f);
        EXPECT_LE (grain.frequency, 6000.0f * 1.0001f);
        EXPECT_GE (grain.duration, 0.001f);
        EXPECT_LT (grain.duration, 0.005f);
        EXPECT_GE (std::abs (grain.glide), 200.0f);
        EXPECT_LE (std::abs (grain.glide), 600.0f);
        EXPECT_FLOAT_EQ (grain.amplitude, 1.0f / std::sqrt (grain.frequency / 500.0f));
    }
}

TEST (GlideGrains, EachGranularEngineKeepsItsOwnPitchDurationAndDensity)
{
    // Heard through the engine at the amount 0, where grains are sparse: between
    // grains the output is exactly 0, so each run of non-zero samples is a grain
    // (or, rarely, overlapping ones). Its length gives the duration and its zero
    // crossings the pitch, which glides by at most 15 Hz over a grain here.
    struct Case
    {
        int carrier;
        float lowestHz, highestHz;
        float shortestSeconds, longestSeconds;
        float grainsPerSecond;
        float amplitudeReferenceHz, outputGain; // a grain peaks at gain / sqrt (f / reference)
    };
    constexpr double rate = 96000.0;
    constexpr int seconds = 20;
    for (const auto& c : { Case { 79, 300.0f, 6000.0f, 0.001f, 0.005f, 50.0f, 500.0f, 0.15f },
                           Case { 95, 200.0f, 8000.0f, 0.005f, 0.030f, 20.0f, 400.0f, 0.12f } })
    {
        SCOPED_TRACE (c.carrier);
        EngineTable table;
        rebuildEngineTable (table);
        auto& engine = *table[(size_t) c.carrier];
        engine.prepare (rate);
        engine.setAmount (0.0f);

        int grains = 0, overlapping = 0, start = -1, crossings = 0;
        float lowest = 1.0e9f, highest = 0.0f, previous = 0.0f, peak = 0.0f;
        std::vector<float> peakRatios; // the median leaves out runs of two grains
        for (int n = 0; n < seconds * (int) rate; ++n)
        {
            const float y = engine.next();
            if (y != 0.0f && start < 0)
            {
                start = n;
                crossings = 0;
                peak = 0.0f;
            }
            else if (y == 0.0f && start >= 0)
            {
                const auto length = (float) ((n - start + 1) / rate);
                start = -1;
                ++grains;
                EXPECT_GE (length, c.shortestSeconds - 2.0f / (float) rate);
                // Crossings miss up to one per end of the grain.
                const float hz = (float) crossings / (2.0f * length);
                if (length > c.longestSeconds + 2.0f / (float) rate)
                    ++overlapping;
                else
                {
                    EXPECT_GE (hz + 1.0f / length, c.lowestHz * 0.98f);
                    EXPECT_LE (hz - 1.0f / length, c.highestHz * 1.02f);
                    if (length > 0.5f * (c.shortestSeconds + c.longestSeconds))
                    {
                        lowest = std::min (lowest, hz);
                        highest = std::max (highest, hz);
                    }
                    if (hz * length > 20.0f) // enough cycles for the window's peak to meet a sine peak
                        peakRatios.push_back (peak * std::sqrt (hz / c.amplitudeReferenceHz) / c.outputGain);
                }
            }
            if (start >= 0 && previous != 0.0f && (y > 0.0f) != (previous > 0.0f))
                ++crossings;
            peak = std::max (peak, std::abs (y));
            previous = y;
        }

        // Grains start at random times, so runs start at the density times the
        // chance that no grain is sounding: exp (-density x mean duration).
        const float meanDuration = 0.5f * (c.shortestSeconds + c.longestSeconds);
        const float expectedRuns = c.grainsPerSecond * seconds * std::exp (-c.grainsPerSecond * meanDuration);
        EXPECT_NEAR ((float) grains, expectedRuns, 0.15f * expectedRuns);
        EXPECT_LT (overlapping, grains / 4);
        ASSERT_GT (peakRatios.size(), 20u);
        std::nth_element (peakRatios.begin(), peakRatios.begin() + (long) peakRatios.size() / 2, peakRatios.end());
        EXPECT_NEAR (peakRatios[peakRatios.size() / 2], 1.0f, 0.05f);
        // Log-uniform pitches reach close to both ends of the range.
        EXPECT_LT (lowest, 1.5f * c.lowestHz);
        EXPECT_GT (highest, 0.7f * c.highestHz);
    }
}

TEST (GlideGrains, AFullBankTakesNoGrainAndDrawsNothing)
{
    auto grains = makeIdleGrains (0.002f);
    for (auto& grain : grains)
        grain.active = true;
    const auto before = grains;
    std::uint32_t state = 50202u;
    spawnGlideGrain (grains, state, testShape, 200.0f, 600.0f);
    EXPECT_EQ (state, 50202u);
    EXPECT_EQ (grains[maxGlideGrains - 1].phase, before[maxGlideGrains - 1].phase);
}

TEST (GlideGrains, AGrainLastsItsDurationEvenWhenItsPitchStopsAtZero)
{
    auto grains = makeIdleGrains (0.002f);
    auto& grain = grains[0];
    grain = GlideGrain {};
    grain.active = true;
    grain.frequency = 400.0f;
    grain.glide = -200000.0f; // reaches 0 Hz after 2 ms
    grain.duration = 0.004f;
    grain.inverseDuration = 1.0f / grain.duration;

    auto copy = grains;
    const auto samples = samplesUntilSilent (copy);
    EXPECT_NEAR (samples, 0.004 * 96000.0, 1.0);

    // Past 2 ms the frequency holds at 0 Hz, so the phase stops moving.
    const auto stopped = (int) (0.0021 * 96000.0);
    for (int n = 0; n < stopped; ++n)
        renderGlideGrains (grains, testSecondsPerSample);
    const auto heldPhase = grain.phase;
    renderGlideGrains (grains, testSecondsPerSample);
    EXPECT_EQ (grain.phase, heldPhase);
    EXPECT_TRUE (grain.active);
}
} // namespace
