#pragma once

// Small sample files and a scripted host transport for the tests of the sample
// carriers, the render worker and static mode.

#include "PluginProcessor.h"
#include "SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace SampleFixtures
{
/** A fresh folder, removed with everything in it at the end of the test. */
class TemporaryFolder
{
public:
    // A fresh unique name: test programs run side by side, and a name merely
    // unused at the moment of asking could be taken (and deleted) by another.
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("OndrelSamples-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    const juce::File folder;
};

using Samples = std::function<float (int channel, int index)>;

/** Writes a PCM WAV file through JUCE's own writer. */
inline void writeWav (const juce::File& file, int channels, double rate, int bits, int length, const Samples& samples)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            audio.setSample (channel, i, samples (channel, i));

    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    stream.release(); // the writer owns it now
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, length));
}

inline Samples sine (float hz, double rate, float amplitude = 0.5f)
{
    return [=] (int, int i)
    { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate); };
}

/** A source built in memory, as loadSampleSource would leave it. */
inline std::shared_ptr<Velmor::SampleSource> makeSource (int length, double rate, float bpm, const Samples& samples)
{
    auto source = std::make_shared<Velmor::SampleSource>();
    source->sampleRate = rate;
    source->bpm = bpm;
    source->mono.setSize (1, length);
    source->stereo.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        source->mono.setSample (0, i, samples (0, i));
        source->stereo.setSample (0, i, samples (0, i));
        source->stereo.setSample (1, i, samples (1, i));
    }
    return source;
}

/** A host transport the test moves by hand. */
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        if (bpm > 0.0)
            info.setBpm (bpm);
        info.setPpqPosition (ppq);
        return info;
    }

    /** Moves the position on by one block of the given length. */
    void advance (int samples, double rate)
    {
        if (playing)
            ppq += (double) samples / rate * bpm / 60.0;
    }

    bool present = true;
    bool playing = true;
    double bpm = 120.0;
    double ppq = 0.0;
};

/** Points the processor's sample loading at a folder of the test's own. */
inline void useSamplesFolder (VelmorAudioProcessor& processor, const juce::File& folder)
{
    const juce::ScopedLock lock (processor.core.coreLock);
    processor.core.samplesFolder = folder;
}

/** Calls step until done() or the wall-clock limit passes; returns done(). */
inline bool keepRunningUntil (const std::function<bool()>& done, const std::function<void()>& step,
                              int limitMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        step();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace SampleFixtures
