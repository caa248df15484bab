/*
 * Composes a still picture of the panel in use, with fixed sample settings. drawPreview copies the
 * finished panel in pixels, then scales the context by artScale and lays the changing parts over
 * it in canvas units: the TEXTURE frame, value arcs, lamp, texts and meters. The helpers take a
 * position or level from 0 to 1 and turn it into angles, shade or bar height with the constants of
 * PanelGeometry. The panel art uses the same constants, so the overlays land on the wells and
 * slots already drawn.
 */
#include "Preview.h"

#include "PanelGeometry.h"

namespace
{
using namespace PanelGeometry;

const juce::Colour accent { 0xff7ce4ff };
const juce::Colour captionColour { 0xffb4bac4 };

void drawArc (juce::Graphics& g, juce::Point<float> centre, float radius, float start, float range, float pos,
              float arcWidth, float dotRadius, float dotDistance, bool hero)
{
    const float end = start + pos * range;
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, juce::degreesToRadians (start),
                       juce::degreesToRadians (end), true);
    const auto stroke = [&] (juce::Colour colour, int alpha, float width)
    {
        g.setColour (colour.withAlpha ((juce::uint8) alpha));
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    const juce::Colour glow (0xff54c8f2);
    const juce::Colour arcColour (0xff95eeff);
    const juce::Colour dotColour (0xfff4f7fb);
    if (hero)
    {
        constexpr float glowWidth = 7.0f;
        // Widest and faintest first: the translucent strokes add up towards the middle, from 18.2
        // units down to 4.9, under the crisp arc.
        stroke (glow, 0x0d, glowWidth * 2.6f);
        stroke (glow, 0x17, glowWidth * 1.8f);
        stroke (glow, 0x29, glowWidth * 1.2f);
        stroke (glow, 0x47, glowWidth * 0.7f);
        stroke (arcColour, 0x99, arcWidth);
    }
    else
    {
        stroke (glow, 0x24, arcWidth * 2.6f);
        stroke (glow, 0x42, arcWidth * 1.6f);
        stroke (arcColour, 0xeb, arcWidth);
    }
    // On the hero the dot rides on the arc itself; on a small knob the distance of 31 puts it on
    // the cap, inside the arc at 40.5.
    const auto dot = pointAt (centre, end, dotDistance);
    const auto disc = [&] (float r, int alpha)
    {
        g.setColour (dotColour.withAlpha ((juce::uint8) alpha));
        g.fillEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (dot));
    };
    if (hero)
    {
        disc (dotRadius + 4.0f, 0x29);
        disc (dotRadius + 1.6f, 0x61);
    }
    disc (dotRadius, 0xff);
}

