/*
 * Checks the built-in noise generators by reading their fields and output sample by sample, first
 * on their own and then through TextureCore. The juce::Random sources made here are seeded with
 * constants, so a failing run can be repeated. Two helpers run twin generators or twin cores in
 * step and return a list of comparisons, which feeds one test that allows a tolerance and one in a
 * Replica suite that asks for equal bits. Twins must get the same seeds, state changes and number
 * of draws, or their outputs drift apart for reasons unrelated to what is compared.
 */
#include "BuiltInGenerators.h"
#include "RunComparison.h"
#include "InlineRandom.h"
#include "TextureCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr double coreRate = 96000.0;

TEST (CrushGenerator, HoldsValuesOnAQuantisedGrid)
{
    struct Case
    {
        float brightness;
        float levels;
        int holdLength;
    };

    // The middle case is the geometric mean of the outer two: sqrt (4 * 32768) = 362.04 levels,
    // and sqrt (32 * 1) = 5.66, which rounds to a hold of 6.
    for (const auto& c : { Case { 1.0f, 4.0f, 32 }, Case { 0.0f, 32768.0f, 1 }, Case { 0.5f, 362.03867f, 6 } })
    {
        SCOPED_TRACE (c.brightness);
        CrushGenerator crush;
        crush.setAmount (c.brightness);
        crush.prepare();
        EXPECT_NEAR (crush.levels, c.levels, c.levels * 1.0e-6f);
        EXPECT_EQ (crush.holdLength, c.holdLength);

        juce::Random random (21);
        std::set<float> distinct;
        float previous = 0.0f;

        // 6400 samples make 200 holds at the longest hold length, enough draws for the coarse grid
        // to show its values in the count below.
        for (int i = 0; i < 32 * 200; ++i)
        {
            const auto v = crush.next (random);
            // Undoing the 0.97 output scale turns a value into its grid step: with 4 levels,
            // 0.7275 / 0.97 * 4 = 3. With 32768 levels the step itself is large, where
            // neighbouring floats lie up to 1/256 apart, so the tolerance of 0.01 leaves room for
            // rounding.
            const auto step = v / 0.97f * crush.levels;
            ASSERT_NEAR (step, std::round (step), 0.01f) << "off the grid at " << i;
            ASSERT_LE (std::abs (step), crush.levels + 0.01f);

            // Holds are counted from the first sample after prepare, so a new value may appear at
            // multiples of holdLength. Sample 0 is such a multiple, which keeps the initial
            // previous from being compared, and a hold of 1 skips the check altogether.
            if (i % c.holdLength != 0)
            {
                ASSERT_EQ (v, previous) << "held value changed inside a hold at " << i;
            }

            distinct.insert (v);
            previous = v;
        }

        // Steps run from -4 to 4, which makes 2 * 4 + 1 = 9 values. The finer grids have too many
        // steps for the draws to visit them all, so no count is expected there.
        if (c.brightness == 1.0f)
        {
            EXPECT_EQ (distinct.size(), 9u); // -1, -0.75, ..., 1 (times 0.97)
        }
    }
}

TEST (VelvetGenerator, PlaysExactlyOnePulsePerPeriod)
{
    struct Case
    {
        double rate;
        float brightness;
        int period;
    };

    // As pulse rates, 88200 / 176 is about 501 per second, 88200 / 11 about 8018 and 96000 / 48
    // exactly 2000, so equal brightness steps multiply the rate by equal factors. The period is a
    // whole number of samples.
    for (const auto& c : { Case { 88200.0, 0.0f, 176 }, Case { 88200.0, 1.0f, 11 }, Case { 96000.0, 0.5f, 48 } })
    {
        SCOPED_TRACE (c.period);
        VelvetGenerator velvet;
        velvet.setDensity (c.brightness);
        velvet.prepare (c.rate, 0);
        ASSERT_EQ (velvet.period, c.period);

        // The windows are aligned with prepare, and one pulse is due in each. Its place inside the
        // window is left open, so two neighbouring pulses may lie closer together or further apart
        // than one period.
        for (int p = 0; p < 300; ++p)
        {
            int pulses = 0;
            for (int i = 0; i < c.period; ++i)
            {
                const auto v = velvet.next();
                if (v != 0.0f)
                {
                    ++pulses;
                    EXPECT_EQ (std::abs (v), 0.95f);
                }
            }
            ASSERT_EQ (pulses, 1) << "period " << p;
        }
    }
}

