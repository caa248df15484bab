#include "KnobCap.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float lightDegrees = -35.0f; // light from the upper left

float smoothStep (float edge0, float edge1, float x)
{
    const float t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// A tone 0..1 for a point of the cap, in polar form (u the radius 0..1 of the
// cap, theta the screen angle from twelve o'clock, clockwise).
float capTone (float u, float theta, float turn, float radiusPixels, bool small)
{
    const float light = juce::degreesToRadians (lightDegrees);
    const float facing = std::cos (theta - light); // 1 facing the light, -1 away
    const float skirtStart = small ? 0.84f : 0.90f;
    const float chamferStart = skirtStart - (small ? 0.05f : 0.035f);

    if (u >= skirtStart)
    {
        // Knurled skirt: ridges that turn with the knob, each lit on one flank.
        const float ridges = small ? 36.0f : 96.0f;
        const float ridge = std::sin ((theta - turn) * ridges);
        const float flank = 0.5f + 0.5f * ridge * (0.6f + 0.4f * facing);
        const float edgeFall = 1.0f - smoothStep (0.96f, 1.0f, u) * 0.6f;
        return (0.12f + 0.16f * flank + 0.07f * facing) * edgeFall;
    }

    if (u >= chamferStart)
    {
        // The chamfer faces outward and catches the light as a bright rim.
        const float across = (u - chamferStart) / (skirtStart - chamferStart);
        return 0.30f + 0.32f * juce::jmax (0.0f, facing) + 0.05f * std::sin (across * pi);
    }

    // Spun face: fine concentric tool marks and the two-lobed sheen of
    // circular machining, strongest across the light's direction.
    const float marks = 0.5f + 0.5f * std::sin (u * radiusPixels * 1.7f) * std::sin (u * radiusPixels * 0.23f + 1.3f);
    const float sheen = std::pow (std::abs (std::cos (theta - light - pi * 0.5f)), 6.0f);
    const float falloff = 1.0f - u * 0.25f;
    float tone = (0.20f + 0.22f * sheen + 0.03f * marks) * falloff + 0.04f * facing;

    // A shallow dimple at the centre.
    const float dimple = small ? 0.0f : 0.11f;
    if (u < dimple)
        tone -= 0.06f * (1.0f - u / dimple) - 0.05f * std::cos (theta - light) * (u / dimple);
    return tone;
}
} // namespace

juce::Image drawKnobCap (int diameter, float turnDegrees, bool small)
{
    juce::Image image (juce::Image::ARGB, diameter, diameter, true, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    const float radius = (float) diameter * 0.5f;
    const float turn = juce::degreesToRadians (turnDegrees);
    const juce::Colour dark (0xff15171b);
    const juce::Colour bright (0xffb9c2cf);

    for (int y = 0; y < diameter; ++y)
    {
        for (int x = 0; x < diameter; ++x)
        {
            const float dx = (float) x + 0.5f - radius;
            const float dy = (float) y + 0.5f - radius;
            const float r = std::sqrt (dx * dx + dy * dy);
            const float coverage = juce::jlimit (0.0f, 1.0f, radius - r);
            if (coverage <= 0.0f)
                continue;

            const float theta = std::atan2 (dx, -dy);
            const float tone = juce::jlimit (0.0f, 1.0f, capTone (r / radius, theta, turn, radius, small));
            pixels.setPixelColour (x, y, dark.interpolatedWith (bright, tone).withAlpha (coverage));
        }
    }
    return image;
}
