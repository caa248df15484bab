/*
 * Checks the band-pass bank, the envelope follower and the texture core's output shelf against
 * recorded bits, closed-form values or a second implementation. Three tests repeat the same seeded
 * run of the bank: runBank keeps each sample's inputs and outputs, and the tests hash the outputs,
 * or replay the inputs through double precision filters or through JUCE's own. A replay has to
 * re-tune at the same sample and by the same factor as the run, which is why both are shared
 * constants. The follower and shelf tests build their own objects and share no state with the
 * bank's.
 */
#include "BandPassBank.h"
#include "EnvelopeFollower.h"
#include "FloatSweep.h"
#include "TextureCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <complex>
#include <memory>
#include <vector>

namespace
{
struct BandCase
{
    float cutoffHz;
    float resonance;
    double rate;
};

// The re-tune raises the highest cutoff to 18000 * 1.5 = 27000 Hz, still under half of its 192000
// Hz rate. A new case has to stay below that half as well, because the tangent in the design has
// its pole there. Changing or reordering the cases changes the recorded hash.
const BandCase bandCases[] { { 50.0f, 0.79f, 96000.0 }, { 355.7f, 0.4f, 88200.0 }, { 2530.3f, 1.0f, 96000.0 },
                             { 18000.0f, 0.2125f, 192000.0 }, { 730.0f, 12.0f, 96000.0 } };
constexpr int numBandCases = (int) std::size (bandCases);
constexpr int bankRunLength = 4096;
constexpr int bankRetuneAt = 1500;
constexpr float bankRetuneFactor = 1.5f;

using BandValues = std::array<float, BandPassBank::maxBands>;

/** What each band was given and gave, sample by sample. */
struct BankRun
{
    std::vector<BandValues> inputs, outputs;
};

/** The bank over noise, one band per case, re-tuned mid-stream (state kept);
    the bands share one input or each has its own. */
BankRun runBank (bool ownInputs)
{
    BandPassBank bank;
    for (int j = 0; j < numBandCases; ++j)
        bank.setBand (j, bandCases[j].cutoffHz, bandCases[j].resonance, bandCases[j].rate);

    BankRun run;
    // The fixed seed and one draw per sample give both ways of feeding the same noise and make the
    // hash repeatable.
    juce::Random random (7);
    for (int i = 0; i < bankRunLength; ++i)
    {
        // Re-tuned before the sample is processed, so sample 1500 is the first one filtered at the
        // new cutoff.
        if (i == bankRetuneAt)
            for (int j = 0; j < numBandCases; ++j)
                bank.setBand (j, bandCases[j].cutoffHz * bankRetuneFactor, bandCases[j].resonance, bandCases[j].rate);

        const auto x = random.nextFloat() * 2.0f - 1.0f;
        BandValues inputs {}, outputs {};
        if (ownInputs)
        {
            // The factors run from 0.25 for band 0 to 1.25 for band 4, so a band reading its
            // neighbour's input would show.
            for (int j = 0; j < numBandCases; ++j)
                inputs[(size_t) j] = x * (float) (j + 1) * 0.25f;
            bank.process (inputs.data(), outputs.data(), numBandCases);
        }
        else
        {
            // Filling every slot lets a replay read inputs[i][j] without knowing how the bank was
            // fed.
            inputs.fill (x);
            bank.process (x, outputs.data(), numBandCases);
        }
        run.inputs.push_back (inputs);
        run.outputs.push_back (outputs);
    }
    return run;
}

/** One band-pass in double precision throughout: the design and the state update. */
struct DoubleBandPass
{
    double g = 0.0, R2 = 0.0, h = 0.0, s1 = 0.0, s2 = 0.0;

    // Leaves s1 and s2 alone, so a re-tune carries the state on. A cutoff at a quarter of the rate
    // gives g = tan (pi / 4) = 1, and with resonance 1 h is then 1 / 3.
    void set (double cutoffHz, double resonance, double rate)
    {
        g = std::tan (juce::MathConstants<double>::pi * cutoffHz / rate);
        R2 = 1.0 / resonance;
        h = 1.0 / (1.0 + R2 * g + g * g);
    }

