// Rendering a tempo-tagged sample into a loop for the host tempo: loop lengths,
// the choice between resampling and stretching, level, pitch and cancellation.

#include "LoopRenderer.h"
#include "SampleFixtures.h"

#include <gtest/gtest.h>

using namespace SampleFixtures;

TEST (LoopPlan, FoldsByOctavesAndRoundsToQuarterBeats)
{
    struct Case
    {
        const char* what;
        juce::int64 n;
        double fileRate;
        float fileBpm, hostBpm;
        double coreRate;
        double loopBeats;
        juce::int64 length;
        bool stretches;
        double speedRatio;
    };
    // 16 beats at 120 BPM and 44.1 kHz last 8 s; an 8-beat file at 124 BPM lasts 3.871 s.
    for (const auto& c : {
             Case { "120 for 120", 352800, 44100.0, 120.0f, 120.0f, 88200.0, 16.0, 705600, false, 1.0 },
             Case { "120 for 60: half time", 352800, 44100.0, 120.0f, 60.0f, 88200.0, 8.0, 705600, false, 1.0 },
             Case { "124 for 125", 170710, 44100.0, 124.0f, 125.0f, 88200.0, 8.0, 338688, false, 0.992 },
             Case { "120 for 100", 352800, 44100.0, 120.0f, 100.0f, 88200.0, 16.0, 846720, true, 1.2 },
             Case { "120 for 10: the fold stops at three octaves", 352800, 44100.0, 120.0f, 10.0f, 88200.0, 2.0,
                    1058400, true, 1.5 },
             Case { "shorter than a quarter beat", 2205, 44100.0, 120.0f, 120.0f, 96000.0, 0.25, 12000, false, 1.0 },
         })
    {
        const auto plan = Velmor::planTempoLoop (c.n, c.fileRate, c.fileBpm, c.hostBpm, c.coreRate);
        ASSERT_TRUE (plan.has_value()) << c.what;
        EXPECT_DOUBLE_EQ (plan->loopBeats, c.loopBeats) << c.what;
        EXPECT_EQ (plan->length, c.length) << c.what;
        EXPECT_EQ (plan->stretches, c.stretches) << c.what;
        EXPECT_NEAR (plan->speedRatio, c.speedRatio, 1e-6) << c.what;
    }

    // Nothing to render without a tempo, a rate or audio, or for a loop longer than ten minutes.
    EXPECT_FALSE (Velmor::planTempoLoop (1000, 44100.0, 0.0f, 120.0f, 96000.0));
    EXPECT_FALSE (Velmor::planTempoLoop (1000, 44100.0, 120.0f, 0.0f, 96000.0));
    EXPECT_FALSE (Velmor::planTempoLoop (0, 44100.0, 120.0f, 120.0f, 96000.0));
    EXPECT_FALSE (Velmor::planTempoLoop (1000, 0.0, 120.0f, 120.0f, 96000.0));
    EXPECT_FALSE (Velmor::planTempoLoop (1000, 44100.0, 120.0f, 120.0f, 0.0));
    EXPECT_FALSE (Velmor::planTempoLoop (1000, 44100.0, 120.0f, std::numeric_limits<float>::infinity(), 96000.0));
    EXPECT_FALSE (Velmor::planTempoLoop (44100 * 600, 44100.0, 120.0f, 0.1f, 96000.0));

    // Within ten minutes, but more memory than one render may take: five minutes
    // at a 384 kHz core rate, resampled (3 floats a sample) or stretched (5).
    const auto fiveMinutes = (juce::int64) 44100 * 300;
    EXPECT_FALSE (Velmor::planTempoLoop (fiveMinutes, 44100.0, 120.0f, 120.0f, 384000.0));
    EXPECT_FALSE (Velmor::planTempoLoop (fiveMinutes, 44100.0, 120.0f, 100.0f, 384000.0));
    const auto twentySeconds = Velmor::planTempoLoop (fiveMinutes / 15, 44100.0, 120.0f, 100.0f, 384000.0);
    ASSERT_TRUE (twentySeconds);
    EXPECT_TRUE (twentySeconds->stretches);
}

namespace
{
constexpr double coreRate = 32000.0;
const std::function<bool()> neverStop = [] { return false; };

/** Zero crossings per second of one channel: a stand-in for the pitch of a sine. */
double crossingsPerSecond (const juce::AudioBuffer<float>& buffer, double rate)
{
    // A sine changes sign twice per period, so 400 Hz reads as about 800. Zero counts as positive,
    // so silence gives no crossings.
    int crossings = 0;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if ((buffer.getSample (0, i - 1) < 0.0f) != (buffer.getSample (0, i) < 0.0f))
            ++crossings;
    return (double) crossings / ((double) buffer.getNumSamples() / rate);
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return std::max (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples()));
}
} // namespace

