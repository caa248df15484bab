#include "FloatBits.h"
#include "dsp/TwoStageLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
/** The limiter's definition in double precision: the gentle stage, the brick
    wall at the threshold, the make-up gain ramped linearly over 1 ms, the clip. */
class DoubleLimiter
{
public:
    /** Prepared as the limiter is, at -10 dB and 100 ms, its gain not ramping. */
    explicit DoubleLimiter (double rate) : sampleRate (rate)
    {
        set (-10.0, 100.0);
        volume = target;
        stepsLeft = 0;
    }

    void set (double thresholdDb, double releaseMs)
    {
        gentle.design (-10.0, 4.0, 2.0, 200.0, sampleRate);
        brickWall.design (thresholdDb, 1000.0, 0.001, releaseMs, sampleRate);
        target = std::pow (10.0, 10.0 * (1.0 - 0.25) / 40.0) * std::pow (10.0, -thresholdDb / 20.0);
        stepsLeft = (int) std::floor (0.001 * sampleRate);
        step = (target - volume) / stepsLeft;
    }

    /** One block of up to two channels, as TwoStageLimiter::process takes it. */
    void process (std::vector<std::vector<double>>& channels, int numSamples)
    {
        for (size_t ch = 0; ch < channels.size(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                channels[ch][(size_t) i] = brickWall.compress (ch, gentle.compress (ch, channels[ch][(size_t) i]));
        for (int i = 0; i < numSamples; ++i)
        {
            if (stepsLeft > 0)
                volume = --stepsLeft > 0 ? volume + step : target;
            for (auto& x : channels)
                x[(size_t) i] = std::clamp (x[(size_t) i] * volume, -1.0, 1.0);
        }
    }

private:
    struct Stage
    {
        double threshold = 1.0, exponent = 0.0, attack = 0.0, release = 0.0;
        double envelope[2] {};

        static double coefficient (double timeMs, double rate)
        {
            return timeMs < 1.0e-3 ? 0.0 : std::exp (-2.0 * juce::MathConstants<double>::pi * 1000.0 / rate / timeMs);
        }
        void design (double thresholdDb, double ratio, double attackMs, double releaseMs, double rate)
        {
            threshold = std::pow (10.0, thresholdDb / 20.0);
            exponent = 1.0 / ratio - 1.0;
            attack = coefficient (attackMs, rate);
            release = coefficient (releaseMs, rate);
        }
        double compress (size_t ch, double x)
        {
            const auto level = std::abs (x);
            auto& e = envelope[ch];
            e = level + (level > e ? attack : release) * (e - level);
            return e < threshold ? x : std::pow (e / threshold, exponent) * x;
        }
    };

    double sampleRate;
    Stage gentle, brickWall;
    double volume = 1.0, target = 1.0, step = 0.0;
    int stepsLeft = 0;
};

/** Largest |float limiter - double limiter|: loud noise that drives both stages hard, a threshold and release
    moved mid-run (so the make-up gain ramps), mono and stereo, several rates,
    and blocks whose length leaves a remainder after the clip's groups of four. */
double limiterAgainstItsDefinition()
{
    double largestError = 0.0;
    for (const auto rate : { 44100.0, 96000.0 })
        for (const juce::uint32 channels : { 1u, 2u })
        {
            TwoStageLimiter limiter;
            limiter.prepare ({ rate, 256, channels });
            limiter.setThreshold (-3.0f);
            limiter.setRelease (50.0f);
            DoubleLimiter reference (rate);
            reference.set (-3.0, 50.0);

            juce::Random random (42);
            juce::AudioBuffer<float> actual ((int) channels, 256);
            std::vector<std::vector<double>> expected (channels, std::vector<double> (256));
            for (int block = 0; block < 40; ++block)
            {
                if (block == 20)
                {
                    limiter.setThreshold (-0.3f);
                    limiter.setRelease (150.0f);
                    reference.set (-0.3, 150.0);
                }
                const auto level = block % 3 == 0 ? 4.0f : 0.3f;
                for (int ch = 0; ch < (int) channels; ++ch)
                    for (int i = 0; i < 256; ++i)
                    {
                        actual.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
                        expected[(size_t) ch][(size_t) i] = actual.getSample (ch, i);
                    }

                const int length = block % 2 == 0 ? 256 : 61;
                auto actualBlock = juce::dsp::AudioBlock<float> (actual).getSubBlock (0, (size_t) length);
                limiter.process (juce::dsp::ProcessContextReplacing<float> (actualBlock));
                reference.process (expected, length);

                for (int ch = 0; ch < (int) channels; ++ch)
                    for (int i = 0; i < length; ++i)
                        largestError = std::max (largestError, std::abs ((double) actual.getSample (ch, i)
                                                                         - expected[(size_t) ch][(size_t) i]));
            }
        }
    return largestError;
}
} // namespace

TEST (TwoStageLimiter, FollowsItsDefinitionInDoublePrecision)
{
    // Float rounding in the envelopes, the powers and the make-up gain's ramp
    // keeps the output within 5e-5 of the limiter computed in double (full
    // scale is 1; 1.2e-5 is the largest found).
    EXPECT_LE (limiterAgainstItsDefinition(), 5.0e-5);
}

TEST (TwoStageLimiterReplica, MatchesJuceLimiterSampleForSample)
{
    // Loud noise that drives both stages hard, a threshold and release moved
    // mid-run (so the make-up gain ramps), mono and stereo, several rates, and
    // blocks whose length leaves a remainder after the clip's groups of four.
    for (const auto rate : { 44100.0, 96000.0 })
        for (const juce::uint32 channels : { 1u, 2u })
        {
            const juce::dsp::ProcessSpec spec { rate, 256, channels };
            juce::dsp::Limiter<float> reference;
            TwoStageLimiter limiter;
            reference.prepare (spec);
            reference.setThreshold (-3.0f);
            reference.setRelease (50.0f);
            limiter.prepare (spec);
            limiter.setThreshold (-3.0f);
            limiter.setRelease (50.0f);

            juce::Random random (42);
            juce::AudioBuffer<float> expected ((int) channels, 256), actual ((int) channels, 256);
            for (int block = 0; block < 40; ++block)
            {
                if (block == 20)
                {
                    reference.setThreshold (-0.3f);
                    reference.setRelease (150.0f);
                    limiter.setThreshold (-0.3f);
                    limiter.setRelease (150.0f);
                }
                const auto level = block % 3 == 0 ? 4.0f : 0.3f;
                for (int ch = 0; ch < (int) channels; ++ch)
                    for (int i = 0; i < 256; ++i)
                        expected.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
                // The last block carries a NaN, which both clip it as JUCE's vector loop
                // and its scalar tail do (61 samples: the last one is in the tail).
                if (block == 39)
                    for (int ch = 0; ch < (int) channels; ++ch)
                        expected.setSample (ch, 10, std::numeric_limits<float>::quiet_NaN());
                actual.makeCopyOf (expected, true);

                const size_t length = block % 2 == 0 ? 256 : 61;
                auto expectedBlock = juce::dsp::AudioBlock<float> (expected).getSubBlock (0, length);
                auto actualBlock = juce::dsp::AudioBlock<float> (actual).getSubBlock (0, length);
                reference.process (juce::dsp::ProcessContextReplacing<float> (expectedBlock));
                limiter.process (juce::dsp::ProcessContextReplacing<float> (actualBlock));

                for (int ch = 0; ch < (int) channels; ++ch)
                    for (int i = 0; i < 256; ++i)
                        ASSERT_EQ (bitsOf (actual.getSample (ch, i)), bitsOf (expected.getSample (ch, i)))
                            << "rate " << rate << " channels " << channels << " block " << block << " sample " << i
                            << ". JUCE's limiter no longer computes as JUCE 7.0.5's, which this copies (or the C "
                               "library's powf rounds differently for one of them); the copy's own definition is "
                               "checked in the TwoStageLimiter suite";
            }
        }
}
