#pragma once

#include "Constants.h"

#include <cmath>

namespace fennick
{
/** One-pole DC blocker: subtracts a low-passed copy of the signal from itself. */
struct DcBlocker
{
    static constexpr float defaultCutoffHz = 20.0f;

    float coefficient = 0.0f;
    float state = 0.0f;

    /** Sets the corner frequency; the running state is kept (a new blocker starts at 0). */
    void setCutoff (double sampleRate, float cutoffHz = defaultCutoffHz) noexcept
    {
        coefficient = std::exp (-twoPi * cutoffHz / (float) sampleRate);
    }

    float process (float y) noexcept
    {
        state = coefficient * state + (1.0f - coefficient) * y;
        return y - state;
    }
};
} // namespace fennick