TEST (SizzleGenerator, SeventhPingRestartsTheOldest)
{
    // At this rate brightness 1 starts a ping on every sample.
    SizzleGenerator sizzle;
    sizzle.setBrightness (1.0f);
    sizzle.prepare (4000.0, 0);
    ASSERT_EQ (sizzle.pingProbability, 1.0f);

    // Seven pings go into a ring that starts at slot 0 and wraps after slot 5, so the seventh
    // lands in slot 0 again and nextPing moves on to 1.
    for (int i = 0; i < 7; ++i)
    {
        const auto out = sizzle.next();
        EXPECT_LE (std::abs (out), 1.0f);
    }

    EXPECT_EQ (sizzle.nextPing, 1);
    // Amplitudes decay from the moment a ping starts, so loudness tells age: slot 0, just
    // restarted, must be the loudest, and slot 1, the oldest left, the quietest.
    for (int k = 1; k < SizzleGenerator::numPings; ++k)
        EXPECT_GT (sizzle.pings[0].amplitude, sizzle.pings[(size_t) k].amplitude) << k;
    for (int k = 2; k < SizzleGenerator::numPings; ++k)
        EXPECT_GT (sizzle.pings[(size_t) k].amplitude, sizzle.pings[1].amplitude) << "ping 1 is now the oldest";
}

TEST (InlineRandom, DrawsWhatJuceRandomDrawsAndLeavesTheSameSeed)
{
    juce::Random reference (0x123456789abLL), source (0x123456789abLL);

    for (int sample = 0; sample < 2000; ++sample)
    {
        // A new InlineRandom is built from source for each sample. Its draws match the reference
        // in the next round only if the advanced seed is back in source when this one goes out of
        // scope.
        InlineRandom inlined (source);
        for (int draw = 0; draw < 3; ++draw)
        {
            ASSERT_EQ (inlined.nextFloat(), reference.nextFloat());
            // The bound grows from 1 to 2000 over the run. A bound of 1 can only give 0, but the
            // draw must still advance the seed as the reference does.
            ASSERT_EQ (inlined.nextInt (1 + sample), reference.nextInt (1 + sample));
            ASSERT_EQ (inlined.nextInt(), reference.nextInt());
        }
    }
    EXPECT_EQ (source.getSeed(), reference.getSeed());
}

// drawsBelow and drawsAtMost give the number of 32-bit draws whose float is < or <= the limit.
// Floats do not fall as the draw rises, so checking the last draw inside the count and the first
// one outside it settles the whole range. A count may be 2^32, when every draw qualifies, which is
// why it needs 64 bits.
TEST (InlineRandom, DrawCountsSplitTheFloatsAtTheirLimit)
{
    // The drawn values below the count give floats on the limit's side, the rest do not.
    constexpr auto none = std::uint64_t { 1 } << 32;
    const float limits[] { 0.0f, 1.0e-9f, 1.7361111e-6f, 0.0093169f, 0.5f, 0.99977028f, 1.0f - 1.0e-7f, 1.0f, 2.0f, -1.0f, NAN };

    for (const auto limit : limits)
    {
        SCOPED_TRACE (limit);
        const auto below = InlineRandom::drawsBelow (limit), atMost = InlineRandom::drawsAtMost (limit);

        if (below > 0)
        {
            EXPECT_LT (InlineRandom::floatOf ((std::uint32_t) (below - 1)), limit);
        }
        if (below < none)
        {
            // Written as a negated < instead of >=, so that NaN passes here: no float is below
            // NaN, and the count must be 0. A count above 0 would fail the check before this one.
            EXPECT_FALSE (InlineRandom::floatOf ((std::uint32_t) below) < limit);
        }
        if (atMost > 0)
        {
            EXPECT_LE (InlineRandom::floatOf ((std::uint32_t) (atMost - 1)), limit);
        }
        if (atMost < none)
        {
            EXPECT_FALSE (InlineRandom::floatOf ((std::uint32_t) atMost) <= limit);
        }
    }

    EXPECT_EQ (InlineRandom::drawsBelow (2.0f), none);
    EXPECT_EQ (InlineRandom::drawsAtMost (-1.0f), 0u);
}

/** Radio and Sizzle take their sines, Sizzle and Geiger their tanh, from a run
    foreseen ahead: their outputs against copies that foresee afresh on every
    step, also when the state is changed from outside mid-run. */
