// The tonal engines make runs of samples at once; a run must give the bits the
// same number of single-sample calls give, and their mode banks and level passes
// the bits of the filters and normaliser they stand for.
#include "CarrierTable.h"
#include "RunComparison.h"
#include "engines/DcBlocker.h"
#include "engines/EngineTable.h"
#include "engines/LevelNormalizer.h"
#include "engines/LevelRun.h"
#include "engines/ModeBank.h"
#include "engines/Random.h"
#include "engines/ResonatorFilters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace fennick;

// Compares representations, not values: 0.0f and -0.0f count as different here although == calls
// them equal, and a NaN matches a NaN with the same bits.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

namespace Carrier = Velmor::EngineCarrier;
// Each value is used directly as an index into an EngineTable.
const int toneCarriers[] { Carrier::crystal, Carrier::halo, Carrier::machine, Carrier::screech,
                           Carrier::gong,    Carrier::bow,  Carrier::coil };

/** Every tonal engine's runs against its single samples. Rates from the core
    rate down to one that makes every delay short and clamps most modes; chunk
    sizes that cross every update interval unevenly. */
std::vector<RunComparison> toneRunsAgainstSingleSamples()
{
    const double rates[] { 96000.0, 44100.0, 600.0 };
    const float amounts[] { 0.0f, 0.37f, 1.0f };
    const int chunks[] { 1, 64, 7, 200, 3, 64, 130 };
    constexpr int samplesPerAmount = 1500;

    // Gets one entry for each pairing of carrier and rate, 7 x 3 = 21, each holding 3 x 1500 =
    // 4500 samples.
    std::vector<RunComparison> comparisons;
    for (const auto carrier : toneCarriers)
        for (const auto rate : rates)
        {
            // Both tables are rebuilt for each rate, so nothing carries over from the previous
            // rate, and each side advances its own engine.
            EngineTable single, runs;
            rebuildEngineTable (single);
            rebuildEngineTable (runs);
            auto& a = *single[(size_t) carrier];
            auto& b = *runs[(size_t) carrier];
            a.prepare (rate);
            b.prepare (rate);

            std::vector<float> input ((size_t) samplesPerAmount, 0.0f), expected, actual;
            // Counts on across the amounts, so each starts elsewhere in the chunk list. The seven
            // chunks add up to 469; the first amount takes three rounds (1407) and then 1, 64, 7
            // and a 200 cut to 21, which is 25 steps, so the second amount starts at chunks[25 %
            // 7], the 3.
            int step = 0;
            // The engines are not prepared again between amounts, so each change of amount meets
            // the state the previous 1500 samples left.
            for (const auto amount : amounts)
            {
                a.setAmount (amount);
                b.setAmount (amount);
                std::vector<float> out ((size_t) samplesPerAmount);
                for (int done = 0; done < samplesPerAmount;)
                {
                    const auto n = std::min (chunks[step++ % 7], samplesPerAmount - done);
                    b.processBlock (input.data() + done, out.data() + done, n);
                    done += n;
                }
                actual.insert (actual.end(), out.begin(), out.end());
                for (int i = 0; i < samplesPerAmount; ++i)
                    expected.push_back (a.process (0.0f));
            }
            comparisons.push_back (compareRuns (std::string (a.id()) + " at " + std::to_string (rate) + " Hz", expected, actual));
        }
    return comparisons;
}

TEST (ToneEngineRuns, RunsFollowSingleSamples) { expectWithinTolerance (toneRunsAgainstSingleSamples()); }

TEST (ToneEngineRunsReplica, RunsGiveTheBitsOfSingleSamples) { expectSameBits (toneRunsAgainstSingleSamples()); }

