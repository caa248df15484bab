#pragma once

#include "Canvas.h"
#include "WavFile.h"

#include <functional>
#include <string>
#include <vector>

namespace SampleLibrary
{
/** How one carrier's file is made. The file name, the tempo and the level the
    file is written for come from the carrier table; this adds the sound. */
struct Recipe
{
    /** The carrier's display name in the carrier table. */
    std::string carrier;
    WavFormat format;
    /** Length of a tempo-tagged loop in beats, of an untagged file in seconds. */
    int beats = 8;
    double seconds = 4.0;
    std::function<void (Canvas&)> draw;
    /** Correction, in dB, of the level estimate after measuring the carrier through the processor. */
    double trimDb = 0.0;
};

/** Every sample carrier's recipe, in carrier order. */
const std::vector<Recipe>& recipes();
} // namespace SampleLibrary
