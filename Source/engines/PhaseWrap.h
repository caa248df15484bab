#pragma once

#include "Constants.h"

namespace fennick
{
/** Advances a phase counted in cycles by one step; a phase that reaches 1 wraps
    back by one cycle (once per step). Returns whether it wrapped. */
inline bool advanceCycles (float& phase, float increment) noexcept
{
    phase += increment;
    const auto wrapped = phase >= 1.0f;
    if (wrapped)
        phase -= 1.0f;
    return wrapped;
}

/** Advances a phase in radians by one step; a phase above 2 pi wraps back by 2 pi
    (once per step; 2 pi itself stays). */
inline void advanceRadians (float& phase, float increment) noexcept
{
    phase += increment;
    if (phase > twoPi)
        phase -= twoPi;
}
} // namespace fennick
