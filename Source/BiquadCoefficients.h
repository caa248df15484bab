#pragma once

/** One second-order filter section with a0 normalised to 1:
    y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
    A default-constructed section passes its input through unchanged. */
struct BiquadCoefficients
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};
