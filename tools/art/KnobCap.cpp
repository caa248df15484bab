#include "KnobCap.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
const float lightAngle = juce::degreesToRadians (-35.0f); // light from the upper left
constexpr int samplesPerSide = 2;                          // supersampling of the fine knurl

float squared (float x) { return x * x; }

float smoothStep (float edge0, float edge1, float x)
{
    const float t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

struct CapShape
{
    float skirtStart;   // the knurled skirt runs from here to the rim (fractions of the radius)
    float chamferStart; // the bright chamfer between the face and the skirt
    float ridges;       // knurl ridges around the skirt
    float dimple;       // radius of the centre dimple, 0 for none
    float lift;         // extra tone, so small caps hold their own beside the large one
};

const CapShape heroShape { 0.905f, 0.865f, 120.0f, 0.10f, 0.0f };
const CapShape smallShape { 0.80f, 0.73f, 40.0f, 0.0f, 0.06f };

// A tone 0..1 for a point of the cap in polar form: u the radius 0..1 of the
// cap, theta the screen angle from twelve o'clock, clockwise.
float capTone (const CapShape& shape, float u, float theta, float turn, float radiusPixels)
{
    const float facing = std::cos (theta - lightAngle);   // 1 on the side towards the light
    const float sideways = std::sin (lightAngle - theta); // which tangential flank the light reaches

    if (u >= shape.skirtStart)
    {
        // Knurled skirt. The ridges turn with the knob; each ridge has two
        // flanks facing either way round the circle, and the light reaches one
        // or the other depending on where round the rim the ridge stands.
        float phase = (theta - turn) * shape.ridges / twoPi;
        phase -= std::floor (phase);
        const float flank = phase < 0.5f ? sideways : -sideways;
        const float fromCrest = std::abs (phase - 0.5f) * 2.0f; // 0 on the crest, 1 in the valley
        const float crest = squared (squared (squared (1.0f - fromCrest)));
        const float valley = squared (squared (squared (fromCrest)));
        const float lit = juce::jmax (0.0f, flank) * 0.32f + crest * 0.10f * (0.6f + 0.4f * facing);
        const float rimFall = 1.0f - smoothStep (0.95f, 1.0f, u) * 0.7f;
        return (0.10f + lit + 0.05f * facing - valley * 0.08f) * rimFall;
    }

    if (u >= shape.chamferStart)
    {
        // The chamfer leans outward, so the side towards the light shows a bright edge.
        const float across = (u - shape.chamferStart) / (shape.skirtStart - shape.chamferStart);
        const float highlight = squared (squared (juce::jmax (0.0f, facing)));
        return 0.22f + 0.55f * highlight + 0.06f * facing + 0.05f * std::sin (across * pi) - 0.12f * (1.0f - facing) * across;
    }

    // Spun face: fine concentric tool marks and the two-lobed sheen of
    // circular machining, brightest across the light's direction.
    const float radius = u * radiusPixels;
    const float marks = std::sin (radius * 1.9f) * 0.5f + std::sin (radius * 0.31f + 1.3f) * 0.5f;
    const float across = std::abs (std::sin (theta - lightAngle));
    const float sheen = squared (squared (across)) * squared (across) * across;
    const float falloff = 1.0f - u * 0.3f;
    float tone = (0.20f + 0.25f * sheen + 0.018f * marks) * falloff + 0.035f * facing;

    if (shape.dimple > 0.0f && u < shape.dimple)
    {
        // A shallow dimple: its far wall faces the light, its near wall is in shade.
        const float depth = 1.0f - u / shape.dimple;
        tone -= 0.05f * depth + 0.06f * facing * (u / shape.dimple);
    }
    // The faint ring where the face meets the chamfer.
    tone -= 0.08f * smoothStep (shape.chamferStart - 0.012f, shape.chamferStart, u);
    return tone;
}
} // namespace

juce::Image drawKnobCap (int diameter, float turnDegrees, bool small)
{
    juce::Image image (juce::Image::ARGB, diameter, diameter, true, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    const auto& shape = small ? smallShape : heroShape;
    const float radius = (float) diameter * 0.5f;
    const float turn = juce::degreesToRadians (turnDegrees);
    const juce::Colour dark (0xff121418);
    const juce::Colour bright (0xffc8d0dc);
    constexpr float sampleWeight = 1.0f / (float) (samplesPerSide * samplesPerSide);

    for (int y = 0; y < diameter; ++y)
    {
        for (int x = 0; x < diameter; ++x)
        {
            const float cx = (float) x + 0.5f - radius;
            const float cy = (float) y + 0.5f - radius;
            const float centreDistance = std::sqrt (cx * cx + cy * cy);
            const float coverage = juce::jlimit (0.0f, 1.0f, radius - centreDistance);
            if (coverage <= 0.0f)
                continue;

            // The knurl and the chamfer edges alias, so those pixels are supersampled.
            const bool fineDetail = centreDistance / radius > shape.chamferStart - 0.02f;
            float tone = 0.0f;
            if (fineDetail)
            {
                for (int sy = 0; sy < samplesPerSide; ++sy)
                    for (int sx = 0; sx < samplesPerSide; ++sx)
                    {
                        const float dx = cx + ((float) sx + 0.5f) / samplesPerSide - 0.5f;
                        const float dy = cy + ((float) sy + 0.5f) / samplesPerSide - 0.5f;
                        const float u = juce::jmin (1.0f, std::sqrt (dx * dx + dy * dy) / radius);
                        tone += capTone (shape, u, std::atan2 (dx, -dy), turn, radius) * sampleWeight;
                    }
            }
            else
            {
                tone = capTone (shape, centreDistance / radius, std::atan2 (cx, -cy), turn, radius);
            }
            const auto colour = dark.interpolatedWith (bright, juce::jlimit (0.0f, 1.0f, tone + shape.lift));
            pixels.setPixelColour (x, y, colour.withAlpha (coverage));
        }
    }
    return image;
}
