#pragma once

#include "Canvas.h"

#include <cmath>
#include <cstdint>
#include <string>

/* Where a texture's events go: on a tagged loop's sixteenth-note grid, or at
   random places in an untagged file. */
namespace SampleLibrary
{
/** Velocity of one pattern step: 'X' 1, 'x' 0.6, 'o' 0.3, anything else 0. */
inline double stepVelocity (char step)
{
    switch (step)
    {
        case 'X': return 1.0;
        case 'x': return 0.6;
        case 'o': return 0.3;
        default:  return 0.0;
    }
}

/** Calls hit (position, velocity, step) for every sounding step of a pattern
    repeated over the loop's sixteenths. Does nothing without tempo or pattern. */
template <typename Hit>
void forEachStep (const Canvas& canvas, const std::string& pattern, Hit&& hit)
{
    if (! canvas.hasTempo() || pattern.empty())
        return;

    const auto stepSamples = canvas.beatSamples() / 4.0;
    const auto steps = canvas.beats() * 4;

    for (int s = 0; s < steps; ++s)
    {
        const auto velocity = stepVelocity (pattern[(size_t) s % pattern.size()]);
        if (velocity > 0.0)
            hit ((int64_t) std::llround (s * stepSamples), velocity, s);
    }
}

/** Calls event (position) ratePerSecond times per second of the file, at
    uniformly random positions drawn from the canvas's generator. */
template <typename Event>
void scatter (Canvas& canvas, double ratePerSecond, Event&& event)
{
    const auto count = (int64_t) std::llround (ratePerSecond * canvas.seconds());
    for (int64_t i = 0; i < count; ++i)
        event ((int64_t) (canvas.rng.uniform() * canvas.length()));
}

/** A loudness weight for random events: mostly soft, a few loud (power law). */
inline double randomVelocity (Rng& rng, double exponent = 2.0)
{
    return 0.15 + 0.85 * std::pow (rng.uniform(), exponent);
}
} // namespace SampleLibrary
