// The generated sample library: one readable file for every sample slot, of a
// length the loop machinery can use, in a set that exercises every loader path.

#include "CarrierTable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
const juce::File samplesFolder { ONDREL_SAMPLES_FOLDER };

double tempoTagOf (const juce::String& fileName)
{
    if (! fileName.endsWith (" BPM).wav"))
        return 0.0;
    return fileName.fromLastOccurrenceOf ("(", false, false).getDoubleValue();
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}
} // namespace

TEST (SampleLibrary, EverySlotHasAReadableFileOfAUsableLength)
{
    constexpr double longestSeconds = 10.0;
    constexpr int fewestBeats = 4, mostBeats = 16;

    for (int slot = 0; slot < Velmor::numSampleSlots; ++slot)
    {
        const juce::String name (Velmor::sampleFileNames[(size_t) slot]);
        SCOPED_TRACE (name.toStdString());
        const auto reader = readerFor (samplesFolder.getChildFile (name));
        ASSERT_NE (reader, nullptr);

        EXPECT_TRUE (reader->numChannels == 1 || reader->numChannels == 2);
        EXPECT_GT (reader->lengthInSamples, 0);
        EXPECT_LE ((double) reader->lengthInSamples / reader->sampleRate, longestSeconds);

        // A tagged loop is a whole number of beats at its tempo, to the nearest
        // sample, so it repeats on the host's beat.
        if (const auto bpm = tempoTagOf (name); bpm > 0.0)
        {
            const auto samplesPerBeat = reader->sampleRate * 60.0 / bpm;
            const auto beats = std::round ((double) reader->lengthInSamples / samplesPerBeat);
            EXPECT_LE (std::abs ((double) reader->lengthInSamples - beats * samplesPerBeat), 0.5);
            EXPECT_GE (beats, fewestBeats);
            EXPECT_LE (beats, mostBeats);
        }
    }
}

TEST (SampleLibrary, UsesEveryChannelCountRateAndBitDepthTheLoaderReads)
{
    std::set<std::tuple<unsigned, int, unsigned>> formats;
    juce::int64 totalBytes = 0;

    for (const auto* name : Velmor::sampleFileNames)
    {
        const auto file = samplesFolder.getChildFile (name);
        totalBytes += file.getSize();
        if (const auto reader = readerFor (file))
            formats.insert ({ reader->numChannels, (int) reader->sampleRate, reader->bitsPerSample });
    }

    for (const unsigned channels : { 1u, 2u })
        for (const int rate : { 44100, 48000 })
            for (const unsigned bits : { 16u, 24u })
                EXPECT_EQ (formats.count ({ channels, rate, bits }), 1u) << channels << " ch " << rate << " Hz " << bits << " bit";

    // Small enough that building both deliverables copies it in moments.
    EXPECT_LT (totalBytes, juce::int64 { 50 } * 1024 * 1024);
}

TEST (SampleLibrary, LoopsWrapWithoutAStep)
{
    // The players loop every file. At the wrap, the step from the last sample
    // to the first must look like any other step of the file, not a click.
    for (const auto* name : Velmor::sampleFileNames)
    {
        SCOPED_TRACE (name);
        const auto reader = readerFor (samplesFolder.getChildFile (name));
        ASSERT_NE (reader, nullptr);

        const auto n = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> audio ((int) reader->numChannels, n);
        reader->read (&audio, 0, n, 0, true, true);

        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const auto* x = audio.getReadPointer (c);
            std::vector<float> steps;
            for (int i = 1; i < n; ++i)
                steps.push_back (std::abs (x[i] - x[i - 1]));
            std::nth_element (steps.begin(), steps.begin() + (long) (steps.size() * 999 / 1000), steps.end());
            const auto typicalLargeStep = steps[steps.size() * 999 / 1000];
            EXPECT_LE (std::abs (x[0] - x[n - 1]), 2.0f * typicalLargeStep + 1.0e-4f);
        }
    }
}
