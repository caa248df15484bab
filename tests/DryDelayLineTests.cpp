#include "dsp/DryDelayLine.h"

#include <gtest/gtest.h>

TEST (DryDelayLine, MatchesJuceDelayLineSampleForSample)
{
    // A delay gliding through fractions, whole samples, zero and the maximum,
    // long enough for both positions to wrap the ring several times.
    constexpr int maximumDelay = 300;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> reference { maximumDelay };
    DryDelayLine line { maximumDelay };
    const juce::dsp::ProcessSpec spec { 48000.0, 512, 2 };
    reference.prepare (spec);
    reference.setMaximumDelayInSamples (maximumDelay);
    reference.reset();
    line.prepare (spec);
    line.setMaximumDelayInSamples (maximumDelay);
    line.reset();

    juce::Random random (7);
    for (int i = 0; i < 4000; ++i)
    {
        const auto delay = i < 3000 ? (float) maximumDelay * 0.5f * (1.0f + std::sin ((float) i * 0.003f)) * 1.01f
                                    : (i % 2 == 0 ? -1.0f : 37.0f);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto x = 2.0f * random.nextFloat() - 1.0f;
            reference.pushSample (channel, x);
            line.pushSample (channel, x);
            ASSERT_EQ (line.popSample (channel, std::min (delay, (float) maximumDelay)),
                       reference.popSample (channel, std::min (delay, (float) maximumDelay)))
                << "sample " << i << " channel " << channel;
        }
    }
}
