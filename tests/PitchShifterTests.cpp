#include "ToneAnalysis.h"
#include "pitch/OverlapAddStft.h"
#include "pitch/PitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int hostBlock = 512;
constexpr float rightLevel = 0.8f;

struct StereoSignal
{
    std::vector<float> left, right;
};

// Runs the whole signal through the shifter in host-sized blocks.
StereoSignal shift (PitchShifter& shifter, const StereoSignal& input, int blockSize = hostBlock)
{
    const auto length = (int) input.left.size();
    StereoSignal output { std::vector<float> ((std::size_t) length), std::vector<float> ((std::size_t) length) };
    for (int start = 0; start < length; start += blockSize)
    {
        const int count = std::min (blockSize, length - start);
        const float* inputs[] = { input.left.data() + start, input.right.data() + start };
        float* outputs[] = { output.left.data() + start, output.right.data() + start };
        shifter.shiftBlock (inputs, count, outputs, count);
    }
    return output;
}

// A sine that starts at `onset`, the right channel slightly quieter and out of phase.
StereoSignal sine (double sampleRate, double frequency, float amplitude, int length, int onset)
{
    StereoSignal signal { std::vector<float> ((std::size_t) length), std::vector<float> ((std::size_t) length) };
    for (int i = onset; i < length; ++i)
    {
        const double phase = twoPi * frequency * (double) (i - onset) / sampleRate;
        signal.left[(std::size_t) i] = amplitude * (float) std::sin (phase);
        signal.right[(std::size_t) i] = rightLevel * amplitude * (float) std::sin (phase + 1.0);
    }
    return signal;
}

// A segment multiplied by a Hann window, ready for amplitude measurements.
struct WindowedSegment
{
    WindowedSegment (const std::vector<float>& x, int begin, int end)
    {
        const int length = end - begin;
        samples.resize ((std::size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / length);
            samples[(std::size_t) i] = w * x[(std::size_t) (begin + i)];
            windowSum += w;
        }
    }

    // Amplitude of the component at `frequency` (Goertzel).
    double amplitudeAt (double frequency, double sampleRate) const
    {
        return windowedAmplitude (samples, windowSum, frequency, sampleRate);
    }

    // The strongest component between low and high: a coarse scan, then a fine one.
    double dominantFrequency (double sampleRate, double low, double high) const
    {
        auto scan = [&] (double from, double to, double step)
        {
            double best = from, bestAmplitude = -1.0;
            for (double f = from; f <= to; f += step)
                if (const double a = amplitudeAt (f, sampleRate); a > bestAmplitude)
                {
                    bestAmplitude = a;
                    best = f;
                }
            return best;
        };
        constexpr double coarseStep = 2.0, fineStep = 0.125;
        const double coarse = scan (low, high, coarseStep);
        return scan (coarse - coarseStep, coarse + coarseStep, fineStep);
    }

    std::vector<double> samples;
    double windowSum = 0.0;
};

double rms (const std::vector<float>& x, int begin, int end)
{
    double sum = 0.0;
    for (int i = begin; i < end; ++i)
        sum += (double) x[(std::size_t) i] * x[(std::size_t) i];
    return std::sqrt (sum / (end - begin));
}
} // namespace

