/*
 * Runs small signal-processing blocks one sample at a time: random draws, DC removal, drift, onset
 * detection, level normalizing, a random breakpoint waveform, band-pass helpers and parameter
 * indexing. Expected values are mostly worked out from a rate of 44.1 kHz, so times turn into
 * exact sample counts. A test sets up a block, feeds it, then reads its public fields beside its
 * output. Random blocks are made predictable by choosing their state, if need be by running the
 * generator backwards.
 */
#include "engines/BandPass.h"
#include "engines/Machinery.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace fennick;

constexpr double testRate = 44100.0;

// Undoes one xorshift32 step, to construct states with known successors.
std::uint32_t undoStep (std::uint32_t x)
{
    // Inverts y = x ^ (x << shift). The lowest shift bits of y already equal those of x, and each
    // pass makes shift more bits right: for shift 5 the seven passes cover 5 + 35 bits, more than
    // the 32 needed.
    auto undoLeft = [] (std::uint32_t y, int shift)
    {
        auto r = y;
        for (int i = 0; i < 32 / shift + 1; ++i)
            r = y ^ (r << shift);
        return r;
    };
    auto undoRight = [] (std::uint32_t y, int shift)
    {
        auto r = y;
        for (int i = 0; i < 32 / shift + 1; ++i)
            r = y ^ (r >> shift);
        return r;
    };
    // The step shifts left by 13, right by 17, then left by 5, so the inverses must run in the
    // opposite order.
    x = undoLeft (x, 5);
    x = undoRight (x, 17);
    return undoLeft (x, 13);
}

TEST (MachineryRandom, XorshiftFromOneAndItsMappings)
{
    std::uint32_t state = 1;
    EXPECT_EQ (random::step (state), 270369u);
    EXPECT_EQ (state, 270369u);
    // 270369 / 256 is 1056 with 33 left over: the value is the top 24 bits of the state over 2^24,
    // which a float holds exactly, so plain equality can be asked for.
    EXPECT_EQ (random::toUniform (state), 1056.0f / 16777216.0f);
    EXPECT_EQ (random::toBipolar (state), 2.0f * 1056.0f / 16777216.0f - 1.0f);

    std::uint32_t again = 1;
    EXPECT_EQ (random::uniform (again), 1056.0f / 16777216.0f);
    EXPECT_EQ (undoStep (270369u), 1u);
    EXPECT_EQ (random::toUniform (0xffffffffu), 16777215.0f / 16777216.0f);
    EXPECT_EQ (random::toBipolar (0), -1.0f);
}

TEST (MachineryDcBlocker, RemovesConstantOffset)
{
    DcBlocker blocker;
    blocker.setCutoff (testRate);
    EXPECT_FLOAT_EQ (blocker.coefficient, std::exp (-6.2831855f * 20.0f / 44100.0f));
    auto y = 0.0f;
    for (int n = 0; n < 44100; ++n)
        y = blocker.process (0.5f);
    EXPECT_NEAR (y, 0.0f, 1e-4f);
}

TEST (MachineryDrift, DrawsOnFirstSampleThenEveryHoldAndGlidesByKeep)
{
    constexpr std::uint32_t seed = 0x4d24afaau;
    Drift drift;
    drift.setUp (testRate, seed, 0.99f, 100.0);
    ASSERT_EQ (drift.holdSamples, 441);
    EXPECT_FLOAT_EQ (drift.current, 0.301341f);
    EXPECT_EQ (drift.current, random::toUniform (seed));

    auto expectedState = seed;
    auto expectedCurrent = drift.current;
    // Draws fall on samples 1, 442, 883 and 1324; the five samples past three holds take in the
    // fourth draw.
    for (int n = 1; n <= 3 * 441 + 5; ++n)
    {
        const bool drawDue = n == 1 || (n - 1) % 441 == 0;
        if (drawDue)
            random::step (expectedState);
        const auto out = drift.next();
        ASSERT_EQ (drift.state, expectedState) << "sample " << n;
        const auto target = random::toUniform (expectedState);
        ASSERT_EQ (drift.target, target);
        expectedCurrent = expectedCurrent + (1.0f - 0.99f) * (target - expectedCurrent);
        ASSERT_FLOAT_EQ (out, expectedCurrent);
    }
}

