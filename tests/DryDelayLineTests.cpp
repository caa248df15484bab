/*
 * Holds DryDelayLine to exact results from two sides: against JUCE's linearly interpolated delay
 * line, and its block call against its own push and pop. Both tests feed seeded noise and equal
 * delays to the two sides and compare floats for equality, so even a difference in rounding fails.
 * Ring state carries over between samples and blocks, so both sides need their calls in step.
 */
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
        // The sweep runs from almost 0 up to 300 * 0.5 * 2 * 1.01 = 303, which std::min cuts to
        // 300, so the delay rests at the maximum for a while. From sample 3000 on, -1 on even
        // samples keeps the delay of the sample before.
        const auto delay = i < 3000 ? (float) maximumDelay * 0.5f * (1.0f + std::sin ((float) i * 0.003f)) * 1.01f
                                    : (i % 2 == 0 ? -1.0f : 37.0f);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto x = 2.0f * random.nextFloat() - 1.0f;
            // Pushing comes first, so a delay of zero returns the sample just written.
            reference.pushSample (channel, x);
            line.pushSample (channel, x);
            ASSERT_EQ (line.popSample (channel, std::min (delay, (float) maximumDelay)),
                       reference.popSample (channel, std::min (delay, (float) maximumDelay)))
                << "sample " << i << " channel " << channel;
        }
    }
}

TEST (DryDelayLine, BlockProcessMatchesPushAndPop)
{
    // Blocks at a steady delay, at a gliding one and at a negative one (which
    // keeps the delay before), with and without replacing the block.
    constexpr int maximumDelay = 300;
    const juce::dsp::ProcessSpec setup { 48000.0, 512, 2 };
    DryDelayLine byBlock { maximumDelay }, bySample { maximumDelay };
    for (auto* line : { &byBlock, &bySample })
    {
        line->prepare (setup);
        line->setMaximumDelayInSamples (maximumDelay);
        line->reset();
    }
    // Reading a smoother advances it, so each side has its own, started alike.
    juce::SmoothedValue<float> blockDelay, sampleDelay;
    for (auto* smoother : { &blockDelay, &sampleDelay })
    {
        // A new target takes 100 samples to reach: 12.5 to 40.25 glides for the first 100 of 257
        // samples, then holds.
        smoother->reset (100);
        smoother->setCurrentAndTargetValue (12.5f);
    }

    struct Case
    {
        float target;
        int length;
        bool replace;
    };
    // The cases build on each other. The glide from 40.25 to -1 ends 36 samples into the block of
    // 100 (64 + 36), so it turns negative inside a block, and the block of 50 is negative
    // throughout.
    const Case cases[] { { 12.5f, 333, true }, { 40.25f, 257, true }, { 40.25f, 512, false },
                         { -1.0f, 64, true }, { -1.0f, 100, true }, { -1.0f, 50, true }, { 299.0f, 700, true },
                         { 299.0f, 90, true }, { 0.0f, 300, true }, { 0.0f, 30, true } };

    juce::Random random (11);
    for (const auto& c : cases)
    {
        std::vector<float> left ((size_t) c.length), right ((size_t) c.length);
        for (int i = 0; i < c.length; ++i)
        {
            left[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;
            right[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;
        }
        auto expectedLeft = left, expectedRight = right;

        blockDelay.setTargetValue (c.target);
        float* channels[] { left.data(), right.data() };
        byBlock.process (channels, 2, c.length, blockDelay, c.replace);

        sampleDelay.setTargetValue (c.target);
        float* expected[] { expectedLeft.data(), expectedRight.data() };
        for (int i = 0; i < c.length; ++i)
        {
            const float delay = sampleDelay.getNextValue();
            for (int channel = 0; channel < 2; ++channel)
            {
                // The line is pushed and popped even when the block is kept, so the next case
                // starts from equal positions.
                bySample.pushSample (channel, expected[channel][i]);
                const float delayed = bySample.popSample (channel, delay);
                if (c.replace)
                    expected[channel][i] = delayed;
            }
        }

        for (int i = 0; i < c.length; ++i)
        {
            ASSERT_EQ (left[(size_t) i], expectedLeft[(size_t) i]) << "target " << c.target << " sample " << i;
            ASSERT_EQ (right[(size_t) i], expectedRight[(size_t) i]) << "target " << c.target << " sample " << i;
        }
    }
}