TEST (LoopRendering, ResamplingSqueezesTheFileIntoTheLoop)
{
    // Two beats at 124 BPM rendered for 125: resampled, so the pitch moves by 0.8 %.
    const int n = (int) std::lround (2.0 * 60.0 / 124.0 * 16000.0);
    const auto source = makeSource (n, 16000.0, 124.0f, sine (400.0f, 16000.0));
    const auto loop = Velmor::renderTempoLoop (*source, 125.0f, coreRate, neverStop);
    ASSERT_TRUE (loop.has_value());
    EXPECT_DOUBLE_EQ (loop->loopBeats, 2.0);
    EXPECT_EQ (loop->buffer.getNumChannels(), 2);
    // 0.96 s, or 30720 samples, against about 0.968 s in the file; the shorter time raises the
    // pitch.
    EXPECT_EQ (loop->buffer.getNumSamples(), (int) std::llround (60.0 / 125.0 * 2.0 * coreRate));
    EXPECT_NEAR (crossingsPerSecond (loop->buffer, coreRate), 2.0 * 400.0 * 125.0 / 124.0, 8.0);
    // Resampling may not overshoot the peak of 0.5 by more than rounding.
    EXPECT_LE (peakOf (loop->buffer), 0.5f + 1e-6f);
}

TEST (LoopRendering, StretchingKeepsThePitchAndTheLevel)
{
    // Two beats at 120 BPM rendered for 100: 1.2 times as long, same pitch.
    const int n = 16000;
    const auto source = makeSource (n, 16000.0, 120.0f, sine (250.0f, 16000.0));
    const auto loop = Velmor::renderTempoLoop (*source, 100.0f, coreRate, neverStop);
    ASSERT_TRUE (loop.has_value());
    EXPECT_DOUBLE_EQ (loop->loopBeats, 2.0);
    // The factor 2.0 here is the rate ratio from 16 to 32 kHz, not the beats: 1.2 s make 38400
    // samples.
    EXPECT_EQ (loop->buffer.getNumSamples(), (int) std::llround (1.2 * 2.0 * 16000.0));
    // 250 Hz crosses zero 500 times a second. Plain resampling would lower that to about 417, well
    // outside the tolerance.
    EXPECT_NEAR (crossingsPerSecond (loop->buffer, coreRate), 500.0, 10.0);
    EXPECT_LE (peakOf (loop->buffer), 0.5f + 1e-6f);

    const auto rms = loop->buffer.getRMSLevel (0, 0, loop->buffer.getNumSamples());
    EXPECT_NEAR (rms, 0.5f / std::sqrt (2.0f) * 0.89f, 0.05f);
}

TEST (LoopRendering, AStopRequestAbandonsTheStretch)
{
    const auto source = makeSource (16000, 16000.0, 120.0f, sine (250.0f, 16000.0));
    int asked = 0;
    // Says no to the first question and yes to the second. 100 BPM is far enough from 120 to take
    // the stretching path, which asks while it works.
    const auto loop = Velmor::renderTempoLoop (*source, 100.0f, coreRate, [&asked] { return ++asked > 1; });
    EXPECT_FALSE (loop.has_value());
    EXPECT_EQ (asked, 2) << "asked at frame 0 and frame 64";
}

TEST (LoopRendering, SilentAndTinyFilesStillGiveFiniteLoops)
{
    // The lengths cover a single sample, a handful and exactly a quarter beat (2000 samples, 0.125
    // s). 100 BPM stretches and 120 resamples, so tiny input meets both paths.
    for (const auto& [length, bpm] : { std::pair { 1, 100.0f }, std::pair { 5, 120.0f }, std::pair { 2000, 100.0f } })
    {
        const auto source = makeSource (length, 16000.0, 120.0f, [] (int, int) { return 0.0f; });
        const auto loop = Velmor::renderTempoLoop (*source, bpm, coreRate, neverStop);
        ASSERT_TRUE (loop.has_value()) << length;
        // One sample is about 0.0001 beats, which would round to nothing; the plan lifts it to a
        // quarter beat.
        EXPECT_GE (loop->loopBeats, 0.25);
        // Exact equality also fails on NaN, so a division by the level of a silent signal would be
        // caught.
        for (int i = 0; i < loop->buffer.getNumSamples(); ++i)
            ASSERT_EQ (loop->buffer.getSample (0, i), 0.0f);
    }
}