TEST (MachineryDrift, DegenerateFrequencyHoldsInsteadOfOverflowing)
{
    Drift drift;
    drift.setUp (testRate, 1u, 0.99f, 0.0);
    EXPECT_GT (drift.holdSamples, 1000000);
    // 44100 / 1e9 would round to a hold of 0 samples; the floor of 1 gives a draw on each sample.
    drift.setFrequency (1.0e9);
    EXPECT_EQ (drift.holdSamples, 1);
}

// Drives one follower through successive bursts and silences. Its state, the onset count and the
// peak carry over from run to run, so onsets are totals since the start.
struct FollowerRun
{
    OnsetFollower follower;
    int onsets = 0;
    float maxExcitation = 0.0f;

    void run (float level, int samples)
    {
        for (int n = 0; n < samples; ++n)
        {
            const auto e = follower.process (level * ((n & 1) ? 1.0f : -1.0f));
            onsets += follower.onset ? 1 : 0;
            maxExcitation = std::max (maxExcitation, e);
        }
    }
};

TEST (MachineryOnsetFollower, HoldBlocksSecondBurstWithinThirtyMs)
{
    FollowerRun run;
    run.follower.prepare (testRate);
    ASSERT_EQ (run.follower.holdSamples, 1323);

    run.run (0.0f, 4410);
    run.run (0.8f, 200);
    EXPECT_EQ (run.onsets, 1);
    EXPECT_NEAR (run.maxExcitation, 0.34f, 0.01f);

    // Silence, then a second burst 20 ms after the first: still inside the hold.
    run.run (0.0f, 682);
    // 682 + 200 = 882 samples since the first burst began, and this one ends at 1082, still short
    // of the 1323 of the hold.
    run.run (0.8f, 200);
    EXPECT_EQ (run.onsets, 1);

    // Long silence, then a burst: accepted.
    run.run (0.0f, 44100);
    run.run (0.8f, 200);
    EXPECT_EQ (run.onsets, 2);
}

TEST (MachineryOnsetFollower, ExcitationNeverExceedsOneAndDecays)
{
    FollowerRun run;
    run.follower.prepare (testRate);
    for (int burst = 0; burst < 40; ++burst)
    {
        // 50 ms of silence outlasts the 30 ms hold, so onsets can follow closely enough for
        // excitation to pile up towards its limit.
        run.run (0.0f, 2205);
        run.run (1.0f, 100);
    }
    EXPECT_GT (run.onsets, 10);
    EXPECT_LE (run.maxExcitation, 1.0f);
    EXPECT_GT (run.maxExcitation, 0.9f);

    const auto before = run.follower.excitation;
    run.run (0.0f, 22050); // 500 ms: one time constant
    EXPECT_NEAR (run.follower.excitation / before, std::exp (-1.0f), 0.01f);
    EXPECT_FALSE (run.follower.onset);
}

TEST (MachineryLevelNormalizer, GainStaysWithinLimits)
{
    LevelNormalizer normalizer;
    normalizer.setUp (testRate, 0.29f);
    EXPECT_FLOAT_EQ (normalizer.meanSquare, 0.29f * 0.29f);
    EXPECT_EQ (normalizer.gain, 1.0f);
    EXPECT_FLOAT_EQ (normalizer.gainCoefficient, 1.0f - std::exp (-1.0f / (0.055f * 44100.0f)));

    // Silence would call for endless gain; it must climb without a dip and stop at 8.
    auto previousGain = normalizer.gain;
    for (int n = 0; n < 44100; ++n)
    {
        EXPECT_EQ (normalizer.process (0.0f), 0.0f);
        ASSERT_GE (normalizer.gain, previousGain);
        previousGain = normalizer.gain;
    }
    EXPECT_LE (normalizer.gain, 8.0f);
    EXPECT_GT (normalizer.gain, 7.99f);

    // A level of 1000 calls for a gain of 0.29 / 1000, far below the floor of 0.05. Tracking the
    // minimum catches an undershoot that the final value would hide.
    auto minimumGain = normalizer.gain;
    for (int n = 0; n < 44100; ++n)
    {
        normalizer.process ((n & 1) ? 1000.0f : -1000.0f);
        minimumGain = std::min (minimumGain, normalizer.gain);
    }
    EXPECT_GE (minimumGain, 0.05f);
    EXPECT_NEAR (normalizer.gain, 0.05f, 1e-3f);
}

