#pragma once

#include "Dsp.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace SampleLibrary
{
/** The audio of one file while it is being made. The players loop every file
    endlessly, so everything drawn here wraps: events that run past the end
    continue at the start, and steady beds are cross-faded into their own head.
    A tempo-tagged file is a whole number of beats long, so its events sit on
    the beat grid and the loop meets the host's bar lines. */
class Canvas
{
public:
    /** bpm 0 makes an untagged file of the given length in seconds; a tempo
        makes a loop of the given beats at that tempo (seconds is then ignored). */
    Canvas (int channels, int sampleRate, double bpm, int beats, double seconds, uint64_t seed);

    int channels() const { return (int) audio.size(); }
    int length() const { return (int) audio.front().size(); }
    double rate() const { return sampleRate; }
    double seconds() const { return (double) length() / sampleRate; }
    bool hasTempo() const { return tempo > 0.0; }
    int beats() const { return beatCount; }
    /** Samples per beat (per second when the file has no tempo). */
    double beatSamples() const { return hasTempo() ? sampleRate * 60.0 / tempo : sampleRate; }
    /** The frequency nearest hz that fits a whole number of cycles into the
        loop, so periodic content wraps without a seam. */
    double loopFrequency (double hz) const;
    /** Position 0..1 of a stereo event: 0 left, 1 right; always centre in mono. */
    double pan (Rng& r, double spread = 1.0) const { return channels() > 1 ? 0.5 + (r.uniform() - 0.5) * spread : 0.5; }

    /** Adds an event at a sample position (any value; it wraps), panned 0..1. */
    void addEvent (int64_t start, const std::vector<double>& event, double gain, double panPosition = 0.5);
    /** Adds a steady bed to one channel from a source that is asked for one
        sample at a time; its tail is cross-faded into its head to hide the seam. */
    void addBed (int channel, double gain, const std::function<double()>& next);
    /** Adds one steady bed to every channel, panned 0..1 like an event. */
    void addPannedBed (double gain, double panPosition, const std::function<double()>& next);
    /** The same bed on every channel, each channel from its own call of make. */
    void addBedPerChannel (double gain, const std::function<std::function<double()> (int channel)>& make);

    Rng rng;
    std::vector<std::vector<double>> audio;

private:
    /** length() samples from a bed source, its tail cross-faded into its head. */
    std::vector<double> loopedBed (const std::function<double()>& next) const;

    double sampleRate;
    double tempo;
    int beatCount;
};
} // namespace SampleLibrary
