#pragma once

#include "CanvasPicture.h"

namespace Velmor
{
/** An image shrunk to width x height pixels, each the exact mean of the
    source over the area it covers: result pixel (x, y) covers source x from
    x * step.x + start.x to (x + 1) * step.x + start.x, and likewise in y,
    with steps of at least 1. Source pixels weigh by how much of them lies in
    the area; what lies beyond the source counts as transparent. The result
    is ARGB. */
juce::Image areaMeans (const juce::Image& source, int width, int height, juce::Point<float> step,
                       juce::Point<float> start);

/** The panel image as the canvas shows it: a picture made for the scale the
    canvas is drawn at, each screen pixel the exact mean of the image area it
    covers. Resampled in one step to a much smaller size, an image shows only
    a few of its pixels per screen pixel, so thin strokes break up or vanish;
    the area mean lets every pixel count. The picture is made once per scale
    (and image); every other paint copies its pixels. */
class PanelBackground
{
public:
    /** Draws `sourceArea` of `image` stretched over `canvasArea`; g draws in
        canvas coordinates. A null image draws nothing. */
    void draw (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> sourceArea,
               juce::Rectangle<float> canvasArea);

    /** The picture made for the last scale drawn at; null before the first draw. */
    const juce::Image& currentPicture() const noexcept { return picture.getPixels(); }

private:
    CanvasPicture picture;
    juce::Image picturedImage;
    juce::Rectangle<int> picturedSource;
};
} // namespace Velmor
