#pragma once

#include <vector>

/* Setting each file's level. The texture core saturates a sample carrier with
   tanh (1.5 x) before its band filters and scales what comes out by the
   carrier's synthesis level, which the carrier table fixed for its original
   recording. A file is scaled so that this saturated, levelled signal has one
   common RMS, so every sample carrier lands near the same loudness. */
namespace SampleLibrary
{
using Audio = std::vector<std::vector<double>>;

/** RMS of tanh (1.5 x) times level, over all channels, after the file's own gain and limiter. */
double saturatedCarrierRms (const Audio& audio, double gain, double level);

/** The gain that brings saturatedCarrierRms to target (searched by bisection,
    since it rises with the gain); clamped to a range that keeps quiet
    recordings above the 16-bit floor and loud ones within full scale. */
double gainForCarrierRms (const Audio& audio, double level, double target);

/** The file's own limiter: linear up to a knee, then bending smoothly toward full scale. */
double limitSample (double x);

/** Applies a gain and the limiter in place; returns the resulting peak. */
double applyGainAndLimit (Audio& audio, double gain);
} // namespace SampleLibrary
