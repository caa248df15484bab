// Every sample carrier, playing its generated file through the processor,
// puts a wet signal into the mix about as loud as the built-in generators do.

#include "BuiltInGenerators.h"
#include "CarrierTable.h"
#include "PluginProcessor.h"
#include "SampleFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double settleSeconds = 0.5;
constexpr double measureSeconds = 4.0;
constexpr float toleranceDb = 4.0f;
constexpr int shards = 8;

const juce::File samplesFolder { ONDREL_SAMPLES_FOLDER };

/** Fixed full-band noise: the same values on every run. */
float noiseAt (int channel, int64_t i)
{
    auto x = (uint64_t) i * uint64_t { 0x9e3779b97f4a7c15 } + (uint64_t) channel * uint64_t { 0xbf58476d1ce4e5b9 };
    x ^= x >> 31;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 29;
    return 0.25f * ((float) (x >> 40) / (float) (uint64_t { 1 } << 24) * 2.0f - 1.0f);
}

/** The wet signal's RMS level in dB for one carrier at default settings, heard
    alone (wet only), so the dry input does not mask it. */
float wetLevelDb (int carrier)
{
    VelmorAudioProcessor processor;
    SampleFixtures::useSamplesFolder (processor, samplesFolder);
    auto* wetOnly = processor.parameters.getParameter ("wetOnly");
    wetOnly->setValueNotifyingHost (1.0f);
    auto* carrierType = processor.parameters.getParameter ("carrierType");
    carrierType->setValueNotifyingHost (carrierType->convertTo0to1 ((float) carrier));
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int64_t position = 0;
    const auto runBlock = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, noiseAt (c, position + i));
        position += blockSize;
        processor.processBlock (buffer, midi);
    };

    // A sample carrier sounds once the render worker has loaded its file.
    if (const auto slot = Velmor::sampleSlotOf (carrier); slot >= 0)
    {
        const auto& player = processor.core.samplePlayers[(size_t) slot][0];
        if (! SampleFixtures::keepRunningUntil ([&] { return player.source != nullptr; }, runBlock))
            return -200.0f;
    }

    for (int b = 0; b < (int) (settleSeconds * sampleRate / blockSize); ++b)
        runBlock();

    double sum = 0.0;
    const auto blocks = (int) (measureSeconds * sampleRate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        runBlock();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                sum += juce::square ((double) buffer.getSample (c, i));
    }
    return (float) (10.0 * std::log10 (sum / (2.0 * blocks * blockSize) + 1.0e-20));
}

float builtInMedianDb()
{
    static const float median = []
    {
        std::vector<float> levels;
        using namespace Velmor::BuiltInCarrier;
        for (const auto carrier : { white, pink, geiger, velvet, vinyl, crush, voice, resonant, radio, sizzle })
            levels.push_back (wetLevelDb (carrier));
        std::sort (levels.begin(), levels.end());
        const auto n = levels.size();
        return n % 2 == 1 ? levels[n / 2] : 0.5f * (levels[n / 2 - 1] + levels[n / 2]);
    }();
    return median;
}

class SampleCarrierLoudness : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (SampleCarrierLoudness, SitsNearTheBuiltInCarriersMedian)
{
    const auto median = builtInMedianDb();

    for (int carrier = 0; carrier < Velmor::numCarriers; ++carrier)
    {
        const auto slot = Velmor::sampleSlotOf (carrier);
        if (slot < 0 || slot % shards != GetParam())
            continue;

        if (! samplesFolder.getChildFile (Velmor::sampleFileNames[(size_t) slot]).existsAsFile())
            continue;

        // What the default mix carries of the wet signal: a few carriers scale it
        // down there by their wet gain, and their files are made louder to match.
        const auto mixedWetDb = wetLevelDb (carrier) + juce::Decibels::gainToDecibels (Velmor::wetGainOf (carrier));
        const auto offset = mixedWetDb - median;
        EXPECT_NEAR (offset, 0.0f, toleranceDb) << "\"" << Velmor::carrierNames[(size_t) carrier] << "\" is " << offset << " dB from the built-in median";
    }
}

INSTANTIATE_TEST_SUITE_P (Shards, SampleCarrierLoudness, ::testing::Range (0, shards));
