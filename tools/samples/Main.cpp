// Writes the sample carriers' files into one folder, under the carrier table's
// file names, each a texture made by this program's own synthesis.
//
// usage: OndrelSampleGenerator <output folder> [--list]

#include "CarrierTable.h"
#include "Library.h"
#include "Loudness.h"
#include "WavFile.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace SampleLibrary;

/** The weighted RMS that every sample carrier's saturated, levelled signal is set to. */
constexpr double carrierRmsTarget = 0.03;

/** Tempo of a tagged name such as "Rain (120 BPM).wav"; 0 without a tag. */
double tempoOf (const std::string& fileName)
{
    const auto tag = fileName.rfind (" BPM)");
    const auto open = fileName.rfind ('(', tag);
    if (tag == std::string::npos || open == std::string::npos)
        return 0.0;
    return std::atof (fileName.substr (open + 1, tag - open - 1).c_str());
}

const Recipe* recipeFor (const std::string& carrier)
{
    for (const auto& recipe : recipes())
        if (recipe.carrier == carrier)
            return &recipe;
    return nullptr;
}

struct Result
{
    bool written = false;
    std::string summary;
};

Result makeFile (int carrier, const std::string& folder)
{
    const auto slot = Velmor::carrierSampleSlot[(size_t) carrier];
    const std::string fileName = Velmor::sampleFileNames[(size_t) slot];
    const auto* recipe = recipeFor (Velmor::carrierNames[(size_t) carrier]);
    if (recipe == nullptr)
        return { false, "no recipe for carrier \"" + std::string (Velmor::carrierNames[(size_t) carrier]) + "\"" };

    const auto bpm = tempoOf (fileName);
    // The seed depends on the slot alone, so one file never changes another.
    Canvas canvas (recipe->format.channels, recipe->format.sampleRate, bpm, recipe->beats, recipe->seconds,
                   0x4f6e6472656c0000ull + (uint64_t) slot * 0x9e3779b97f4a7c15ull);
    recipe->draw (canvas);
    removeOffset (canvas.audio);

    const auto level = (double) Velmor::carrierLevel[(size_t) carrier];
    const auto target = carrierRmsTarget * decibelsToGain (recipe->trimDb);
    const auto defaultRange = Velmor::carrierDefaultRange[(size_t) carrier];
    const BandRange range { defaultRange.low, defaultRange.high };
    const auto gain = gainForCarrierRms (canvas.audio, canvas.rate(), range, level, target);
    const auto peak = applyGainAndLimit (canvas.audio, gain);

    std::vector<std::vector<float>> audio;
    for (const auto& channel : canvas.audio)
        audio.emplace_back (channel.begin(), channel.end());

    if (! writeWav (folder + "/" + fileName, audio, recipe->format))
        return { false, "cannot write " + fileName };

    char line[256];
    std::snprintf (line, sizeof (line), "%-28s %d ch %5d Hz %2d bit %6.3f s  peak %6.3f  estimate %.4f",
                   fileName.c_str(), recipe->format.channels, recipe->format.sampleRate, recipe->format.bitsPerSample,
                   canvas.seconds(), peak, weightedCarrierRms (canvas.audio, canvas.rate(), range, 1.0, level));
    return { true, line };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <output folder> [--list]\n", argv[0]);
        return 2;
    }

    const std::string folder = argv[1];
    const auto list = argc > 2 && std::string (argv[2]) == "--list";

    std::vector<int> carriers;
    for (int c = 0; c < Velmor::numCarriers; ++c)
        if (Velmor::carrierSampleSlot[(size_t) c] >= 0)
            carriers.push_back (c);

    // Files are independent, so they are made in parallel; each result lands in
    // its own place, and the output does not depend on the schedule.
    std::vector<Result> results (carriers.size());
    const auto workers = std::max (1u, std::min (6u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    std::atomic<size_t> next { 0 };
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back ([&]
                              {
                                  for (auto i = next++; i < carriers.size(); i = next++)
                                      results[i] = makeFile (carriers[i], folder);
                              });
    for (auto& thread : threads)
        thread.join();

    auto failed = false;
    for (const auto& result : results)
    {
        if (! result.written)
        {
            std::fprintf (stderr, "OndrelSampleGenerator: %s\n", result.summary.c_str());
            failed = true;
        }
        else if (list)
        {
            std::printf ("%s\n", result.summary.c_str());
        }
    }

    return failed ? 1 : 0;
}
