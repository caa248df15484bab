/*
 * Builds the look of cut and brushed metal from flat fills, strokes and gradients. fillBrushed
 * writes pixels directly and replaces the image, so it comes before the engraving functions and
 * recess, which draw over it through a Graphics context. Those share one light from above: dark on
 * the upper edge and a faint highlight shifted down, with width and depth in the caller's units.
 */
#include "Surface.h"

#include <vector>

namespace Surface
{
namespace
{
constexpr float shadowAlpha = 0.55f;
constexpr float highlightAlpha = 0.07f;
} // namespace

void fillBrushed (juce::Image& image, juce::Colour baseColour, juce::int64 seed)
{
    juce::Random random (seed);
    const int width = image.getWidth();
    const int height = image.getHeight();

    // Each row carries a slow tone of its own (the brush strokes) and fine
    // streaks smeared along the row, so the grain runs horizontally.
    constexpr int smearLength = 24;
    // The extra entries let the smear window read ahead of the last column, up to index width +
    // 23.
    std::vector<float> streaks ((size_t) width + smearLength);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    float rowTone = 0.0f;
    for (int y = 0; y < height; ++y)
    {
        // Each row keeps 0.7 of the tone above it, so rows drift rather than jump, and the tone
        // stays within 0.5 either way.
        rowTone = rowTone * 0.7f + (random.nextFloat() - 0.5f) * 0.3f;
        for (auto& s : streaks)
            s = random.nextFloat() - 0.5f;

        float smeared = 0.0f;
        for (int i = 0; i < smearLength; ++i)
            smeared += streaks[(size_t) i];

        for (int x = 0; x < width; ++x)
        {
            // A running sum: add the entry entering the window, drop the one leaving it, instead
            // of summing 24 values per pixel.
            smeared += streaks[(size_t) (x + smearLength)] - streaks[(size_t) x];
            const float fine = random.nextFloat() - 0.5f;
            const float shift = rowTone * 0.018f + smeared / (float) smearLength * 0.05f + fine * 0.012f;
            pixels.setPixelColour (x, y, baseColour.withMultipliedBrightness (1.0f + shift * 6.0f)
                                              .brighter (juce::jmax (0.0f, shift) * 0.1f));
        }
    }
}

void engraveLine (juce::Graphics& g, juce::Line<float> line, float width)
{
    // The highlight goes first so the cut covers what overlaps. It moves down only, so on a
    // vertical line it clears the cut just at the bottom end.
    g.setColour (juce::Colours::white.withAlpha (highlightAlpha));
    g.drawLine (line.getStartX(), line.getStartY() + width, line.getEndX(), line.getEndY() + width, width);
    g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
    g.drawLine (line, width);
}

void engraveFrame (juce::Graphics& g, juce::Rectangle<float> area, float corner, float width)
{
    g.setColour (juce::Colours::white.withAlpha (highlightAlpha));
    g.drawRoundedRectangle (area.translated (0.0f, width), corner, width);
    g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
    g.drawRoundedRectangle (area, corner, width);
}

void recess (juce::Graphics& g, const juce::Path& shape, juce::Colour floor, float depth)
{
    const auto bounds = shape.getBounds();

    // The lit lower lip shows just outside the cut.
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.strokePath (shape, juce::PathStrokeType (depth * 0.5f), juce::AffineTransform::translation (0.0f, depth * 0.35f));

    g.setColour (floor);
    g.fillPath (shape);

    // Shadow cast by the upper rim onto the floor.
    juce::Graphics::ScopedSaveState state (g);
    // The clip keeps only the inner half of the rim stroke, 0.9 units at depth 3, and is undone on
    // return so the caller's clip is intact.
    g.reduceClipRegion (shape);
    juce::ColourGradient shadow (juce::Colours::black.withAlpha (0.6f), bounds.getX(), bounds.getY(),
                                 juce::Colours::transparentBlack, bounds.getX(), bounds.getY() + depth * 3.0f, false);
    g.setGradientFill (shadow);
    g.fillRect (bounds);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.strokePath (shape, juce::PathStrokeType (depth * 0.6f));
}

void engraveText (juce::Graphics& g, const juce::String& text, juce::Font font,
                  juce::Rectangle<float> area, juce::Colour ink)
{
    g.setFont (font);
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawText (text, area.translated (0.0f, -0.6f), juce::Justification::centred, false);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawText (text, area.translated (0.0f, 0.7f), juce::Justification::centred, false);
    g.setColour (ink);
    g.drawText (text, area, juce::Justification::centred, false);
}

juce::Path ring (juce::Point<float> centre, float innerRadius, float outerRadius)
{
    juce::Path path;
    path.addEllipse (juce::Rectangle<float> (outerRadius * 2.0f, outerRadius * 2.0f).withCentre (centre));
    path.addEllipse (juce::Rectangle<float> (innerRadius * 2.0f, innerRadius * 2.0f).withCentre (centre));
    // With even-odd filling the inner ellipse becomes a hole; nonzero winding would fill it, as
    // both ellipses run the same way.
    path.setUsingNonZeroWinding (false);
    return path;
}
} // namespace Surface