TEST (MachineryLevelNormalizer, ReachesTargetLevelOnSteadySignal)
{
    LevelNormalizer normalizer;
    // An input of 0.1 needs a gain of 4 to reach 0.4, within the limit of 8. The first second is
    // left for settling and not measured.
    normalizer.setUp (testRate, 0.4f, 60.0f);
    auto sumSquares = 0.0;
    for (int n = 0; n < 2 * 44100; ++n)
    {
        const auto y = normalizer.process ((n & 1) ? 0.1f : -0.1f);
        if (n >= 44100)
            sumSquares += (double) y * y;
    }
    EXPECT_NEAR (std::sqrt (sumSquares / 44100.0), 0.4, 0.01);
}

TEST (MachineryBreakpointWave, SeedZeroActsAsOneAndLowFrequencyIsFloored)
{
    BreakpointWave zero, one;
    zero.prepare (testRate, 0u, 0.01f);
    one.prepare (testRate, 1u, 0.01f);
    // 0.01 Hz would give 4410000 samples; a floor of 0.1 Hz gives 441000.
    EXPECT_FLOAT_EQ (zero.periodSamples, 441000.0f);

    auto durationSum = 0.0f;
    for (auto d : one.durations)
        durationSum += d;
    EXPECT_NEAR (durationSum, 1.0f, 1e-5f);
    EXPECT_EQ (one.startAmplitude, one.amplitudes[0]);
    EXPECT_EQ (one.endAmplitude, one.amplitudes[1]);

    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ (zero.next(), one.next());
}

TEST (MachineryBreakpointWave, StaysBoundedAndKeepsItsPeriod)
{
    BreakpointWave wave;
    wave.prepare (testRate, 48759u, 140.0f);
    wave.stepSize = 1.0f;
    int cycles = 0;
    int previousIndex = wave.index;
    for (int n = 0; n < 5 * 44100; ++n)
    {
        const auto y = wave.next();
        ASSERT_TRUE (std::isfinite (y));
        ASSERT_LE (std::abs (y), 1.0f);
        // The index can stay at 0 for several samples, so a cycle counts on the change back to 0.
        if (wave.index == 0 && previousIndex != 0)
            ++cycles;
        previousIndex = wave.index;
    }
    // Durations only grow within a cycle, so the period is at least nominal and
    // stays within a few times it.
    EXPECT_LE (cycles, 5 * 140 + 1);
    EXPECT_GT (cycles, 5 * 140 / 8);
}

TEST (MachineryBreakpointWave, TinyDenominatorGivesZeroStepAfterFourDraws)
{
    // Choose the state so the fourth draw has the uniform value 0.25 exactly:
    // cos(2 pi u4) is then almost 0, and so is the denominator.
    constexpr std::uint32_t fourth = 0x40000000u;
    std::uint32_t start = fourth;
    for (int i = 0; i < 4; ++i)
        start = undoStep (start);

    BreakpointWave wave;
    wave.state = start;
    wave.stepSize = 1.0f;
    EXPECT_EQ (wave.randomStep(), 0.0f);
    // The state has moved by four draws even though the step is zero, so the random sequence does
    // not depend on the outcome.
    EXPECT_EQ (wave.state, fourth);

    // Any other step is bounded by 2 x stepSize x 0.3.
    for (int i = 0; i < 10000; ++i)
        ASSERT_LE (std::abs (wave.randomStep()), 0.6f + 1e-6f);
}

TEST (MachineryBandPass, CentreClampAndUpdateCadence)
{
    EXPECT_EQ (clampCentreFrequency (10.0f, 96000.0f), 40.0f);
    EXPECT_EQ (clampCentreFrequency (50000.0f, 96000.0f), 0.45f * 96000.0f);
    EXPECT_EQ (clampCentreFrequency (1000.0f, 96000.0f), 1000.0f);

    std::int32_t countdown = 0;
    int updates = 0;
    for (int n = 0; n < 80; ++n)
        if (bandPassUpdateDue (countdown))
        {
            EXPECT_EQ (n % bandPassUpdateInterval, 0);
            ++updates;
        }
    EXPECT_EQ (updates, 10);

    BandPass filter;
    prepareBandPass (filter, 96000.0);
    EXPECT_EQ (filter.getType(), juce::dsp::StateVariableTPTFilterType::bandpass);
}

// An index of -1 goes to the last slot too, not to the first as a plain clamp would have it.
TEST (MachineryParameters, InvalidIndexAddressesLastParameter)
{
    EXPECT_EQ (parameterSlot (0, 3), 0);
    EXPECT_EQ (parameterSlot (2, 3), 2);
    EXPECT_EQ (parameterSlot (3, 3), 2);
    EXPECT_EQ (parameterSlot (-1, 3), 2);
}
} // namespace
