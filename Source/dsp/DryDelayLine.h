#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** A fractional delay with linear interpolation that behaves exactly like
    juce::dsp::DelayLine<float, Linear> driven by pushSample and popSample: the
    same ring, positions, clamping and interpolation, so the two give
    bit-identical output. Its per-sample steps wrap with a compare instead of
    JUCE's integer divisions. The copy is of JUCE 7.0.5's DelayLine; what it
    promises whatever JUCE does is the output of its own formula, exactly:
    d samples behind the last one pushed, x[n - floor d] + frac d
    (x[n - floor d - 1] - x[n - floor d]). setDelay takes a delay that is not
    a number as none.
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

        // A read lags the write of the same step by lag samples of the ring (the
        // second value by one more); while a chunk is shorter than what is left of
        // the ring, writing the chunk first changes no value a read of it sees.
        const int lag = (read + delayInt - write + size) % size;
        int done = 0;
        if (lag + 1 + chunkLength < size)
        {
            for (; done < numSamples; done += chunkLength)
            {
                const int count = std::min (chunkLength, numSamples - done);
                runChunk (ring, samples + done, count, write, read, replace);
            }
        }

        const int offset = delayInt;
        const float fraction = delayFrac;
        for (int i = done; i < numSamples; ++i)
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

    static constexpr int chunkLength = 256;

    /** count samples of runSteady's loop: all writes, then the reads, whose
        values lie on a descending run of the ring. */
    void runChunk (float* ring, float* samples, int count, int& write, int& read, bool replace) noexcept
    {
        const int size = totalSize;
        // Writes run down the ring, in pieces that stop at its start.
        for (int i = 0; i < count;)
        {
            const int piece = std::min (count - i, write + 1);
            float* top = ring + write;
            for (int m = 0; m < piece; ++m)
                top[-m] = samples[i + m];
            i += piece;
            write -= piece;
            if (write < 0)
                write += size;
        }

        if (replace)
        {
            // The first value of sample i is taken at (read - i + delayInt) mod size,
            // its second value at one above: the first value of sample i - 1.
            float run[chunkLength + 1];
            int position = (read + delayInt + 1) % size;
            for (int k = 0; k <= count;)
            {
                const int piece = std::min (count + 1 - k, position + 1);
                const float* top = ring + position;
                for (int m = 0; m < piece; ++m)
                    run[k + m] = top[-m];
                k += piece;
                position -= piece;
                if (position < 0)
                    position += size;
            }

            const float fraction = delayFrac;
            for (int i = 0; i < count; ++i)
            {
                const float value1 = run[i + 1];
                const float value2 = run[i];
                samples[i] = value1 + fraction * (value2 - value1);
            }
        }
        read = ((read - count) % size + size) % size;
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