TEST (ToneEngineRuns, ModeBankMatchesTheFilter)
{
    // Every centre lies below half its rate. The retunes range from a small shift (200 to 203.5)
    // to jumps across most of the band (19845 to 80, 35 to 3599).
    struct Case
    {
        double rate;
        float centre, retunedCentre, resonance;
    };
    const Case cases[] {
        { 96000.0, 200.0f, 203.5f, 20.0f },
        { 96000.0, 12000.0f, 11000.0f, 270.0f },
        { 44100.0, 19845.0f, 80.0f, 0.707f },
        { 8000.0, 35.0f, 3599.0f, 400.0f },
    };
    constexpr int count = (int) std::size (cases);

    for (int k = 0; k < count; ++k)
    {
        std::uint32_t state = 77u + (std::uint32_t) k;
        const auto& c = cases[k];
        BandPass filter;
        prepareMode (filter, c.rate, c.centre);
        filter.setResonance (c.resonance);

        ModeBank<1> one;
        one.prepare (c.rate);
        one.setCentre (0, c.centre);
        one.setResonance (0, c.resonance);

        for (int i = 0; i < 3000; ++i)
        {
            // Both sides are retuned before the same sample and neither is reset, so the remaining
            // 2000 samples also check how the filter memory carries through the change.
            if (i == 1000)
            {
                filter.setCutoffFrequency (c.retunedCentre);
                one.setCentre (0, c.retunedCentre);
            }
            const auto x = random::bipolar (state);
            alignas (32) float band[(size_t) modeLaneCount];
            ModeBank<1>::store (band, one.step (0, x));
            const auto expected = filter.processSample (0, x);
            ASSERT_TRUE (sameBits (band[0], expected)) << "case " << k << ", sample " << i;
            // This compares values, not bits, so a negative zero passes too.
            ASSERT_EQ (band[1], 0.0f); // the silent lanes stay silent
        }
    }
}

TEST (ToneEngineRuns, LevelPassesMatchTheNormaliser)
{
    // Silence (the mean-square floor), a loud burst (the lowest gain) and a quiet
    // tail (the highest gain), in runs that are not whole chunks.
    std::vector<float> signal;
    signal.insert (signal.end(), 1000, 0.0f);
    std::uint32_t state = 5u;
    for (int i = 0; i < 700; ++i)
        signal.push_back (40.0f * random::bipolar (state));
    for (int i = 0; i < 2000; ++i)
        signal.push_back (1.0e-4f * random::bipolar (state));

    for (const auto blocked : { false, true })
    {
        DcBlocker dcA, dcB;
        dcA.setCutoff (96000.0);
        dcB.setCutoff (96000.0);
        LevelNormalizer a, b;
        a.setUpSeconds (96000.0, 0.3f, 0.0002f);
        b.setUpSeconds (96000.0, 0.3f, 0.0002f);

        // The passes work in place, so they get a copy and the untouched signal feeds the
        // single-sample side below.
        auto run = signal;
        for (size_t start = 0; start < run.size();)
        {
            // Lengths repeat as 97, 13, 13, since starts 0, 97 and 110 leave remainders 0, 1 and
            // 2, and 123 divides by 3 again. The run from 984 to 1081 spans the step from silence
            // to burst at 1000, and the last, from 3690, is cut to 10.
            const auto n = std::min<size_t> (start % 3 == 0 ? 97 : 13, run.size() - start);
            if (blocked)
                blockAndNormalize (dcB, b, run.data() + start, (int) n);
            else
                normalize (b, run.data() + start, (int) n);
            start += n;
        }

        for (size_t i = 0; i < signal.size(); ++i)
        {
            // The blocker comes before the normaliser, the order the combined pass has to
            // reproduce.
            const auto expected = a.process (blocked ? dcA.process (signal[i]) : signal[i]);
            ASSERT_TRUE (sameBits (run[i], expected)) << (blocked ? "blocked, " : "") << "sample " << i;
        }
        // Equal outputs alone would not show that the state left for a following run is equal, so
        // the final gain and mean square are compared as well.
        EXPECT_EQ (b.gain, a.gain);
        EXPECT_EQ (b.meanSquare, a.meanSquare);
    }
}
} // namespace
