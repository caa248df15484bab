#pragma once

#include <juce_core/juce_core.h>

/** The editor draws a fixed 560 x 940 canvas at a user-chosen scale. */
namespace Velmor::EditorScale
{
constexpr int canvasWidth = 560;
constexpr int canvasHeight = 940;

constexpr float standard = 0.55f;
// Products in single precision, so the limits are not the floats nearest 0.4125 and 0.825.
constexpr float lowerLimit = standard * 0.75f;
constexpr float upperLimit = standard * 1.5f;

/** A stored or requested scale brought into the allowed range; NaN, which no
    range holds, gives the standard scale. */
inline float limited (float scale) noexcept
{
    if (std::isnan (scale))
        return standard;
    return juce::jlimit (lowerLimit, upperLimit, scale);
}

/** The scale at which the whole canvas fits a window of width x height,
    limited; the standard scale for a window without area. Hosts may give the
    window any size and aspect, whatever limits the editor declares. A window
    made for a scale (its sides rounded to whole pixels) gives back the scale
    its rounded width stands for, within a pixel of the one it was made for. */
inline float fittedScale (int width, int height) noexcept
{
    float scale = (float) width / (float) canvasWidth;
    if (juce::roundToInt ((float) canvasHeight * scale) > height)
        scale = (float) height / (float) canvasHeight;
    if (! std::isfinite (scale) || scale <= 0.0f)
        return standard;
    return limited (scale);
}

/** One side of the window at a scale: a single-precision product, rounded. */
inline int scaledLength (int canvasLength, float scale) noexcept
{
    return juce::roundToInt ((float) canvasLength * scale);
}
} // namespace Velmor::EditorScale
