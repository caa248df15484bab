/*
 * Holds a rendered picture of a canvas area and copies it back to the screen. startPicture sizes
 * an image through pixelBounds, records the area and scale it was made for, and returns a context
 * that maps canvas units onto it; draw undoes that mapping. Area and scale are compared exactly in
 * isFor, so the slightest change of either asks for a new picture.
 */
#include "CanvasPicture.h"

#include <cmath>

namespace Velmor
{
float pixelScaleOf (juce::Graphics& g) { return g.getInternalContext().getPhysicalPixelScaleFactor(); }

bool CanvasPicture::isFor (juce::Rectangle<float> canvasArea, float pixelScale) const noexcept
{
    return pixels.isValid() && area == canvasArea && scale == pixelScale;
}

juce::Rectangle<int> CanvasPicture::pixelBounds (juce::Rectangle<float> canvasArea, float pixelScale)
{
    const auto onScreen = canvasArea * pixelScale;
    const auto limit = (float) maxPictureSide;
    // The negated comparisons also refuse a NaN width or height, and the limits keep the
    // conversion to int in range.
    if (! std::isfinite (pixelScale) || pixelScale <= 0.0f || ! std::isfinite (onScreen.getX())
        || ! std::isfinite (onScreen.getY()) || ! (onScreen.getWidth() < limit) || ! (onScreen.getHeight() < limit)
        || std::abs (onScreen.getX()) > limit || std::abs (onScreen.getY()) > limit)
        return {};
    return onScreen.getSmallestIntegerContainer();
}

std::unique_ptr<juce::Graphics> CanvasPicture::startPicture (juce::Rectangle<float> canvasArea, float pixelScale)
{
    // Cleared first, so a refused size leaves no picture and draw returns false.
    clear();
    const auto onScreen = pixelBounds (canvasArea, pixelScale);
    if (onScreen.isEmpty())
        return {};

    pixels = juce::Image (juce::Image::ARGB, onScreen.getWidth(), onScreen.getHeight(), true);
    pixelOrigin = onScreen.getPosition();
    area = canvasArea;
    scale = pixelScale;

    auto g = std::make_unique<juce::Graphics> (pixels);
    // Scale, then shift: at scale 1.5, canvas x 10 becomes device pixel 15, which is column 0 when
    // pixelOrigin.x is 15.
    g->addTransform (juce::AffineTransform::scale (pixelScale).translated (-pixelOrigin.toFloat()));
    return g;
}

bool CanvasPicture::draw (juce::Graphics& g, juce::Point<float> canvasOrigin) const
{
    if (! pixels.isValid())
        return false;

    // Back to canvas units, then to g's origin; with g's own scale this is a
    // whole-pixel shift, which the lowest quality copies without resampling.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (pixels, juce::AffineTransform::translation (pixelOrigin.toFloat())
                                        .scaled (1.0f / scale)
                                        .translated (-canvasOrigin));
    return true;
}

void CanvasPicture::clear()
{
    pixels = {};
    area = {};
    scale = 0.0f;
}
} // namespace Velmor
