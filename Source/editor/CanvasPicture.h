#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace Velmor
{
/** Device pixels per canvas unit of what g draws: the editor's scale times the
    display's. Pictures made for one scale are remade when this changes. */
float pixelScaleOf (juce::Graphics& g);

/** A picture of an area of the canvas, made at the pixel scale it is shown at
    and aligned to whole device pixels, so showing it again copies pixels
    instead of drawing or resampling.

    It relies on the canvas origin lying on a whole device pixel; elsewhere the
    picture is shown shifted by less than half a pixel. Message thread only. */
class CanvasPicture
{
public:
    /** True when it holds a picture of `canvasArea` made at `pixelScale`. */
    bool isFor (juce::Rectangle<float> canvasArea, float pixelScale) const noexcept;

    /** Makes the picture: `draw` paints into a context in canvas coordinates
        whose clip is the area grown to whole pixels; what it leaves out stays
        transparent. A scale that is not a positive number, or a picture wider
        or taller than maxPictureSide pixels, makes none. */
    template <typename Draw>
    void make (juce::Rectangle<float> canvasArea, float pixelScale, Draw&& draw)
    {
        if (auto g = startPicture (canvasArea, pixelScale))
            draw (*g);
    }

    /** Shows the picture in g, whose origin lies at `canvasOrigin` on the
        canvas; false when there is none to show, so the caller draws directly. */
    bool draw (juce::Graphics& g, juce::Point<float> canvasOrigin) const;

    /** Forgets the picture, so the next isFor is false. */
    void clear();

    const juce::Image& getPixels() const noexcept { return pixels; }

    /** The whole device pixels a picture of canvasArea covers at pixelScale,
        relative to the device pixel of the canvas origin; empty when there can
        be no picture (see make). */
    static juce::Rectangle<int> pixelBounds (juce::Rectangle<float> canvasArea, float pixelScale);

    static constexpr int maxPictureSide = 4096;

private:
    /** A context for new pixels of the area, or null when the area has none. */
    std::unique_ptr<juce::Graphics> startPicture (juce::Rectangle<float> canvasArea, float pixelScale);

    juce::Image pixels;
    juce::Point<int> pixelOrigin;
    juce::Rectangle<float> area;
    float scale = 0.0f;
};
} // namespace Velmor
