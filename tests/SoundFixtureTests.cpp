// The sound of every built-in and engine carrier, dry and pitch-shifted, held
// against a committed record, so work on speed can show it left the sound alone.
//
// Each render is a fixed stereo input through the processor's public interface
// at 48 kHz in 512-sample blocks with default parameters and fixed noise seeds.
// The record keeps, per render (a carrier, a pitch shift, with or without the
// dry signal), a hash of the float output's bits, a hash of the output rounded
// to 16 bits, and the RMS of each 10 ms frame in three bands per channel. A
// render passes when its float hash matches (bit-identical) or, where another
// compiler or C library rounds differently, when its band levels lie within
// the stated tolerances of the record; which renders kept their bits, and
// which their 16-bit values, is printed.
//
// Builds of the same compiler and C library with other target flags must keep
// every render's bits; ONDREL_SOUND_FIXTURE_BITS=1 makes a differing hash fail.
//
// To rewrite the record from the code as it stands:
//   ONDREL_WRITE_SOUND_FIXTURE=1 build/OndrelTests --gtest_filter='SoundFixture.*'

#include "CarrierTable.h"
#include "PluginProcessor.h"
#include "engines/EngineTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 24;
constexpr int numSamples = blockSize * numBlocks;
constexpr int frameLength = 480;
constexpr int numFrames = numSamples / frameLength;
constexpr int numBands = 3;
/** Dry and wet mixed, the same pitch-shifted, and the wet signal alone, where
    a change in the wet chain is not masked by the dry signal. */
struct RenderCase
{
    int semitones, wetOnly;
};
constexpr RenderCase renderCases[] { { 0, 0 }, { 7, 0 }, { 0, 1 } };
/** How far a render may lie from the record when its bits differ, in dB
    relative to the recorded render's overall level: in any band of any 10 ms
    frame, and in any band's level over the whole render. */
struct Tolerance
{
    double frameDb, wholeDb;
};
// A C library whose float functions round one input in seven a unit in the
// last place the other way moved no render without the pitch shift by more
// than -72 dB in a frame and -78 dB over the whole render. The shifter's phase
// prediction carries every such change on, so its renders moved by up to -36 dB
// in a frame, but by no more than -63 dB over the whole render.
constexpr Tolerance plainTolerance { -60.0, -60.0 };
constexpr Tolerance shiftedTolerance { -25.0, -50.0 };

struct Render
{
    int carrier = 0;
    int semitones = 0;
    int wetOnly = 0;
    std::uint64_t floatHash = 0;
    std::uint64_t int16Hash = 0;
    double overallRms = 0.0;
    std::vector<double> bandRms; // [channel][frame][band]
};

std::uint64_t fnv (std::uint64_t hash, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

/** Noise bursts over a steady tone, so onset-driven engines fire and the bands all carry signal. */
juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input (2, numSamples);
    juce::Random noise (1234);
    for (int i = 0; i < numSamples; ++i)
    {
        const bool burst = (i % 3840) < 1440;
        const auto tone = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto n = 2.0f * noise.nextFloat() - 1.0f;
            input.setSample (ch, i, tone + (burst ? 0.3f : 0.02f) * n);
        }
    }
    return input;
}

std::vector<int> fixtureCarriers()
{
    fennick::EngineTable table;
    fennick::rebuildEngineTable (table);
    std::vector<int> carriers;
    for (int c = 0; c < Velmor::numCarriers; ++c)
        if (table[(size_t) c] != nullptr || Velmor::sampleSlotOf (c) < 0)
            carriers.push_back (c);
    return carriers;
}

/** The core seeds its noise from the clock; a fixed seed makes renders repeatable. */
void seedNoise (TextureCore& core)
{
    constexpr juce::int64 seeds[] { 0x5eed0001, 0x5eed0002 };
    for (int ch = 0; ch < TextureCore::numChannels; ++ch)
    {
        core.generatorRandom[(size_t) ch].setSeed (seeds[ch]);
        for (int k = 0; k < TextureCore::maxBands; ++k)
            core.bandNoiseRandom[(size_t) ch][(size_t) k].setSeed (seeds[0] + 7919 * (k + 1));
    }
}