std::vector<RunComparison> foreseenAgainstFreshSteps()
{
    RadioGenerator radio, freshRadio;
    radio.prepare (coreRate);
    freshRadio.prepare (coreRate);
    // Twins get separate sources with equal seeds. A shared source would hand them alternate
    // draws. Sizzle takes no source from outside.
    juce::Random random (11), freshRandom (11);

    GeigerGenerator geiger, freshGeiger;
    geiger.prepare (coreRate);
    freshGeiger.prepare (coreRate);
    juce::Random clicks (12), freshClicks (12);

    SizzleGenerator sizzle, freshSizzle;
    sizzle.prepare (coreRate, 0);
    freshSizzle.prepare (coreRate, 0);

    std::vector<float> radioOut, freshRadioOut, sizzleOut, freshSizzleOut, geigerOut, freshGeigerOut;
    for (int i = 0; i < 20000; ++i)
    {
        // The changes in this loop hit both twins at the same sample. The fresh one computes its
        // next step from the new state, while the other may still hold values foreseen from the
        // old state and has to notice the change. Some writes go straight to a field, with no
        // method call that could announce them.
        if (i == 7000)
            for (auto* r : { &radio, &freshRadio })
            {
                r->tonePhase1 = 0.25f;
                r->warblePhase2 = 0.9f;
            }
        if (i == 9000)
            for (auto* z : { &sizzle, &freshSizzle })
            {
                z->setBrightness (1.0f);
                z->pings[2].phase = 3.0f;
            }

        if (i == 11000)
            for (auto* g : { &geiger, &freshGeiger })
            {
                // Geiger's setBrightness takes no argument and works from the field, so the field
                // has to be written first.
                g->brightness = 0.9f;
                g->setBrightness();
                g->lowPass1 = 0.5f;
            }

        // With position and size both 0 the foreseen run counts as used up, so the step that
        // follows has to foresee again from the current state. This has to happen before every
        // call of next on the fresh twins.
        freshRadio.ahead.position = freshRadio.ahead.size = 0;
        freshSizzle.ahead.position = freshSizzle.ahead.size = 0;
        freshGeiger.ahead.position = freshGeiger.ahead.size = 0;
        radioOut.push_back (radio.next (random));
        freshRadioOut.push_back (freshRadio.next (freshRandom));
        sizzleOut.push_back (sizzle.next());
        freshSizzleOut.push_back (freshSizzle.next());
        geigerOut.push_back (geiger.next (clicks));
        freshGeigerOut.push_back (freshGeiger.next (freshClicks));
    }
    return { compareRuns ("radio", freshRadioOut, radioOut), compareRuns ("sizzle", freshSizzleOut, sizzleOut),
             compareRuns ("geiger", freshGeigerOut, geigerOut) };
}

TEST (BuiltInGenerators, ForeseenValuesFollowWhatAFreshStepGives) { expectWithinTolerance (foreseenAgainstFreshSteps()); }

// Same comparisons as the test above, held to identical bits. The separate suite name lets a gtest
// filter run or skip the exact checks on their own.
TEST (BuiltInGeneratorsReplica, ForeseenValuesGiveWhatAFreshStepGives) { expectSameBits (foreseenAgainstFreshSteps()); }

/** Clicks counted over one second: a click replaces the decaying impulse. */
int clicksPerSecond (float brightness)
{
    GeigerGenerator geiger;
    // Brightness has to be in place before prepare, which derives the click rate from it.
    geiger.brightness = brightness;
    geiger.prepare (coreRate);
    juce::Random random (5);
    int clicks = 0;

    for (int i = 0; i < (int) coreRate; ++i)
    {
        // Taken before next, this is what the impulse becomes if it merely decays. The comparison
        // after the step is exact, so the product must be formed just as the generator forms it.
        // An impulse still at 0 stays 0 and is not counted.
        const auto withoutClick = geiger.impulse * geiger.impulseDecay;
        geiger.next (random);
        if (geiger.impulse != withoutClick)
            ++clicks;
    }
    return clicks;
}

TEST (GeigerGenerator, BrightnessRaisesClickRateAndBlendsTowardNoise)
{
    GeigerGenerator geiger;
    geiger.brightness = 1.0f;
    geiger.prepare (coreRate);
    EXPECT_FLOAT_EQ (geiger.clickRateHz, 12000.0f);
    EXPECT_FLOAT_EQ (geiger.crackleShare, 1.0f);

    // Fully blended: uniform white noise, variance 1/3.
    juce::Random random (8);
    double sumSquares = 0.0;
    constexpr int n = 96000;
    for (int i = 0; i < n; ++i)
        sumSquares += std::pow ((double) geiger.next (random), 2.0);
    // The mean of 96000 squares of uniform noise has a standard error of about 0.001, so 0.01 is
    // roughly ten times the expected scatter.
    EXPECT_NEAR (sumSquares / n, 1.0 / 3.0, 0.01);

    // The rate grows from 40 to 12000 clicks per second, a factor of 300, so halfway it is 40 *
    // sqrt (300) = 693. Random clicks scatter by about the square root of their count, and four
    // times that allows 105 either way here and 25 at brightness 0.
    const auto expected = 40.0 * std::sqrt (300.0); // brightness 0.5
    EXPECT_NEAR (clicksPerSecond (0.5f), expected, 4.0 * std::sqrt (expected));
    EXPECT_NEAR (clicksPerSecond (0.0f), 40.0, 4.0 * std::sqrt (40.0));
}

