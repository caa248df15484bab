#pragma once

#include <juce_graphics/juce_graphics.h>

/** Small helpers for tests that draw into images and look at the pixels. */
namespace ImageChecks
{
/** A cleared software image, so pixels read back exactly as drawn. */
inline juce::Image blankImage (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

inline juce::Image filledImage (int w, int h, juce::Colour colour)
{
    auto image = blankImage (w, h);
    image.clear (image.getBounds(), colour);
    return image;
}

inline bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace ImageChecks