Render render (int carrier, int semitones, int wetOnly, const juce::AudioBuffer<float>& input)
{
    VelmorAudioProcessor processor;
    const auto set = [&processor] (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    };
    set ("carrierType", (float) carrier);
    set ("pitch", (float) semitones);
    set ("wetOnly", (float) wetOnly);
    processor.prepareToPlay (rate, blockSize);
    seedNoise (processor.core);

    juce::AudioBuffer<float> output (2, numSamples);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }
    processor.releaseResources();

    Render r;
    r.carrier = carrier;
    r.semitones = semitones;
    r.wetOnly = wetOnly;
    r.floatHash = r.int16Hash = 14695981039346656037ull;
    double sumSquares = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        // Three bands from one-pole splits at 300 Hz and 3 kHz: linear, so a small
        // change in the output shows as a change of the same size in some band.
        const auto lowCoefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 300.0 / rate);
        const auto midCoefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 3000.0 / rate);
        double low = 0.0, lowMid = 0.0;
        double sums[numBands] {};
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = output.getSample (ch, i);
            std::uint32_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            r.floatHash = fnv (r.floatHash, &bits, sizeof bits);
            const auto rounded = (std::int16_t) std::lround (juce::jlimit (-1.0f, 1.0f, x) * 32767.0f);
            r.int16Hash = fnv (r.int16Hash, &rounded, sizeof rounded);

            const double v = std::isfinite (x) ? x : 1.0e6;
            sumSquares += v * v;
            low += lowCoefficient * (v - low);
            lowMid += midCoefficient * (v - lowMid);
            const double bands[numBands] { low, lowMid - low, v - lowMid };
            for (int k = 0; k < numBands; ++k)
                sums[k] += bands[k] * bands[k];
            if ((i + 1) % frameLength == 0)
                for (auto& s : sums)
                {
                    r.bandRms.push_back (std::sqrt (s / frameLength));
                    s = 0.0;
                }
        }
    }
    r.overallRms = std::sqrt (sumSquares / (2.0 * numSamples));
    return r;
}

struct BandDistance
{
    double worstFrameDb = -300.0, worstWholeDb = -300.0;
};

/** The largest differences of band levels, per frame and over the render, in dB
    relative to the recorded overall level, less the record's six-digit rounding. */
BandDistance bandDistance (const Render& r, const Render& expected)
{
    const auto toDb = [&] (double difference)
    { return juce::Decibels::gainToDecibels (std::max (difference, 0.0) / expected.overallRms, -300.0); };
    constexpr double rounding = 5.0e-6;
    BandDistance distance;
    double worstFrame = 0.0, worstWhole = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < numBands; ++k)
        {
            double sum = 0.0, expectedSum = 0.0;
            for (int f = 0; f < numFrames; ++f)
            {
                const auto i = (size_t) ((ch * numFrames + f) * numBands + k);
                worstFrame = std::max (worstFrame, std::abs (r.bandRms[i] - expected.bandRms[i]) - rounding * expected.bandRms[i]);
                sum += r.bandRms[i] * r.bandRms[i];
                expectedSum += expected.bandRms[i] * expected.bandRms[i];
            }
            const auto whole = std::sqrt (sum / numFrames), expectedWhole = std::sqrt (expectedSum / numFrames);
            worstWhole = std::max (worstWhole, std::abs (whole - expectedWhole) - rounding * expectedWhole);
        }
    distance.worstFrameDb = toDb (worstFrame);
    distance.worstWholeDb = toDb (worstWhole);
    return distance;
}