TEST (RadioGenerator, RetunesFromTheSweepEvery64Samples)
{
    RadioGenerator radio;
    radio.prepare (coreRate);
    juce::Random random (3);

    radio.next (random);
    RadioGenerator expected;
    expected.prepare (coreRate);
    // The first step has already moved the sweep by one increment when it tunes. The expression
    // folds the sweep into a triangle: near 0 it gives almost 800 * e^1.475 = 3497, and at 0.5 it
    // would give 800.
    expected.setBandPass (800.0f * std::exp (1.475f * std::abs (2.0f * expected.sweepIncrement - 1.0f)), 1.8f);
    EXPECT_FLOAT_EQ (radio.bandPass.b0, expected.bandPass.b0);
    EXPECT_FLOAT_EQ (radio.bandPass.a1, expected.bandPass.a1);

    const auto tuned = radio.bandPass.a1;
    // The call above tuned the filter, the next 63 must leave its coefficient untouched to the
    // bit, and the 65th call tunes it again.
    for (int i = 1; i < 64; ++i)
    {
        radio.next (random);
        ASSERT_EQ (radio.bandPass.a1, tuned) << i;
    }
    radio.next (random);
    EXPECT_NE (radio.bandPass.a1, tuned);
}

TEST (RadioGenerator, DropoutDipsTowardItsFloorThenRecovers)
{
    RadioGenerator radio;
    radio.prepare (coreRate);
    radio.burstProbability = 0.0f; // only the dropout started here
    juce::Random random (4);

    const auto length = radio.burstMinLength;
    // Setting the countdown by hand starts the dropout. The gain then has burstMinLength samples
    // to fall below 0.09 and climb back above 0.99.
    radio.burstCountdown = length;
    float lowest = 1.0f;
    for (int i = 0; i < length; ++i)
    {
        radio.next (random);
        lowest = std::min (lowest, radio.burstGain);
    }
    EXPECT_LT (lowest, 0.09f);
    EXPECT_GT (radio.burstGain, 0.99f);
}

//==============================================================================
const int builtInCarriers[] { Velmor::BuiltInCarrier::white, Velmor::BuiltInCarrier::pink,     Velmor::BuiltInCarrier::geiger,
                              Velmor::BuiltInCarrier::velvet, Velmor::BuiltInCarrier::vinyl,    Velmor::BuiltInCarrier::crush,
                              Velmor::BuiltInCarrier::voice, Velmor::BuiltInCarrier::resonant, Velmor::BuiltInCarrier::radio,
                              Velmor::BuiltInCarrier::sizzle };

// Advances the core, so a second call for the same channel and carrier continues where the first
// stopped. The last argument, 0.0f, is a silent input sample, matching the zeroed input buffer
// that nextCarrierSamples gets further down.
std::vector<float> draw (TextureCore& core, int channel, int carrier, int samples)
{
    std::vector<float> out;
    for (int i = 0; i < samples; ++i)
        out.push_back (core.nextCarrierSample (channel, carrier, 0.5f, 0.0f));
    return out;
}

TEST (BuiltInGenerators, EveryGeneratorSoundsBoundedAndDiffersBetweenChannels)
{
    auto core = std::make_unique<TextureCore>();
    core->prepare (coreRate);

    for (const auto carrier : builtInCarriers)
    {
        SCOPED_TRACE (Velmor::carrierNames[(size_t) carrier]);
        const auto left = draw (*core, 0, carrier, 48000);
        const auto right = draw (*core, 1, carrier, 48000);
        double energy = 0.0;
        for (const auto v : left)
        {
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_LE (std::abs (v), 4.0f);
            energy += (double) v * v;
        }
        // A mean square of 1e-6 is an RMS level of 0.001, or -60 dB: low enough for sparse
        // carriers, yet it catches one that stays silent.
        EXPECT_GT (energy / 48000.0, 1.0e-6);
        EXPECT_NE (left, right);
    }
}

