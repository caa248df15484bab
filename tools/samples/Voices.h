#pragma once

#include "Dsp.h"

#include <vector>

/* Short sounds that the textures scatter over a canvas. Each returns its
   samples at the given rate, starting at its onset, peak about 1. */
namespace SampleLibrary
{
/** One partial of a struck object: frequency, 60 dB decay time, amplitude. */
struct Mode
{
    double hz;
    double decaySeconds;
    double amplitude;
};

/** A struck resonant object: damped sinusoids, excited by a click of noise
    of the given length (0 for a clean strike). */
std::vector<double> modalHit (double rate, const std::vector<Mode>& modes, double clickSeconds, Rng& rng);

/** Band-passed noise under an exponential envelope: a grain, a tick, a shake. */
std::vector<double> noiseBurst (double rate, double seconds, double attackSeconds, double centreHz, double q, Rng& rng);

/** A bubble: a sine whose pitch rises as it decays. */
std::vector<double> bubble (double rate, double hz, double decaySeconds, double rise);

/** A bird-like chirp: a sine sweeping from one frequency to another under a smooth hump. */
std::vector<double> chirp (double rate, double fromHz, double toHz, double seconds);

/** A vinyl or electric crackle: one sharp, band-limited click. */
std::vector<double> click (double rate, double brightnessHz, Rng& rng);

/** Inharmonic metal modes from a base frequency: bar, plate and bell ratios
    blended by character 0 (bar) .. 1 (bell), with deterministic detuning. */
std::vector<Mode> metalModes (double baseHz, double character, double decaySeconds, int count, Rng& rng);
} // namespace SampleLibrary
