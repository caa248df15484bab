#include "FloatBits.h"
#include "dsp/TwoStageLimiter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

TEST (TwoStageLimiter, MatchesJuceLimiterSampleForSample)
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
                            << "rate " << rate << " channels " << channels << " block " << block << " sample " << i;
            }
        }
}