// Velvet and Sizzle step without a random source being passed in, so prepare alone has to bring
// their sequences back to the start, on both channels.
TEST (BuiltInGenerators, VelvetAndSizzleRestartIdenticallyAfterPrepare)
{
    auto core = std::make_unique<TextureCore>();

    for (const auto carrier : { Velmor::BuiltInCarrier::velvet, Velmor::BuiltInCarrier::sizzle })
    {
        core->prepare (coreRate);
        const auto first = draw (*core, 0, carrier, 20000);
        const auto firstRight = draw (*core, 1, carrier, 20000);
        core->prepare (coreRate);
        EXPECT_EQ (draw (*core, 0, carrier, 20000), first);
        EXPECT_EQ (draw (*core, 1, carrier, 20000), firstRight);
    }
}

TEST (BuiltInGenerators, ResetClearsOnlyTheStatefulNoiseGenerators)
{
    auto core = std::make_unique<TextureCore>();
    core->prepare (coreRate);
    draw (*core, 0, Velmor::BuiltInCarrier::pink, 100);
    draw (*core, 0, Velmor::BuiltInCarrier::velvet, 100);
    // The 100 draws before this move the generators away from their starting state, so that reset
    // has something to clear in pink. Velvet's counter must come through reset unchanged, whereas
    // prepare restarts its sequence.
    const auto velvetCounter = core->velvet[0].counter;

    core->reset();
    for (const auto b : core->pink[0].b)
        EXPECT_EQ (b, 0.0f);
    EXPECT_EQ (core->velvet[0].counter, velvetCounter);
}
} // namespace

namespace
{
/** Two cores in the same state: one draws sample by sample, the other in runs
    of several lengths (with and without a remainder of a four-draw step). */
std::vector<RunComparison> generatorRunsAgainstSingleDraws()
{
    auto single = std::make_unique<TextureCore>();
    auto runs = std::make_unique<TextureCore>();
    single->prepare (coreRate);
    runs->prepare (coreRate);
    // 64 and 4 divide evenly into steps of four, 7 and 131 leave three over, and 1 and 2 are
    // shorter than one step. Together they draw 209 samples per carrier, channel and brightness.
    constexpr int runLengths[] { 64, 7, 1, 131, 4, 2 };

    for (int channel = 0; channel < TextureCore::numChannels; ++channel)
    {
        // The seed differs between channels but is the same in both cores, which the comparison
        // rests on.
        single->generatorRandom[(size_t) channel].setSeed (1234 + channel);
        runs->generatorRandom[(size_t) channel].setSeed (1234 + channel);
    }

    // The default brightness, then one bright enough for Geiger's crackle.
    std::vector<RunComparison> comparisons;
    for (const auto brightness : { 0.5f, 0.95f })
    {
        for (auto* core : { single.get(), runs.get() })
            for (size_t channel = 0; channel < (size_t) TextureCore::numChannels; ++channel)
            {
                core->geiger[channel].brightness = brightness;
                core->geiger[channel].setBrightness();
                core->sizzle[channel].setBrightness (brightness);
            }

        for (const auto carrier : builtInCarriers)
            for (int channel = 0; channel < TextureCore::numChannels; ++channel)
            {
                std::vector<float> expected, actual;
                for (const auto length : runLengths)
                {
                    // Both cores advance by the same length before the next one. State carries
                    // over from run to run and is not prepared again between carriers or
                    // brightnesses, so an extra or missing draw in one core would also show in
                    // later comparisons that share its random source.
                    const auto drawn = draw (*single, channel, carrier, length);
                    expected.insert (expected.end(), drawn.begin(), drawn.end());
                    std::vector<float> input ((size_t) length, 0.0f), run ((size_t) length, 0.0f);
                    runs->nextCarrierSamples (channel, carrier, 0.5f, input.data(), run.data(), length);
                    actual.insert (actual.end(), run.begin(), run.end());
                }
                comparisons.push_back (compareRuns (std::string (Velmor::carrierNames[(size_t) carrier]) + ", channel "
                                                        + std::to_string (channel) + ", brightness "
                                                        + std::to_string (brightness),
                                                    expected, actual));
            }
    }
    return comparisons;
}
} // namespace

TEST (BuiltInGenerators, RunsOfSamplesFollowSingleDraws) { expectWithinTolerance (generatorRunsAgainstSingleDraws()); }

TEST (BuiltInGeneratorsReplica, RunsOfSamplesMatchSingleDrawsBitForBit) { expectSameBits (generatorRunsAgainstSingleDraws()); }