TEST (PitchShifter, PlansBlockIntervalFftAndLatencyPerRate)
{
    struct Case
    {
        double rate;
        int block, interval, fftSize, bins, latency;
    };
    const Case cases[] = { { 44100.0, 529, 132, 640, 320, 529 },
                           { 48000.0, 576, 144, 640, 320, 576 },
                           { 96000.0, 1152, 288, 1280, 640, 1152 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        PitchShifter shifter;
        const auto layout = shifter.prepare (c.rate, hostBlock);
        EXPECT_EQ (shifter.getBlockLength(), c.block);
        EXPECT_EQ (shifter.getInterval(), c.interval);
        EXPECT_EQ (shifter.getFftSize(), c.fftSize);
        EXPECT_EQ (shifter.getBinCount(), c.bins);
        EXPECT_EQ (shifter.getLatencySamples(), c.latency);
        EXPECT_EQ (layout.latencySamples, c.latency);
        EXPECT_EQ (layout.scratchSamples, hostBlock);
    }

    PitchShifter shifter;
    EXPECT_EQ (shifter.prepare (48000.0, 0).scratchSamples, 1);
}

TEST (PitchShifter, SteadySineComesOutTransposedAndDelayedByTheLatency)
{
    constexpr double rate = 48000.0;
    constexpr double inputFrequency = 1000.0;
    constexpr float amplitude = 0.5f;
    // The frequency scan below resolves an eighth of a hertz; PitchAccuracy measures finer.
    constexpr double toleranceCents = 3.0;
    struct Case
    {
        float semitones;
    };
    const Case cases[] = { { 12.0f }, { 7.0f }, { 3.0f }, { -12.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.semitones);
        PitchShifter shifter;
        shifter.prepare (rate, hostBlock);
        shifter.setSemitones (c.semitones);
        const int latency = shifter.getLatencySamples();

        // The sine starts after a short silence (shorter than the bypass needs),
        // once the fade-in after prepare is over.
        const int onset = shifter.getBlockLength();
        const int length = (int) rate; // one second
        const auto output = shift (shifter, sine (rate, inputFrequency, amplitude, length, onset));

        const int steadyBegin = onset + 2 * latency;
        const double expected = inputFrequency * std::pow (2.0, c.semitones / 12.0);
        for (const auto& [channel, inputAmplitude] : { std::pair { &output.left, amplitude }, std::pair { &output.right, rightLevel * amplitude } })
        {
            const WindowedSegment segment (*channel, steadyBegin, length);
            const double found = segment.dominantFrequency (rate, 0.8 * expected, 1.25 * expected);
            EXPECT_NEAR (1200.0 * std::log2 (found / expected), 0.0, toleranceCents);
            // Most of the energy sits in that one component.
            const double level = segment.amplitudeAt (found, rate);
            EXPECT_NEAR (level, inputAmplitude, 0.1 * inputAmplitude);
            EXPECT_GT (level / std::sqrt (2.0), 0.8 * rms (*channel, steadyBegin, length));
        }

        // Nothing arrives before the onset reaches the output; by one latency
        // after it, most of the level has.
        const int interval = shifter.getInterval();
        EXPECT_LT (rms (output.left, 0, onset + latency / 2), 0.05 * amplitude);
        const double steadyRms = rms (output.left, steadyBegin, length);
        EXPECT_GT (rms (output.left, onset + latency + interval, onset + latency + 3 * interval), 0.5 * steadyRms);
    }
}

TEST (PitchShifter, UntransposedSineKeepsFrequencyAndLevelDelayedByTheLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        PitchShifter shifter;
        shifter.prepare (rate, hostBlock);
        const int latency = shifter.getLatencySamples();
        const int length = (int) (rate / 2);
        const auto input = sine (rate, 440.0, 0.5f, length, 0);
        const auto output = shift (shifter, input);

        double largestError = 0.0;
        for (int t = 3 * latency; t < length; ++t)
        {
            largestError = std::max (largestError, (double) std::abs (output.left[(std::size_t) t] - input.left[(std::size_t) (t - latency)]));
            largestError = std::max (largestError, (double) std::abs (output.right[(std::size_t) t] - input.right[(std::size_t) (t - latency)]));
        }
        EXPECT_LT (largestError, 1e-3);
    }
}

TEST (PitchShifter, SilentInputPassesThroughUndelayedAfterTwoBlocks)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    PitchShifter shifter;
    shifter.prepare (rate, block);
    shifter.setSemitones (7.0f);
    const int silenceNeeded = 2 * shifter.getBlockLength();

    // Sound, then a near-silent signal (energy per block below the threshold), then sound again.
    const int soundLength = 8 * block;
    const int quietLength = 16 * block;
    const int length = 2 * soundLength + quietLength;
    auto input = sine (rate, 500.0, 0.5f, length, 0);
    for (int i = soundLength; i < soundLength + quietLength; ++i)
    {
        input.left[(std::size_t) i] = 1e-10f * (float) ((i % 7) - 3);
        input.right[(std::size_t) i] = -1e-10f * (float) ((i % 5) - 2);
    }
    const auto output = shift (shifter, input, block);

    // Every block that starts after 2 x block silent samples is passed through exactly.
    const int firstBypassed = soundLength + ((silenceNeeded + block - 1) / block) * block;
    for (int i = firstBypassed; i < soundLength + quietLength; ++i)
    {
        ASSERT_EQ (output.left[(std::size_t) i], input.left[(std::size_t) i]) << i;
        ASSERT_EQ (output.right[(std::size_t) i], input.right[(std::size_t) i]) << i;
    }

    // Before that the quiet signal is still being shifted: not identical to the input.
    bool differs = false;
    for (int i = soundLength; i < firstBypassed - block; ++i)
        differs = differs || output.left[(std::size_t) i] != input.left[(std::size_t) i];
    EXPECT_TRUE (differs);

    // When sound returns it is shifted again, not passed through.
    const int resumed = soundLength + quietLength;
    bool shiftedAgain = false;
    for (int i = resumed; i < length; ++i)
        shiftedAgain = shiftedAgain || output.left[(std::size_t) i] != input.left[(std::size_t) i];
    EXPECT_TRUE (shiftedAgain);
    EXPECT_GT (rms (output.left, length - 2 * block, length), 0.1);
}

