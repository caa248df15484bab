#pragma once

#include "CanvasPicture.h"

#include <vector>

namespace Velmor
{
/** Each pixel the mean of a 2 x 2 block of `image`, in the same format; an
    image with an odd or zero side gives a null one. */
juce::Image halved (const juce::Image& image);

/** An image and its successive halvings, each made once. Resampling straight
    to a much smaller size reads only a few source pixels per result pixel, so
    thin strokes break up or vanish; resampled from the smallest halving that
    still holds the wanted size, every source pixel counts. */
class HalvingChain
{
public:
    /** The smallest of the image and its halvings that is at least width x
        height; halving stops at the first odd side. A different image (by
        identity) starts a new chain. */
    const juce::Image& atLeast (const juce::Image& image, float width, float height);

private:
    std::vector<juce::Image> levels; // levels[0] is the image itself
};

/** The panel image as the canvas shows it: a picture made for the scale the
    canvas is drawn at, from the smallest halving of the image that holds that
    size, resampled once in high quality. Halvings are made once per image,
    the picture once per scale (and image); every other paint copies pixels. */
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
    HalvingChain halvings;
    CanvasPicture picture;
    juce::Image picturedImage;
    juce::Rectangle<int> picturedSource;
};
} // namespace Velmor