std::string key (const Render& r)
{
    return std::to_string (r.carrier) + "/" + std::to_string (r.semitones) + "/" + std::to_string (r.wetOnly);
}

std::map<std::string, Render> readRecord (const char* path)
{
    std::map<std::string, Render> record;
    std::ifstream file (path);
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in (line);
        Render r;
        in >> r.carrier >> r.semitones >> r.wetOnly >> std::hex >> r.floatHash >> r.int16Hash >> std::dec >> r.overallRms;
        double v;
        while (in >> v)
            r.bandRms.push_back (v);
        record[key (r)] = r;
    }
    return record;
}

void writeRecord (const char* path, const std::vector<Render>& renders)
{
    std::ofstream file (path);
    file << "# carrier semitones wetOnly floatHash int16Hash overallRms, then per channel, per 10 ms frame: "
            "RMS below 300 Hz, 300 Hz to 3 kHz, above 3 kHz\n";
    char text[64];
    for (const auto& r : renders)
    {
        std::snprintf (text, sizeof text, "%d %d %d %016llx %016llx %.9g", r.carrier, r.semitones, r.wetOnly,
                       (unsigned long long) r.floatHash, (unsigned long long) r.int16Hash, r.overallRms);
        file << text;
        for (auto v : r.bandRms)
        {
            std::snprintf (text, sizeof text, " %.6g", v);
            file << text;
        }
        file << "\n";
    }
}
} // namespace

TEST (SoundFixture, EveryBuiltInAndEngineCarrierSoundsAsRecorded)
{
    const auto input = makeInput();
    const auto carriers = fixtureCarriers();
    ASSERT_EQ (carriers.size(), 37u);

    std::vector<Render> renders;
    for (auto carrier : carriers)
        for (const auto& c : renderCases)
            renders.push_back (render (carrier, c.semitones, c.wetOnly, input));

    if (std::getenv ("ONDREL_WRITE_SOUND_FIXTURE") != nullptr)
    {
        writeRecord (ONDREL_SOUND_FIXTURE, renders);
        std::printf ("Wrote %zu renders to %s\n", renders.size(), ONDREL_SOUND_FIXTURE);
        return;
    }

    const auto record = readRecord (ONDREL_SOUND_FIXTURE);
    ASSERT_EQ (record.size(), renders.size()) << "record missing or incomplete: " << ONDREL_SOUND_FIXTURE;

    const bool bitsRequired = std::getenv ("ONDREL_SOUND_FIXTURE_BITS") != nullptr;
    std::string identical, sixteenBit, close;
    for (const auto& r : renders)
    {
        const auto name = std::string (Velmor::carrierNames[(size_t) r.carrier]) + (r.semitones != 0 ? " +7" : "")
                          + (r.wetOnly != 0 ? " wet" : "");
        const auto found = record.find (key (r));
        ASSERT_NE (found, record.end()) << name;
        const auto& expected = found->second;
        EXPECT_TRUE (! bitsRequired || r.floatHash == expected.floatHash) << name << " left its recorded bits";
        if (r.floatHash == expected.floatHash)
        {
            identical += " [" + name + "]";
            continue;
        }

        ASSERT_EQ (r.bandRms.size(), expected.bandRms.size()) << name;
        const auto distance = bandDistance (r, expected);
        const auto& tolerance = r.semitones != 0 ? shiftedTolerance : plainTolerance;
        EXPECT_LE (distance.worstFrameDb, tolerance.frameDb) << name << ": a 10 ms frame's band level moved";
        EXPECT_LE (distance.worstWholeDb, tolerance.wholeDb) << name << ": a band's level over the render moved";
        (r.int16Hash == expected.int16Hash ? sixteenBit : close) += " [" + name + "]";
    }
    std::printf ("Bit-identical:%s\nEqual at 16 bits:%s\nWithin the tolerances:%s\n", identical.c_str(),
                 sixteenBit.c_str(), close.c_str());
}