TEST (PitchShifter, RecoversFromNonFiniteAndOverloudInput)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const float spikes[] = { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e30f };

    for (const float spike : spikes)
    {
        SCOPED_TRACE (spike);
        PitchShifter shifter;
        shifter.prepare (rate, block);
        shifter.setSemitones (5.0f);

        auto input = sine (rate, 500.0, 0.5f, (int) rate / 2, 0);
        for (int i = 4 * block; i < 5 * block; ++i)
            input.left[(std::size_t) i] = spike;
        const auto output = shift (shifter, input, block);

        // Once the spike has left the analysis window, output is finite and sounding again.
        const int recovered = 5 * block + 3 * shifter.getLatencySamples();
        for (int i = recovered; i < (int) output.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (output.left[(std::size_t) i])) << i;
            ASSERT_TRUE (std::isfinite (output.right[(std::size_t) i])) << i;
        }
        EXPECT_GT (rms (output.left, (int) output.left.size() - 4 * block, (int) output.left.size()), 0.1);
    }
}

TEST (PitchShifter, SilenceBypassEngagesAfterExactlyTwoBlocksOfSilentInput)
{
    struct Case
    {
        double rate;
        int hostBlock;
    };
    // Bypass is taken by the first silent host block that meets 2 x block silent samples before it.
    const Case cases[] = { { 48000.0, 1 }, { 48000.0, 100 }, { 44100.0, 64 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.hostBlock);
        PitchShifter shifter;
        shifter.prepare (c.rate, c.hostBlock);
        shifter.setSemitones (5.0f);
        const int silenceNeeded = 2 * shifter.getBlockLength();

        // Sound, then a signal far below the silence threshold but not zero, so
        // passing it through is told apart from shifting it.
        const int soundLength = (4 * shifter.getBlockLength() / c.hostBlock + 1) * c.hostBlock; // whole host blocks
        const int length = soundLength + silenceNeeded + 4 * c.hostBlock + 256;
        auto input = sine (c.rate, 700.0, 0.5f, length, 0);
        for (int i = soundLength; i < length; ++i)
        {
            input.left[(std::size_t) i] = 1e-12f * (float) ((i % 7) - 3);
            input.right[(std::size_t) i] = -1e-12f * (float) ((i % 5) - 2);
        }
        const auto output = shift (shifter, input, c.hostBlock);

        const int firstBypassed = soundLength + (silenceNeeded + c.hostBlock - 1) / c.hostBlock * c.hostBlock;
        int firstPassed = -1;
        for (int i = soundLength; i < length && firstPassed < 0; ++i)
            if (output.left[(std::size_t) i] == input.left[(std::size_t) i] && output.right[(std::size_t) i] == input.right[(std::size_t) i])
                firstPassed = i;
        EXPECT_EQ (firstPassed, firstBypassed);
        for (int i = firstBypassed; i < length; ++i)
            ASSERT_EQ (output.left[(std::size_t) i], input.left[(std::size_t) i]) << i;
    }
}

TEST (PitchShifter, StartsAfterPrepareWithATenthOfTheEarlierFramesWeight)
{
    // Right after prepare, output slots still expect the weight of frames from
    // before it; they are pre-filled with a tenth of that weight. The same
    // sine one block later (after silence that really produced those frames)
    // shows what full weights give: where the earlier frames' weight P and the
    // new frames' weight A meet, the fresh start is louder by (P + A) / (P / 10 + A).
    constexpr double rate = 48000.0;
    constexpr double resetGain = 0.1;
    PitchShifter shifter;
    shifter.prepare (rate, hostBlock);
    const int block = shifter.getBlockLength();
    const int interval = shifter.getInterval();
    const int length = 4 * block;

    auto run = [&] (int onset)
    {
        shifter.prepare (rate, hostBlock);
        shifter.setSemitones (12.0f); // a transposed frame spreads over its whole window
        return shift (shifter, sine (rate, 440.0, 0.5f, length + onset, onset)).left;
    };
    const auto fresh = run (0);
    const auto settled = run (block);

    OverlapAddStft stft;
    stft.setSizes (1, 1, (std::size_t) block, (std::size_t) interval, (std::size_t) shifter.getFftSize());
    stft.setWindow ((std::size_t) interval);
    const auto& window = stft.getSynthesisWindow();

    // A frame synthesised at output sample p covers samples p .. p + block - 1;
    // the fresh run's first frame is at 0.
    int compared = 0;
    for (int t = interval; t < block - interval; ++t)
    {
        double earlier = 0.0, later = 0.0;
        for (int p = t - t % interval - block; p <= t; p += interval)
        {
            const int j = t - p;
            if (j >= block)
                continue;
            const double weight = (double) window[(std::size_t) j] * window[(std::size_t) j];
            (p < 0 ? earlier : later) += weight;
        }
        const double reference = settled[(std::size_t) (t + block)];
        if (std::abs (reference) < 1e-5)
            continue;
        const double expected = reference * (earlier + later) / (resetGain * earlier + later);
        ASSERT_NEAR (fresh[(std::size_t) t], expected, 1e-3 * std::abs (expected) + 1e-7) << t;
        ++compared;
    }
    EXPECT_GT (compared, interval / 2);

    // Once the earlier frames' slots are used up, both runs agree exactly.
    for (int t = block - interval; t < length; ++t)
        ASSERT_EQ (fresh[(std::size_t) t], settled[(std::size_t) (t + block)]) << t;
}
