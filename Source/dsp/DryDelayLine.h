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

private:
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
