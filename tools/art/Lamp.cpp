/*
 * Computes the lamp sprite pixel by pixel from the distance to its centre. Coverage by the lens
 * and strength of the glow combine into the alpha, while the colour is mixed separately, from cyan
 * towards a pale core and then a white glint.
 */
#include "Lamp.h"

#include <cmath>

namespace
{
constexpr int lampSize = 88;
const juce::Colour lampColour { 0xff7ce4ff };
const juce::Colour hotCore { 0xffeafbff };
} // namespace

juce::Image drawLamp()
{
    juce::Image image (juce::Image::ARGB, lampSize, lampSize, true, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    const float centre = (float) lampSize * 0.5f;
    const float lensRadius = 13.0f;
    const float glowReach = centre - 1.0f;

    for (int y = 0; y < lampSize; ++y)
    {
        for (int x = 0; x < lampSize; ++x)
        {
            const float dx = (float) x + 0.5f - centre;
            const float dy = (float) y + 0.5f - centre;
            const float r = std::sqrt (dx * dx + dy * dy);

            // The lens: bright and flat with a soft edge; the glow: a fast
            // fall-off that reaches zero before the sprite's edge.
            const float lens = juce::jlimit (0.0f, 1.0f, (lensRadius - r) / 2.0f + 0.5f);
            const float outside = juce::jlimit (0.0f, 1.0f, r / glowReach);
            const float glow = std::pow (1.0f - outside, 2.6f) * 0.75f;
            // The glow only fills what the lens leaves open, so the sum cannot pass 1. The lens is
            // full up to radius 12 and gone at 14; at 13 it gives 0.5, the glow about 0.29, and
            // the alpha is about 0.65.
            const float alpha = juce::jlimit (0.0f, 1.0f, lens + glow * (1.0f - lens));
            if (alpha <= 0.0f)
                continue;

            // The clamp keeps the base of the power below from going negative outside the lens,
            // where a fractional exponent would give NaN.
            const float heat = juce::jlimit (0.0f, 1.0f, 1.0f - r / lensRadius);
            auto colour = lampColour.interpolatedWith (hotCore, std::pow (heat, 0.7f) * lens);

            // A small reflection of the room light on the lens, upper left.
            const float gx = dx + lensRadius * 0.38f;
            // The glint's centre is about 7.4 pixels from the middle and its radius about 4.2, so
            // it stays within the fully covered part of the lens.
            const float gy = dy + lensRadius * 0.42f;
            const float glint = juce::jlimit (0.0f, 1.0f, 1.0f - std::sqrt (gx * gx + gy * gy) / (lensRadius * 0.32f));
            colour = colour.interpolatedWith (juce::Colours::white, glint * lens * 0.8f);
            pixels.setPixelColour (x, y, colour.withAlpha (alpha));
        }
    }
    return image;
}