    // h solves the loop in which high depends on band and low of the same sample. With g = R2 = 1
    // and no state, x = 1 gives high = band = low = 1 / 3, whose sum is x again, and leaves s1 =
    // s2 = 2 / 3.
    double process (double x)
    {
        const auto high = h * (x - s1 * (g + R2) - s2);
        const auto band = high * g + s1;
        s1 = high * g + band;
        const auto low = band * g + s2;
        s2 = band * g + low;
        return band;
    }
};

// The bank against its own recorded output, both ways of feeding it.
TEST (BandPassBank, KeepsItsRecordedOutput)
{
    std::uint64_t hash = hashStart;
    // Shared input goes first, then own inputs, into one running hash, so this order is part of
    // the record. Slots past numBandCases are left out.
    for (const bool ownInputs : { false, true })
        for (const auto& outputs : runBank (ownInputs).outputs)
            hash = hashBits (hash, std::vector<float> (outputs.begin(), outputs.begin() + numBandCases));
    EXPECT_EQ (hash, 0x49a47198de2de6a7ull) << std::hex << hash;
}

// Float rounding in the design and in the recursion keep every band within
// 2e-6 (inputs up to 1.25) of the same filters in double (9.1e-7 is the
// largest found).
TEST (BandPassBank, FollowsItsFiltersInDoublePrecision)
{
    for (const bool ownInputs : { false, true })
    {
        const auto run = runBank (ownInputs);
        std::array<DoubleBandPass, numBandCases> reference;
        for (int j = 0; j < numBandCases; ++j)
            reference[(size_t) j].set (bandCases[j].cutoffHz, bandCases[j].resonance, bandCases[j].rate);

        double largest = 0.0;
        for (int i = 0; i < bankRunLength; ++i)
        {
            // The product is taken in float, as in runBank, so both sides get the very same cutoff
            // and only the arithmetic differs.
            if (i == bankRetuneAt)
                for (int j = 0; j < numBandCases; ++j)
                    reference[(size_t) j].set (bandCases[j].cutoffHz * bankRetuneFactor, bandCases[j].resonance,
                                               bandCases[j].rate);
            for (int j = 0; j < numBandCases; ++j)
                largest = std::max (largest, std::abs (reference[(size_t) j].process (run.inputs[(size_t) i][(size_t) j])
                                                       - run.outputs[(size_t) i][(size_t) j]));
        }
        EXPECT_LE (largest, 2.0e-6) << (ownInputs ? "per-band inputs" : "shared input");
    }
}

// The bank is a copy of JUCE's filter, bit for bit, also when a band is
// re-tuned mid-stream and when each band has its own input.
TEST (BandPassBankReplica, MatchesJuceStateVariableBandPassExactly)
{
    for (const bool ownInputs : { false, true })
    {
        SCOPED_TRACE (ownInputs ? "per-band inputs" : "shared input");
        const auto run = runBank (ownInputs);
        std::array<juce::dsp::StateVariableTPTFilter<float>, numBandCases> reference;
        for (int j = 0; j < numBandCases; ++j)
        {
            const auto& c = bandCases[j];
            auto& filter = reference[(size_t) j];
            // The rate has to be known before the cutoff is set, since the filter's coefficient
            // depends on their ratio.
            filter.prepare ({ c.rate, 512, 1 });
            filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
            filter.setCutoffFrequency (c.cutoffHz);
            filter.setResonance (c.resonance);
        }

        for (int i = 0; i < bankRunLength; ++i)
        {
            if (i == bankRetuneAt)
                for (int j = 0; j < numBandCases; ++j)
                    reference[(size_t) j].setCutoffFrequency (bandCases[j].cutoffHz * bankRetuneFactor);

            for (int j = 0; j < numBandCases; ++j)
                ASSERT_EQ (run.outputs[(size_t) i][(size_t) j], reference[(size_t) j].processSample (0, run.inputs[(size_t) i][(size_t) j]))
                    << "band " << j << " sample " << i
                    << ". JUCE's StateVariableTPTFilter no longer computes as JUCE 7.0.5's, which the bank copies";
        }
    }
}

// The attack time constant reaches 1 - 1/e of a step; the release time is a 60 dB fall.
TEST (EnvelopeFollower, AttackAndReleaseTimesMatchTheirDefinitions)
{
    struct Case
    {
        float attackMs, releaseMs, rate;
    };

    for (const auto& c : { Case { 0.5f, 20.0f, 96000.0f }, Case { 5.0f, 300.0f, 88200.0f }, Case { 1.0f, 10.0f, 192000.0f } })
    {
        EnvelopeFollower follower;
        follower.rate = c.rate;
        follower.attackMs = c.attackMs;
        follower.releaseMs = c.releaseMs;
        follower.updateCoefficients();

        // 0.5 ms at 96000 Hz is 48 samples; after one time constant a unit step should stand at 1
        // - 1/e, about 0.632.
        const auto attackSamples = (int) std::lround (c.attackMs * 0.001f * c.rate);
        for (int i = 0; i < attackSamples; ++i)
            follower.follow (1.0f);
        EXPECT_NEAR (follower.value, 1.0f - std::exp (-1.0f), 0.01f);

        // Restarting from exactly 1 makes the expected end of the release 0.001, which is -60 dB,
        // whatever the attack left behind.
        follower.value = 1.0f;
        const auto releaseSamples = (int) std::lround (c.releaseMs * 0.001f * c.rate);
        for (int i = 0; i < releaseSamples; ++i)
            follower.follow (0.0f);
        EXPECT_NEAR (follower.value, 0.001f, 0.0001f);
    }
}

TEST (EnvelopeFollower, DecayedLevelSnapsToZero)
{
    EnvelopeFollower follower;
    follower.rate = 96000.0f;
    follower.releaseMs = 10.0f;
    follower.updateCoefficients();
    follower.value = 1.0f;

    // The bound is 100 release times, so a level that never reached zero would end the loop and
    // fail the last check instead of hanging.
    for (int i = 0; i < 96000 && follower.value > 0.0f; ++i)
    {
        follower.follow (0.0f);
        ASSERT_TRUE (follower.value == 0.0f || follower.value >= EnvelopeFollower::silenceFloor);
    }

    EXPECT_EQ (follower.value, 0.0f);
}

float magnitudeAt (const BiquadCoefficients& s, float frequencyHz, float rate)
{
    // This is z to the power -1 on the unit circle, so b1 and a1 multiply it once and b2 and a2
    // twice. At 0 Hz it is 1 and the gain is (b0 + b1 + b2) / (1 + a1 + a2).
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequencyHz / rate);
    const auto numerator = (double) s.b0 + (double) s.b1 * z + (double) s.b2 * z * z;
    const auto denominator = 1.0 + (double) s.a1 * z + (double) s.a2 * z * z;
    return (float) std::abs (numerator / denominator);
}

float decibels (float gain) { return 20.0f * std::log10 (gain); }

TEST (TextureCoreOutputShelf, LiftsTheTopByNineDecibelsTimesAmount)
{
    constexpr float rate = 96000.0f;
    auto core = std::make_unique<TextureCore>();
    core->prepare (rate);

    // Straight after prepare, before any amount is set, the shelf has to be flat.
    EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 100.0f, rate)), 0.0f, 1.0e-4f);
    EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 20000.0f, rate)), 0.0f, 1.0e-4f);

    for (const auto amount : { 0.5f, 1.0f })
    {
        // The same core is set twice, so amounts that piled up would show: the second pass expects
        // 9 dB at the top, not 4.5 + 9.
        core->setOutputShelf (amount);
        const auto shelfDb = 9.0f * amount;
        EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 20.0f, rate)), 0.0f, 0.01f);
        EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 6000.0f, rate)), 0.5f * shelfDb, 0.3f);
        EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 40000.0f, rate)), shelfDb, 0.15f);
    }
}
} // namespace