void drawMeter (juce::Graphics& g, float x, float proportion)
{
    // Fractions of full scale. On the panel's 60 dB scale 0.7 is the -18 mark and 0.96 is -2.4 dB.
    const std::tuple<float, float, juce::Colour> zones[] = { { 0.0f, 0.7f, juce::Colour (0xf2f4f8fc) },
                                                             { 0.7f, 0.96f, juce::Colour (0xff69d6ff) },
                                                             { 0.96f, 1.0f, juce::Colour (0xffff5a4a) } };
    for (const auto& [start, end, colour] : zones)
    {
        // A zone is cut off at the level and skipped if the level doesn't reach it: 0.92 fills the
        // first zone, draws the second from 0.7 to 0.92 and leaves out the third.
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

juce::Image makeGrain()
{
    constexpr int size = 268;
    juce::Image grain (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Random random (32378);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float grey = random.nextFloat();
            const float alpha = random.nextFloat() * 0.13f + 0.05f;
            grain.setPixelAt (x, y, juce::Colour::fromFloatRGBA (grey, grey, grey, alpha));
        }
    return grain;
}

// The TEXTURE knob as the editor lays its light, shade, grain and darkening
// over the frame, at rest (no input glow).
void drawHero (juce::Graphics& g, const juce::Image& frame, float pos)
{
    const float e = heroClipRadius;
    const auto c = heroCentre;
    const auto clipArea = juce::Rectangle<float> (e * 2.0f, e * 2.0f).withCentre (c);
    // The frame is 6 percent larger than the clip circle, so its outer edge is cut away.
    const auto frameArea = juce::Rectangle<float> (heroFrameRadius * 2.0f, heroFrameRadius * 2.0f).withCentre (c);
    juce::Path circle;
    circle.addEllipse (clipArea);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (circle);
    g.drawImage (frame, frameArea);
    g.drawImage (makeGrain(), frameArea);

    juce::ColourGradient vignette (juce::Colours::transparentBlack, c.x, c.y, juce::Colours::black.withAlpha ((juce::uint8) 0x57),
                                   c.x, c.y - e, true);
    vignette.addColour (0.8, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillPath (circle);
    // The gradient runs from the centre up, clear for the first 55 percent. Below the centre it
    // keeps its clear start colour, so filling the whole circle lightens only the top; the next
    // one mirrors this in black.
    juce::ColourGradient top (juce::Colours::transparentWhite, c.x, c.y, juce::Colours::white.withAlpha ((juce::uint8) 41),
                              c.x, c.y - e, false);
    top.addColour (0.55, juce::Colours::transparentWhite);
    g.setGradientFill (top);
    g.fillPath (circle);
    juce::ColourGradient bottom (juce::Colours::transparentBlack, c.x, c.y, juce::Colours::black.withAlpha ((juce::uint8) 41),
                                 c.x, c.y + e, false);
    bottom.addColour (0.55, juce::Colours::transparentBlack);
    g.setGradientFill (bottom);
    g.fillPath (circle);

    // Low positions darken the knob. At 0.06 and below w is about 0.495, brightness about 0.464
    // and the black layer about 0.536; at 1 the layer is 0.1.
    const float w = std::pow (juce::jmax (pos, 0.06f), 0.25f);
    const float brightness = juce::jmin (1.0f, (w * 0.96f + 0.04f) * 0.9f);
    g.setColour (juce::Colours::black.withAlpha (1.0f - brightness));
    g.fillPath (circle);
}

juce::Font captionFont (const juce::Typeface::Ptr& typeface, float kerning)
{
    auto font = typeface != nullptr ? juce::Font (typeface).withHeight (15.5f) : juce::Font (15.5f, juce::Font::plain);
    return font.withExtraKerningFactor (kerning);
}
} // namespace

juce::Image drawPreview (const juce::Image& panel, const juce::Image& heroFrame, float heroPosition,
                         const juce::Image& lamp, juce::Typeface::Ptr panelTypeface)
{
    // The visible canvas is 1880 pixels high, so the panel's last 80 rows are cropped.
    juce::Image preview (juce::Image::RGB, panel.getWidth(), juce::roundToInt (canvasHeight * artScale), true,
                         juce::SoftwareImageType());
    juce::Graphics g (preview);
    // Drawn before the scale is set, as the panel is already in full pixels and would come out
    // twice as large.
    g.drawImageAt (panel, 0, 0);
    g.addTransform (juce::AffineTransform::scale (artScale));

    drawHero (g, heroFrame, heroPosition);
    drawArc (g, { 279.07f, 338.37f }, heroArcRadius, heroStartDegrees, heroRangeDegrees, heroPosition, 2.6f, 4.4f, heroArcRadius,
             true);
    // Matched to smallKnobs by index, so it needs an entry for each knob.
    const float positions[] = { 0.3f, 0.5f, 1.0f, 0.62f };
    for (size_t i = 0; i < std::size (smallKnobs); ++i)
        drawArc (g, smallKnobs[i].centre, smallArcRadius, smallStartDegrees, smallRangeDegrees, positions[i], 1.9f, 2.4f,
                 smallDotDistance, false);

    // Only bypass is shown on: its lamp is lit and its label in accent, while WET ONLY keeps the
    // dark lens and a dim label.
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
    // 0.98 passes 0.96, so this bar shows the top zone too.
    drawMeter (g, 525.0f, 0.98f);
    drawMeter (g, 528.7f, 0.6f);
    return preview;
}
