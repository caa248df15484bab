#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** A fractional delay with linear interpolation that behaves exactly like
    juce::dsp::DelayLine<float, Linear> driven by pushSample and popSample: the
    same ring, positions, clamping and interpolation, so the two give
    bit-identical output. Its per-sample steps wrap with a compare instead of
    JUCE's integer divisions. setDelay takes a delay that is not a number as none.
    prepare and setMaximumDelayInSamples allocate; the rest is audio-thread safe. */
class DryDelayLine
{
public:
    explicit DryDelayLine (int maximumDelayInSamples) { setMaximumDelayInSamples (maximumDelayInSamples); }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        channels.resize (spec.numChannels);
        writePos.resize (spec.numChannels);
        readPos.resize (spec.numChannels);
        resizeRings();
        reset();
    }

    void setMaximumDelayInSamples (int maximumDelayInSamples)
    {
        totalSize = std::max (minimumSize, maximumDelayInSamples + 1);
        resizeRings();
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

    void reset() noexcept
    {
        std::fill (writePos.begin(), writePos.end(), 0);
        std::fill (readPos.begin(), readPos.end(), 0);
        for (auto& ring : channels)
            std::fill (ring.begin(), ring.end(), 0.0f);
    }

    void setDelay (float newDelayInSamples) noexcept
    {
        delay = std::isnan (newDelayInSamples) ? 0.0f
                                               : juce::jlimit (0.0f, (float) getMaximumDelayInSamples(), newDelayInSamples);
        delayInt = static_cast<int> (std::floor (delay));
        delayFrac = delay - (float) delayInt;
    }

    void pushSample (int channel, float sample) noexcept
    {
        auto& position = writePos[(size_t) channel];
        channels[(size_t) channel][(size_t) position] = sample;
        position = position == 0 ? totalSize - 1 : position - 1;
    }

    /** The sample delayInSamples behind the last one pushed (a negative delay
        keeps the one set before), then steps the read position. */
    float popSample (int channel, float delayInSamples = -1.0f) noexcept
    {
        if (delayInSamples >= 0.0f)
            setDelay (delayInSamples);

        auto& position = readPos[(size_t) channel];
        const auto& ring = channels[(size_t) channel];
        auto index1 = position + delayInt;
        auto index2 = index1 + 1;
        if (index2 >= totalSize)
        {
            index1 -= index1 >= totalSize ? totalSize : 0;
            index2 -= totalSize;
        }
        const auto value1 = ring[(size_t) index1];
        const auto value2 = ring[(size_t) index2];

        position = position == 0 ? totalSize - 1 : position - 1;
        return value1 + delayFrac * (value2 - value1);
    }

    /** For each sample, pushSample on every channel followed by popSample with
        the smoother's next value as the delay; with replace the popped samples
        overwrite the pushed ones. Channel by channel while the delay holds still. */
    template <typename Smoother>
    void process (float* const* samples, int numChannels, int numSamples, Smoother& delaySmoother, bool replace) noexcept
    {
        if (! delaySmoother.isSmoothing())
        {
            if (const float steadyDelay = delaySmoother.getTargetValue(); steadyDelay >= 0.0f)
                setDelay (steadyDelay);
            for (int channel = 0; channel < numChannels; ++channel)
                runSteady (channel, samples[channel], numSamples, replace);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const float delayNow = delaySmoother.getNextValue();
            for (int channel = 0; channel < numChannels; ++channel)
            {
                pushSample (channel, samples[channel][i]);
                const float delayed = popSample (channel, delayNow);
                if (replace)
                    samples[channel][i] = delayed;
            }
        }
    }

private:
    /** pushSample then popSample per sample at the delay already set. */
    void runSteady (int channel, float* samples, int numSamples, bool replace) noexcept
    {
        float* ring = channels[(size_t) channel].data();
        int write = writePos[(size_t) channel];
        int read = readPos[(size_t) channel];
        const int size = totalSize;
        const int offset = delayInt;
        const float fraction = delayFrac;
        for (int i = 0; i < numSamples; ++i)
        {
            ring[write] = samples[i];
            write = write == 0 ? size - 1 : write - 1;

            auto index1 = read + offset;
            auto index2 = index1 + 1;
            if (index2 >= size)
            {
                index1 -= index1 >= size ? size : 0;
                index2 -= size;
            }
            const auto value1 = ring[index1];
            const auto value2 = ring[index2];
            read = read == 0 ? size - 1 : read - 1;
            if (replace)
                samples[i] = value1 + fraction * (value2 - value1);
        }
        writePos[(size_t) channel] = write;
        readPos[(size_t) channel] = read;
    }

    void resizeRings()
    {
        for (auto& ring : channels)
            ring.assign ((size_t) totalSize, 0.0f);
    }

    static constexpr int minimumSize = 4;

    std::vector<std::vector<float>> channels;
    std::vector<int> writePos, readPos;
    int totalSize = minimumSize;
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
