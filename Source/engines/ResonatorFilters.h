#pragma once

#include "BandPass.h"

#include <algorithm>

namespace fennick
{
/** What the resonant engines (mode banks, combs, bowed and struck bodies) add to
    the shared band-pass: a high-pass exciter, mode set-up at a fixed centre, and
    the 0.45 x rate ceiling with a per-engine floor. */

/** Mode and exciter frequencies stay below this fraction of the rate. */
constexpr float modeCeilingFraction = 0.45f;

/** The state-variable filter run as the high-pass that shapes an exciter's noise. */
using HighPass = StateVariableFilter;

/** Quality factor of the engines' gentle high-pass exciters (about 1/sqrt 2). */
constexpr float exciterResonance = 0.707f;

/** Keeps a frequency inside lowestHz .. 0.45 x rate: below the floor gives the
    floor, otherwise the smaller of the value and the ceiling. */
inline float clampModeFrequency (float frequencyHz, float lowestHz, float sampleRate) noexcept
{
    return frequencyHz < lowestHz ? lowestHz : std::min (frequencyHz, modeCeilingFraction * sampleRate);
}

/** Prepares one band-pass mode (one channel, cleared) at the given centre. */
void prepareMode (BandPass& mode, double sampleRate, float centreHz);

/** Prepares a high-pass exciter (one channel, cleared) at the given cutoff with
    the exciter resonance. */
void prepareExciter (HighPass& exciter, double sampleRate, float cutoffHz);
} // namespace fennick
