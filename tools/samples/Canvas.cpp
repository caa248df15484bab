#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace SampleLibrary
{
namespace
{
constexpr double bedCrossfadeSeconds = 0.12;
// Filters settle before the bed's first kept sample, so its head has no onset.
constexpr double bedWarmUpSeconds = 0.25;
} // namespace

Canvas::Canvas (int channels, int rate, double bpm, int beats, double seconds, uint64_t seed)
    : rng (seed), sampleRate ((double) rate), tempo (bpm), beatCount (beats)
{
    const auto exactLength = bpm > 0.0 ? (double) beats * 60.0 / bpm * sampleRate : seconds * sampleRate;
    audio.assign ((size_t) std::max (1, channels), std::vector<double> ((size_t) std::max (1L, std::lround (exactLength)), 0.0));
}

double Canvas::loopFrequency (double hz) const
{
    const auto cycles = std::max (1.0, std::round (hz * seconds()));
    return cycles / seconds();
}

void Canvas::addEvent (int64_t start, const std::vector<double>& event, double gain, double panPosition)
{
    const auto n = (int64_t) length();
    const auto p = std::clamp (panPosition, 0.0, 1.0);
    // Equal-power pan; a mono file takes the event at full gain.
    const double gains[2] = { channels() > 1 ? std::cos (p * pi * 0.5) * std::sqrt (2.0) : 1.0,
                              std::sin (p * pi * 0.5) * std::sqrt (2.0) };

    for (int c = 0; c < channels(); ++c)
    {
        auto& channel = audio[(size_t) c];
        const auto g = gain * gains[c];
        auto index = ((start % n) + n) % n;

        for (const auto value : event)
        {
            channel[(size_t) index] += value * g;
            if (++index == n)
                index = 0;
        }
    }
}

std::vector<double> Canvas::loopedBed (const std::function<double()>& next) const
{
    const auto n = length();
    const auto fade = std::min (n / 2, (int) std::lround (bedCrossfadeSeconds * sampleRate));
    const auto warmUp = (int) std::lround (bedWarmUpSeconds * sampleRate);

    for (int i = 0; i < warmUp; ++i)
        next();

    std::vector<double> bed ((size_t) (n + fade));
    for (auto& value : bed)
        value = next();

    // The bed's continuation past the end replaces its head: playback runs from
    // the last sample straight into what followed it. Equal power, since the
    // two overlapping stretches are unrelated noise.
    for (int i = 0; i < fade; ++i)
    {
        const auto t = (double) i / (double) fade * pi * 0.5;
        bed[(size_t) i] = bed[(size_t) i] * std::sin (t) + bed[(size_t) (n + i)] * std::cos (t);
    }

    bed.resize ((size_t) n);
    return bed;
}

void Canvas::addBed (int channel, double gain, const std::function<double()>& next)
{
    const auto bed = loopedBed (next);
    auto& out = audio[(size_t) channel];
    for (size_t i = 0; i < bed.size(); ++i)
        out[i] += bed[i] * gain;
}

void Canvas::addPannedBed (double gain, double panPosition, const std::function<double()>& next)
{
    addEvent (0, loopedBed (next), gain, panPosition);
}

void Canvas::addBedPerChannel (double gain, const std::function<std::function<double()> (int channel)>& make)
{
    for (int c = 0; c < channels(); ++c)
        addBed (c, gain, make (c));
}
} // namespace SampleLibrary
