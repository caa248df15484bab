#include "BandPassBank.h"
#include "EnvelopeFollower.h"
#include "TextureCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

namespace
{
struct BandCase
{
    float cutoffHz;
    float resonance;
    double rate;
};

// The bank must be a drop-in for JUCE's filter: bit-identical output, also when
// a band is re-tuned mid-stream (state kept) and when each band has its own input.
TEST (BandPassBankReplica, MatchesJuceStateVariableBandPassExactly)
{
    const BandCase cases[] { { 50.0f, 0.79f, 96000.0 }, { 355.7f, 0.4f, 88200.0 }, { 2530.3f, 1.0f, 96000.0 },
                             { 18000.0f, 0.2125f, 192000.0 }, { 730.0f, 12.0f, 96000.0 } };
    constexpr int numBands = (int) std::size (cases);
    constexpr int numSamples = 4096;
    constexpr int retuneAt = 1500;

    for (const bool ownInputs : { false, true })
    {
        SCOPED_TRACE (ownInputs ? "per-band inputs" : "shared input");
        BandPassBank bank;
        std::array<juce::dsp::StateVariableTPTFilter<float>, numBands> reference;

        for (int j = 0; j < numBands; ++j)
        {
            const auto& c = cases[j];
            auto& filter = reference[(size_t) j];
            filter.prepare ({ c.rate, 512, 1 });
            filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
            filter.setCutoffFrequency (c.cutoffHz);
            filter.setResonance (c.resonance);
            bank.setBand (j, c.cutoffHz, c.resonance, c.rate);
        }

        juce::Random random (7);
        std::array<float, BandPassBank::maxBands> inputs {}, outputs {};

        for (int i = 0; i < numSamples; ++i)
        {
            if (i == retuneAt)
            {
                for (int j = 0; j < numBands; ++j)
                {
                    const auto retuned = cases[j].cutoffHz * 1.5f;
                    reference[(size_t) j].setCutoffFrequency (retuned);
                    bank.setBand (j, retuned, cases[j].resonance, cases[j].rate);
                }
            }

            const auto x = random.nextFloat() * 2.0f - 1.0f;

            if (ownInputs)
            {
                for (int j = 0; j < numBands; ++j)
                    inputs[(size_t) j] = x * (float) (j + 1) * 0.25f;
                bank.process (inputs.data(), outputs.data(), numBands);
            }
            else
            {
                inputs.fill (x);
                bank.process (x, outputs.data(), numBands);
            }

            for (int j = 0; j < numBands; ++j)
                ASSERT_EQ (outputs[(size_t) j], reference[(size_t) j].processSample (0, inputs[(size_t) j]))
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

        const auto attackSamples = (int) std::lround (c.attackMs * 0.001f * c.rate);
        for (int i = 0; i < attackSamples; ++i)
            follower.follow (1.0f);
        EXPECT_NEAR (follower.value, 1.0f - std::exp (-1.0f), 0.01f);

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

    for (int i = 0; i < 96000 && follower.value > 0.0f; ++i)
    {
        follower.follow (0.0f);
        ASSERT_TRUE (follower.value == 0.0f || follower.value >= EnvelopeFollower::silenceFloor);
    }

    EXPECT_EQ (follower.value, 0.0f);
}

float magnitudeAt (const BiquadCoefficients& s, float frequencyHz, float rate)
{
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

    EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 100.0f, rate)), 0.0f, 1.0e-4f);
    EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 20000.0f, rate)), 0.0f, 1.0e-4f);

    for (const auto amount : { 0.5f, 1.0f })
    {
        core->setOutputShelf (amount);
        const auto shelfDb = 9.0f * amount;
        EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 20.0f, rate)), 0.0f, 0.01f);
        EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 6000.0f, rate)), 0.5f * shelfDb, 0.3f);
        EXPECT_NEAR (decibels (magnitudeAt (core->outputShelf, 40000.0f, rate)), shelfDb, 0.15f);
    }
}
} // namespace
