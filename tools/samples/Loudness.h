#pragma once

#include <vector>

/* Setting each file's level. The texture core saturates a sample carrier with
   tanh (1.5 x), splits it into constant-Q bands across the carrier's band range
   and weights each band by the input's level in that band, then scales the
   sum by the carrier's synthesis level (fixed in the carrier table for its
   original recording). For a full-band input, a band's weight grows with the
   square root of its width and its carrier power with its width, so what the
   wet signal carries is the carrier's spectrum weighted by frequency (+3 dB
   per octave) within the band range. A file is scaled so that this weighted,
   saturated, levelled signal has one common RMS. */
namespace SampleLibrary
{
using Audio = std::vector<std::vector<double>>;

struct BandRange
{
    double lowHz;
    double highHz;
};

/** Frequency-weighted RMS of tanh (1.5 x) within the band range, times level,
    after the file's own gain and limiter. */
double weightedCarrierRms (const Audio& audio, double rate, BandRange range, double gain, double level);

/** The gain that brings weightedCarrierRms to target (by bisection, since it
    rises with the gain), at most the gain that takes the file's peak to full
    scale; a file that cannot reach the target there stays quieter. */
double gainForCarrierRms (const Audio& audio, double rate, BandRange range, double level, double target);

/** Subtracts each channel's mean: a file carries no constant offset into the
    core's saturation. Exact for a loop, since the mean is over the whole loop. */
void removeOffset (Audio& audio);

/** The file's own limiter: linear up to a knee, then bending smoothly toward full scale. */
double limitSample (double x);

/** Applies a gain and the limiter in place; returns the resulting peak. */
double applyGainAndLimit (Audio& audio, double gain);
} // namespace SampleLibrary
