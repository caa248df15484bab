// An engine's run of samples must be the samples its per-sample calls give, whatever
// the run lengths, across amount changes and at any rate: bit for bit while the C
// library rounds as the exact copies the runs use, within a stated error otherwise.
#include "EngineCarriers.h"
#include "RunComparison.h"
#include "engines/BreakpointWave.h"
#include "engines/EngineTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using fennick::EngineTable;

std::vector<float> testInput (int length)
{
    // Bursts of noise with silent gaps, so reactive engines see onsets and releases.
    std::vector<float> input ((size_t) length);
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each platform. The
    // shift below leaves 24 bits, which a float holds exactly, and the scaling maps them to [-1,
    // 1).
    std::uint32_t x = 12345u;
    for (int i = 0; i < length; ++i)
    {
        x = x * 1664525u + 1013904223u;
        const auto noise = (float) (x >> 8) / 16777216.0f * 2.0f - 1.0f;
        // Samples 0 to 1499 carry noise, 1500 to 2999 are zero, and so on. The generator also
        // advances through the gaps.
        input[(size_t) i] = (i / 1500) % 2 == 0 ? 0.6f * noise : 0.0f;
    }
    return input;
}


/** Both paths of one engine over runs of many lengths and amounts, at two rates. */
std::vector<RunComparison> runBothPaths (int carrier)
{
    // The lengths add up to 1673, so the four amounts give 6692 samples per rate. The odd lengths
    // shift the later runs off multiples of 64.
    const std::vector<int> runLengths { 1, 64, 5, 64, 64, 33, 200, 2, 64, 31, 64, 64, 1000, 17 };
    const std::vector<float> amounts { 0.5f, 1.0f, 0.0f, 0.8f };
    std::vector<RunComparison> comparisons;

    for (double rate : { 96000.0, 44100.0 })
    {
        // Engines carry state from sample to sample, so each path needs its own. The tables own
        // them and must outlive the references taken below.
        EngineTable sampled, run;
        fennick::rebuildEngineTable (sampled);
        fennick::rebuildEngineTable (run);
        auto& one = *sampled[(size_t) carrier];
        auto& other = *run[(size_t) carrier];
        one.prepare (rate);
        other.prepare (rate);

        int total = 0;
        for (int length : runLengths)
            total += length;
        const auto input = testInput (total * (int) amounts.size());
        std::vector<float> expected (input.size()), actual (input.size());

        int position = 0;
        for (float amount : amounts)
        {
            // Both engines change amount at the same sample, always between two runs, so a
            // difference can come only from the way the samples are processed.
            one.setAmount (amount);
            other.setAmount (amount);
            for (int length : runLengths)
            {
                for (int i = position; i < position + length; ++i)
                    expected[(size_t) i] = one.process (input[(size_t) i]);
                other.processBlock (input.data() + position, actual.data() + position, length);
                position += length;
            }
        }
        comparisons.push_back (compareRuns (std::string (one.id()) + " at " + std::to_string ((int) rate) + " Hz",
                                            expected, actual));
    }
    return comparisons;
}

class EngineRunSuite : public ::testing::TestWithParam<int>
{
};
class EngineRunReplica : public ::testing::TestWithParam<int>
{
};

TEST_P (EngineRunSuite, ARunFollowsThePerSampleOutput) { expectWithinTolerance (runBothPaths (GetParam())); }

TEST_P (EngineRunReplica, ARunGivesThePerSampleBits) { expectSameBits (runBothPaths (GetParam())); }

TEST (BreakpointWaveRun, GivesTheBitsOfItsSamplesFromSubSampleToLongSegments)
{
    struct Case
    {
        double rate;
        float frequencyHz;
        float stepSize;
    };
    // One nominal period lasts about 2.2, 686 and 16000 samples in these cases.
    const std::vector<Case> cases { { 44100.0, 20000.0f, 1.0f }, { 96000.0, 140.0f, 0.8f }, { 48000.0, 3.0f, 0.1f } };
    // One pass is 451 samples, so the 40 passes cover 18040, more than a nominal period of the
    // slowest case.
    const std::vector<int> runLengths { 1, 64, 7, 2, 300, 64, 13 };

    for (const auto& c : cases)
    {
        fennick::BreakpointWave sampled, run;
        sampled.prepare (c.rate, 48759u, c.frequencyHz);
        run.prepare (c.rate, 48759u, c.frequencyHz);
        sampled.stepSize = run.stepSize = c.stepSize;

        // Each run overwrites the buffer from its start, so its size must be at least the longest
        // run length, here 300.
        std::vector<float> actual (300);
        for (int pass = 0; pass < 40; ++pass)
            for (int length : runLengths)
            {
                run.run (actual.data(), length);
                for (int i = 0; i < length; ++i)
                {
                    const auto expected = sampled.next();
                    // Comparing bytes tells +0 from -0 and accepts identical NaNs, which == would
                    // not.
                    ASSERT_EQ (std::memcmp (&expected, &actual[(size_t) i], sizeof (float)), 0)
                        << c.frequencyHz << " Hz at " << c.rate << ", pass " << pass << ": " << expected << " vs "
                        << actual[(size_t) i];
                }
            }
        // Equal samples alone would not show that the generator and the position ended in the same
        // place for the next call.
        EXPECT_EQ (run.state, sampled.state);
        EXPECT_EQ (run.index, sampled.index);
    }
}

std::string carrierName (const ::testing::TestParamInfo<int>& param) { return std::to_string (param.param); }

INSTANTIATE_TEST_SUITE_P (AllEngines, EngineRunSuite, ::testing::ValuesIn (tableCarriers()), carrierName);
INSTANTIATE_TEST_SUITE_P (AllEngines, EngineRunReplica, ::testing::ValuesIn (tableCarriers()), carrierName);
} // namespace
