#include "SampleSource.h"

#include "RegularFile.h"
#include "WellFormedWav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

namespace Velmor
{
namespace
{
constexpr int tagSearchSpan = 6;
constexpr double pseudoStereoOffsetSeconds = 0.007;
constexpr float pseudoStereoDepth = 0.5f * 0.6f;
constexpr int minPseudoStereoLength = 8;
constexpr double silentEnergy = 1e-12;

float energyMatchingGain (double target, double actual) noexcept
{
    // Energy goes with the square of amplitude, hence the root: target 1 and actual 4 give a gain
    // of 0.5. Near silence the gain stays 1, which avoids dividing by almost nothing.
    return actual > silentEnergy ? (float) std::sqrt (target / actual) : 1.0f;
}

/** Non-finite samples become silence and absurd ones are held at the bound. */
void boundSamples (float* const* channels, int numChannels, int n) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = channels[channel];
        for (int i = 0; i < n; ++i)
            samples[i] = std::isfinite (samples[i])
                             ? juce::jlimit (-maxSampleMagnitude, maxSampleMagnitude, samples[i])
                             : 0.0f;
    }
}
/** Writes a decorrelated pair made from mid into left and right, each with
    mid's energy; mid is n samples apart from both. */
void decorrelate (float* left, float* right, const float* mid, int n, double sampleRate) noexcept
{
    auto offset = (int) std::llround (sampleRate * pseudoStereoOffsetSeconds);
    offset = offset <= 0 ? 1 : std::min (offset, n / 2);

    double midEnergy = 0.0, leftEnergy = 0.0, rightEnergy = 0.0;
    for (int j = 0; j < n; ++j)
    {
        const float m = mid[j];
        const float side = (m - mid[(j + offset) % n]) * pseudoStereoDepth;
        left[j] = m + side;
        right[j] = m - side;
        midEnergy += (double) m * m;
        leftEnergy += (double) left[j] * left[j];
        rightEnergy += (double) right[j] * right[j];
    }

    juce::FloatVectorOperations::multiply (left, energyMatchingGain (midEnergy, leftEnergy), n);
    juce::FloatVectorOperations::multiply (right, energyMatchingGain (midEnergy, rightEnergy), n);
}
} // namespace

float tempoFromFileName (const juce::String& fileName)
{
    const int tag = fileName.indexOfIgnoreCase ("bpm");
    if (tag < 0)
        return 0.0f;

    juce::String digits;
    // Walks backwards from the tag, skipping other characters until the first digit and stopping
    // at the first non-digit after it. In "Loop (120 BPM).wav" it passes the space, collects 0, 2,
    // 1 in front of each other and stops at the bracket, giving 120.
    for (int i = tag - 1; i >= std::max (0, tag - tagSearchSpan); --i)
    {
        const auto character = fileName[i];
        if (juce::CharacterFunctions::isDigit (character))
            digits = juce::String::charToString (character) + digits;
        else if (digits.isNotEmpty())
            break;
    }

    return digits.isEmpty() ? 0.0f : digits.getFloatValue();
}

std::shared_ptr<SampleSource> loadSampleSource (const juce::File& file, float bpm)
{
    // The WAV format alone: another decoder, handed a stream of its own format
    // under a .wav name, might decode all of it before any cap applies. The
    // stream holds only the sample data the file really has, so the reader's
    // length is what can be decoded.
    auto stream = wellFormedWavStream (openRegularFile (file));
    if (stream == nullptr)
        return {};
    const std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr || reader->numChannels < 1 || (int) reader->numChannels > maxDecodeChannels)
        return {};

    // Judged from the header, before anything is decoded or allocated.
    const double rate = reader->sampleRate;
    const auto present = reader->lengthInSamples;
    const double cap = maxDecodeSeconds * std::min (std::max (rate, 0.0), maxDecodeRate);
    if (present < 0 || (double) present > cap || present > maxSourceBytes / sourceBytesPerFrame)
        return {};

    auto source = std::make_shared<SampleSource>();
    source->sampleRate = rate;
    source->bpm = bpm;
    const int n = (int) present;
    source->mono.setSize (1, n);
    source->stereo.setSize (2, n);
    source->mono.clear();
    source->stereo.clear();
    if (n == 0)
        return source;

    if (reader->numChannels == 1)
    {
        reader->read (source->mono.getArrayOfWritePointers(), 1, 0, n);
        boundSamples (source->mono.getArrayOfWritePointers(), 1, n);
        // The mono buffer is the mid of the pair: no third buffer is needed.
        source->stereo.copyFrom (0, 0, source->mono, 0, 0, n);
        source->stereo.copyFrom (1, 0, source->mono, 0, 0, n);
        if (n >= minPseudoStereoLength && rate > 0.0)
            decorrelate (source->stereo.getWritePointer (0), source->stereo.getWritePointer (1),
                         source->mono.getReadPointer (0), n, rate);
        return source;
    }

    // The first two channels are read straight into the stereo pair, which is
    // then scaled in place.
    reader->read (source->stereo.getArrayOfWritePointers(), 2, 0, n);
    boundSamples (source->stereo.getArrayOfWritePointers(), 2, n);

    const auto* left = source->stereo.getReadPointer (0);
    const auto* right = source->stereo.getReadPointer (1);
    auto* mono = source->mono.getWritePointer (0);
    double monoEnergy = 0.0, pairEnergy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        mono[i] = (left[i] + right[i]) * 0.5f;
        monoEnergy += (double) mono[i] * mono[i];
        pairEnergy += ((double) left[i] * left[i] + (double) right[i] * right[i]) * 0.5;
    }

    // The stereo pair is brought to the energy of the mono mix, so a wide file
    // plays as loud as its rendered (mono-derived) loops.
    source->stereo.applyGain (energyMatchingGain (monoEnergy, pairEnergy));
    return source;
}

void makePseudoStereo (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 2 || n < minPseudoStereoLength || ! (sampleRate > 0.0))
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    std::vector<float> mid ((size_t) n);
    for (int j = 0; j < n; ++j)
        mid[(size_t) j] = (left[j] + right[j]) * 0.5f;
    decorrelate (left, right, mid.data(), n, sampleRate);
}

void limitPeak (juce::AudioBuffer<float>& buffer, float target)
{
    if (! (target > 0.0f))
        return;

    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));

    // One gain for all channels keeps their balance; a peak of 2 with target 0.5 scales everything
    // by 0.25.
    if (peak > 0.0f && target < peak)
        buffer.applyGain (target / peak);
}
} // namespace Velmor
