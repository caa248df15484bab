/*
 * Checks a fractional delay line in three ways: against a plain record of the samples pushed,
 * against JUCE's linear DelayLine, and by comparing whole-block processing with sample-by-sample
 * push and pop. The first two tests share one delay curve and one preparation routine, so both
 * cover the same fractions, clamping and negative delays. Samples come from seeded generators and
 * results are compared for exact float equality, so a change in the order of arithmetic can fail a
 * test even when it is mathematically equivalent.
 */
#include "dsp/DryDelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int glideMaximumDelay = 300;
constexpr int glideLength = 4000;

/** A delay gliding through fractions, whole samples, zero and the maximum (a
    little beyond it, clamped), then steps between a negative delay (which keeps
    the one before) and a whole one: long enough for both positions to wrap the
    ring several times. */
float glidingDelay (int i)
{
    // At i = 0 this is 150 * 1.01 = 151.5. Near i = 524 the sine peaks and gives 303, which the
    // min below cuts to 300. From 3000 on, even samples give -1 and odd ones 37.
    const auto delay = i < 3000 ? (float) glideMaximumDelay * 0.5f * (1.0f + std::sin ((float) i * 0.003f)) * 1.01f
                                : (i % 2 == 0 ? -1.0f : 37.0f);
    return std::min (delay, (float) glideMaximumDelay);
}

// A template so that JUCE's line and DryDelayLine get the same calls in the same order.
template <typename Line>
void prepareForTheGlide (Line& line)
{
    line.prepare ({ 48000.0, 512, 2 });
    line.setMaximumDelayInSamples (glideMaximumDelay);
    line.reset();
}
} // namespace

TEST (DryDelayLine, InterpolatesBetweenTheTwoSamplesAroundTheDelay)
{
    // Against the history itself: d samples behind the last one pushed is
    // x[n - floor d] + frac d (x[n - floor d - 1] - x[n - floor d]), silence
    // before the first sample.
    DryDelayLine line { glideMaximumDelay };
    prepareForTheGlide (line);
    std::vector<float> history[2];
    float delay = 0.0f;
    juce::Random random (7);
    for (int i = 0; i < glideLength; ++i)
    {
        // Models the rule for negative delays: at i = 3000 the request is -1, so the expected
        // delay stays at about 214 from i = 2999; from 3001 on it stays at 37.
        if (glidingDelay (i) >= 0.0f)
            delay = glidingDelay (i);
        const auto whole = (int) std::floor (delay);
        const auto fraction = delay - (float) whole;
        for (int channel = 0; channel < 2; ++channel)
        {
            auto& past = history[channel];
            past.push_back (2.0f * random.nextFloat() - 1.0f);
            line.pushSample (channel, past.back());
            // behind (0) is the sample just pushed. The bound is tested before the subtraction,
            // which is unsigned and would wrap for a d beyond the history.
            const auto behind = [&past] (int d) { return d < (int) past.size() ? past[past.size() - 1 - (size_t) d] : 0.0f; };
            // Kept in the form a + f * (b - a): the weighted sum (1 - f) * a + f * b can round
            // differently and would fail the exact comparison.
            const auto expected = behind (whole) + fraction * (behind (whole + 1) - behind (whole));
            ASSERT_EQ (line.popSample (channel, glidingDelay (i)), expected) << "sample " << i << " channel " << channel;
        }
    }
}

TEST (DryDelayLineReplica, MatchesJuceDelayLineSampleForSample)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> reference { glideMaximumDelay };
    DryDelayLine line { glideMaximumDelay };
    prepareForTheGlide (reference);
    prepareForTheGlide (line);

    juce::Random random (7);
    for (int i = 0; i < glideLength; ++i)
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto x = 2.0f * random.nextFloat() - 1.0f;
            reference.pushSample (channel, x);
            line.pushSample (channel, x);
            ASSERT_EQ (line.popSample (channel, glidingDelay (i)), reference.popSample (channel, glidingDelay (i)))
                << "sample " << i << " channel " << channel
                << ". JUCE's DelayLine no longer computes as JUCE 7.0.5's, which this copies; its own behaviour is "
                   "checked in the DryDelayLine suite";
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
    // One smoother for each path, because getNextValue advances its state; sharing one would give
    // the two lines different delays.
    juce::SmoothedValue<float> blockDelay, sampleDelay;
    for (auto* smoother : { &blockDelay, &sampleDelay })
    {
        smoother->reset (100);
        smoother->setCurrentAndTargetValue (12.5f);
    }

    struct Case
    {
        float target;
        int length;
        bool replace;
    };
    // Lines and smoothers carry over from case to case, so the order matters. Ramps last 100
    // samples: from 40.25 towards -1 the step is -0.4125, so the 64-sample block ends at 13.85 and
    // the next one crosses zero at its 34th sample. The 50-sample block is then negative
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
                bySample.pushSample (channel, expected[channel][i]);
                const float delayed = bySample.popSample (channel, delay);
                // Without replace the expected block stays equal to the input, so the comparison
                // also proves that process left the block alone.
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
