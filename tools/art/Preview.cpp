#include "Preview.h"

#include "PanelGeometry.h"

namespace
{
using namespace PanelGeometry;

const juce::Colour accent { 0xff7ce4ff };
const juce::Colour captionColour { 0xffb4bac4 };

void drawArc (juce::Graphics& g, juce::Point<float> centre, float radius, float start, float range, float pos,
              float arcWidth, float dotRadius, float dotDistance)
{
    const float end = start + pos * range;
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, juce::degreesToRadians (start),
                       juce::degreesToRadians (end), true);
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    for (const auto [alpha, width] : { std::pair { 0x24, arcWidth * 2.6f }, { 0x42, arcWidth * 1.6f } })
    {
        g.setColour (juce::Colour (0xff54c8f2).withAlpha ((juce::uint8) alpha));
        g.strokePath (arc, juce::PathStrokeType (width, joint, juce::PathStrokeType::rounded));
    }
    g.setColour (juce::Colour (0xff95eeff).withAlpha ((juce::uint8) 0xeb));
    g.strokePath (arc, juce::PathStrokeType (arcWidth, joint, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0xfff4f7fb));
    const auto dot = pointAt (centre, end, dotDistance);
    g.fillEllipse (juce::Rectangle<float> (dotRadius * 2.0f, dotRadius * 2.0f).withCentre (dot));
}

void drawMeter (juce::Graphics& g, float x, float proportion)
{
    const std::tuple<float, float, juce::Colour> zones[] = { { 0.0f, 0.7f, juce::Colour (0xf2f4f8fc) },
                                                             { 0.7f, 0.96f, juce::Colour (0xff69d6ff) },
                                                             { 0.96f, 1.0f, juce::Colour (0xffff5a4a) } };
    for (const auto& [start, end, colour] : zones)
    {
        const float top = juce::jmin (end, proportion);
        if (start >= top)
            continue;
        const float yTop = meterFloor - top * meterFullScale;
        const float h = (meterFloor - start * meterFullScale) - yTop;
        g.setColour (colour.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (x - 1.2f, yTop - 1.2f, 4.4f, h + 2.4f, 1.5f);
        g.setColour (colour);
        g.fillRect (x, yTop, 2.0f, h);
    }
}

juce::Font captionFont (const juce::Typeface::Ptr& typeface, float kerning)
{
    auto font = typeface != nullptr ? juce::Font (typeface).withHeight (15.5f) : juce::Font (15.5f, juce::Font::plain);
    return font.withExtraKerningFactor (kerning);
}
} // namespace

juce::Image drawPreview (const juce::Image& panel, const juce::Image& heroFrame, const juce::Image& lamp,
                         juce::Typeface::Ptr panelTypeface)
{
    juce::Image preview (juce::Image::RGB, panel.getWidth(), juce::roundToInt (canvasHeight * artScale), true,
                         juce::SoftwareImageType());
    juce::Graphics g (preview);
    g.drawImageAt (panel, 0, 0);
    g.addTransform (juce::AffineTransform::scale (artScale));

    {
        juce::Graphics::ScopedSaveState state (g);
        const auto clip = juce::Rectangle<float> (heroClipRadius * 2.0f, heroClipRadius * 2.0f).withCentre (heroCentre);
        juce::Path circle;
        circle.addEllipse (clip);
        g.reduceClipRegion (circle);
        g.drawImage (heroFrame, juce::Rectangle<float> (heroFrameRadius * 2.0f, heroFrameRadius * 2.0f).withCentre (heroCentre));
        g.setColour (juce::Colours::black.withAlpha (0.2f)); // the editor darkens the hero at rest
        g.fillPath (circle);
    }
    drawArc (g, { 279.07f, 338.37f }, heroArcRadius, heroStartDegrees, heroRangeDegrees, 0.75f, 2.6f, 4.4f, heroArcRadius);
    const float positions[] = { 0.3f, 0.5f, 1.0f, 0.62f };
    for (size_t i = 0; i < std::size (smallKnobs); ++i)
        drawArc (g, smallKnobs[i].centre, smallArcRadius, smallStartDegrees, smallRangeDegrees, positions[i], 1.9f, 2.4f,
                 smallDotDistance);

    g.drawImage (lamp, juce::Rectangle<float> (44.0f, 44.0f).withCentre (bypassLamp));
    g.setFont (panelTypeface != nullptr ? juce::Font (panelTypeface).withHeight (12.0f) : juce::Font (12.0f, juce::Font::bold));
    g.setColour (accent);
    g.drawText ("BYPASS", juce::Rectangle<float> (160.0f, 18.0f).withCentre ({ 94.3f, 112.3f }), juce::Justification::centred);
    g.setColour (juce::Colour (0xd98a98a8));
    g.drawText ("WET ONLY", juce::Rectangle<float> (160.0f, 18.0f).withCentre ({ 486.0f, 112.3f }), juce::Justification::centred);

    g.setFont (juce::Font (14.5f, juce::Font::bold).withExtraKerningFactor (0.2f));
    g.setColour (accent.withAlpha ((juce::uint8) 0x4c));
    g.drawText ("Vinyl Crackle", carrierArea.getX(), carrierArea.getY() + 14.8f, carrierArea.getWidth(), 20.0f,
                juce::Justification::centred);
    g.setColour (accent);
    g.drawText ("Vinyl Crackle", carrierArea.getX(), carrierArea.getY() + 14.0f, carrierArea.getWidth(), 20.0f,
                juce::Justification::centred);

    const std::tuple<const char*, juce::Point<float>, float> captions[] = {
        { "TEXTURE", heroCaptionCentre, 0.42f },         { "RELEASE", smallKnobs[0].captionCentre, 0.24f },
        { "BRIGHTNESS", smallKnobs[1].captionCentre, 0.24f }, { "WIDTH", smallKnobs[2].captionCentre, 0.24f },
        { "PITCH", smallKnobs[3].captionCentre, 0.24f },
    };
    g.setColour (captionColour);
    for (const auto& [text, centre, kerning] : captions)
    {
        g.setFont (captionFont (panelTypeface, kerning));
        g.drawText (text, juce::Rectangle<float> ((float) juce::roundToInt (centre.x) - 92.0f,
                                                  (float) juce::roundToInt (centre.y) - 12.0f, 184.0f, 24.0f),
                    juce::Justification::centred);
    }

    drawMeter (g, 32.6f, 0.92f);
    drawMeter (g, 36.1f, 0.85f);
    drawMeter (g, 525.0f, 0.98f);
    drawMeter (g, 528.7f, 0.6f);
    return preview;
}
