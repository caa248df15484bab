/*
 * Paints the static panel background in layers, from the metal surface up to the corner screws.
 * drawPanel fills the bare image in pixels first, then opens one Graphics context scaled by
 * artScale, so the drawing helpers can work in the canvas units of PanelGeometry. Later layers
 * cover earlier ones, which makes the order of the calls in drawPanel part of the picture:
 * shading, section frames, then the wells and whatever sits in them. The helpers keep no state;
 * they share the constants here and leave cuts and engraving to Surface.
 */
#include "Panel.h"

#include "KnobCap.h"
#include "PanelGeometry.h"
#include "Surface.h"

namespace
{
using namespace PanelGeometry;

const juce::Colour anodised { 0xff1a1d22 };
const juce::Colour wellFloor { 0xff0a0c0f };
const juce::Colour slotFloor { 0xff050608 };
const juce::Colour engravedInk { 0xff9aa3b0 };
constexpr juce::int64 surfaceSeed = 0x0d7e1;

// A null typeface falls back to the default plain font at the same height. The kerning is a
// proportion of that height, so the title's 0.42 at height 25 adds 10.5 units after a letter.
juce::Font panelFont (const juce::Typeface::Ptr& typeface, float height, float kerning)
{
    auto font = typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height, juce::Font::plain);
    return font.withExtraKerningFactor (kerning);
}

// Returned as a path because Surface::recess fills, strokes and clips to the same shape.
juce::Path circle (juce::Point<float> centre, float radius)
{
    juce::Path path;
    path.addEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    return path;
}

juce::Path roundedBox (juce::Rectangle<float> area, float corner)
{
    juce::Path path;
    path.addRoundedRectangle (area, corner);
    return path;
}

void drawVignette (juce::Graphics& g)
{
    // The radius is the distance from the centre (280, 411.6) to the top left corner, about 498
    // units. The 0.55 stop keeps the middle clear out to about 274 units, and past the radius, in
    // the bottom corners, the full 0.62 holds.
    juce::ColourGradient vignette (juce::Colours::transparentBlack, canvasWidth * 0.5f, panelHeight * 0.42f,
                                   juce::Colours::black.withAlpha (0.62f), 0.0f, 0.0f, true);
    vignette.addColour (0.55, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillRect (0.0f, 0.0f, canvasWidth, panelHeight);

    // A soft sheen from above, as if lit by a wide studio light.
    juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.05f), 0.0f, 0.0f,
                                juce::Colours::transparentWhite, 0.0f, 260.0f, false);
    g.setGradientFill (sheen);
    g.fillRect (0.0f, 0.0f, canvasWidth, 260.0f);
}

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float turnDegrees)
{
    Surface::recess (g, circle (centre, 5.2f), wellFloor, 1.2f);
    juce::ColourGradient head (juce::Colour (0xff4a505a), centre.x - 3.0f, centre.y - 3.0f,
                               juce::Colour (0xff1c1f24), centre.x + 3.0f, centre.y + 3.5f, false);
    g.setGradientFill (head);
    g.fillPath (circle (centre, 4.0f));
    const auto a = pointAt (centre, turnDegrees, 3.2f);
    const auto b = pointAt (centre, turnDegrees + 180.0f, 3.2f);
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawLine ({ a, b }, 1.0f);
}

void drawTitle (juce::Graphics& g, const juce::Typeface::Ptr& typeface)
{
    Surface::engraveText (g, "ONDREL", panelFont (typeface, 25.0f, 0.42f), titleArea.withTrimmedBottom (8.0f),
                          juce::Colour (0xffc9d0da));
    g.setColour (juce::Colour (0xff7ce4ff).withAlpha (0.55f));
    g.fillRoundedRectangle (juce::Rectangle<float> (34.0f, 1.4f).withCentre ({ titleArea.getCentreX(), 57.0f }), 0.7f);
}

void drawToggleSeat (juce::Graphics& g, juce::Rectangle<float> button, juce::Point<float> lamp)
{
    // A 121 by 50 button gives a 117 by 40 plate; a corner of half the height, 20, rounds its ends
    // into a pill.
    const auto plate = button.reduced (2.0f, 5.0f);
    Surface::recess (g, roundedBox (plate, plate.getHeight() * 0.5f), juce::Colour (0xff0d0f13), 1.6f);

    // The lamp's dark glass lens; the lit sprite is laid over it.
    Surface::recess (g, circle (lamp, 9.0f), slotFloor, 1.4f);
    juce::ColourGradient lens (juce::Colour (0xff1b2a33), lamp.x - 3.0f, lamp.y - 4.0f,
                               juce::Colour (0xff06080a), lamp.x + 3.0f, lamp.y + 6.0f, false);
    g.setGradientFill (lens);
    g.fillPath (circle (lamp, 7.0f));
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.fillEllipse (lamp.x - 3.6f, lamp.y - 5.0f, 3.4f, 2.2f);
}

void drawCarrierWindow (juce::Graphics& g)
{
    const auto window = carrierArea;
    const auto bezel = window.expanded (3.0f);
    juce::ColourGradient rim (juce::Colour (0xff30353d), 0.0f, bezel.getY(),
                              juce::Colour (0xff121418), 0.0f, bezel.getBottom(), false);
    g.setGradientFill (rim);
    g.fillRoundedRectangle (bezel, 10.0f);

    Surface::recess (g, roundedBox (window, 8.0f), juce::Colour (0xff05080b), 1.8f);

    // A cool glass tint, a faint reflection across the top and fine scan lines.
    juce::Graphics::ScopedSaveState state (g);
    // Square fills follow, so the clip keeps them inside the rounded corners. It stays on for the
    // dividers and chevrons too, until the function returns.
    g.reduceClipRegion (roundedBox (window, 8.0f));
    juce::ColourGradient tint (juce::Colour (0xff0a1419), window.getCentreX(), window.getCentreY(),
                               juce::Colour (0xff040607), window.getX(), window.getY(), true);
    g.setGradientFill (tint);
    g.fillRect (window.reduced (1.5f));
    g.setColour (juce::Colours::white.withAlpha (0.025f));
    for (float y = window.getY() + 2.0f; y < window.getBottom(); y += 2.0f)
        g.fillRect (window.getX(), y, window.getWidth(), 0.5f);
    juce::ColourGradient reflection (juce::Colours::white.withAlpha (0.06f), 0.0f, window.getY(),
                                     juce::Colours::transparentWhite, 0.0f, window.getY() + 14.0f, false);
    g.setGradientFill (reflection);
    g.fillRect (window.withHeight (14.0f));

    // The chevron cells at either end, divided off from the name.
    for (const auto x : { window.getX() + chevronWidth, window.getRight() - chevronWidth })
    {
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.fillRect (x - 0.5f, window.getY() + 9.0f, 1.0f, window.getHeight() - 18.0f);
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRect (x + 0.5f, window.getY() + 9.0f, 0.5f, window.getHeight() - 18.0f);
    }
    const float cy = window.getCentreY();
    for (const bool left : { true, false })
    {
        const float cx = left ? window.getX() + chevronWidth * 0.5f : window.getRight() - chevronWidth * 0.5f;
        // The sign mirrors the shape: on the left the tip is at cx - 3 and points outward, on the
        // right it is at cx + 3.
        const float dir = left ? 1.0f : -1.0f;
        juce::Path chevron;
        chevron.startNewSubPath (cx + 3.0f * dir, cy - 6.0f);
        chevron.lineTo (cx - 3.0f * dir, cy);
        chevron.lineTo (cx + 3.0f * dir, cy + 6.0f);
        g.setColour (juce::Colours::white.withAlpha (0.14f));
        g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// count must be at least 2, since the step divides by count - 1. The first, last and middle ticks
// are longer and brighter; an odd count puts the middle one at the exact centre of the range, as
// with 31 ticks from -150 over 300, where tick 15 lands on 0 degrees, twelve o'clock.
void drawTicks (juce::Graphics& g, juce::Point<float> centre, float inner, float outer, float startDegrees,
                float rangeDegrees, int count, float width)
{
    for (int i = 0; i < count; ++i)
    {
        const float degrees = startDegrees + rangeDegrees * (float) i / (float) (count - 1);
        const bool major = i == 0 || i == count - 1 || i == (count - 1) / 2;
        const float reach = major ? outer + 1.5f : outer;
        g.setColour (juce::Colour (0xff8a94a2).withAlpha (major ? 0.75f : 0.4f));
        g.drawLine ({ pointAt (centre, degrees, inner), pointAt (centre, degrees, reach) }, width);
    }
}

void drawHeroWell (juce::Graphics& g)
{
    Surface::recess (g, circle (heroCentre, 176.0f), wellFloor, 3.0f);
    // The groove the value arc runs in.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (circle (heroCentre, heroArcRadius), juce::PathStrokeType (6.0f));
    g.setColour (juce::Colours::white.withAlpha (0.035f));
    g.strokePath (circle (heroCentre, heroArcRadius + 3.4f), juce::PathStrokeType (0.6f));
    drawTicks (g, heroCentre, 167.0f, 172.0f, heroStartDegrees, heroRangeDegrees, 31, 0.9f);

    const float capRadius = heroClipRadius;
    // The cap is asked for at its size in panel pixels, 139.8 * 2 * 2 rounded to 559, so drawing
    // it below barely rescales it.
    const auto capImage = drawKnobCap (juce::roundToInt (capRadius * 2.0f * artScale), 0.0f, false);
    g.drawImage (capImage, juce::Rectangle<float> (capRadius * 2.0f, capRadius * 2.0f).withCentre (heroCentre));
}

void drawSmallKnob (juce::Graphics& g, const SmallKnob& knob, const juce::Image& capImage)
{
    Surface::recess (g, circle (knob.centre, 48.0f), wellFloor, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.strokePath (circle (knob.centre, smallArcRadius), juce::PathStrokeType (3.6f));
    drawTicks (g, knob.centre, 45.0f, 47.0f, smallStartDegrees, smallRangeDegrees, 11, 0.7f);

    // The cap's shadow on the well floor, then the cap itself.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // Shifted down 2 with 1.5 more radius, the shadow shows 3.5 units below the cap and is hidden
    // at the top.
    g.fillPath (circle (knob.centre.translated (0.0f, 2.0f), 36.5f));
    // Must match the 35 that drawPanel uses to size capImage, or the cap is rescaled here.
    const float capRadius = 35.0f;
    g.drawImage (capImage, juce::Rectangle<float> (capRadius * 2.0f, capRadius * 2.0f).withCentre (knob.centre));
}

void drawMeterBay (juce::Graphics& g, juce::Rectangle<float> meter, bool scaleOnLeft, const juce::String& name,
                   const juce::Typeface::Ptr& typeface)
{
    // The bay is centred on the meter across, then moved to start 38 units above it, y 184 to 524,
    // which leaves headroom for the name.
    const auto bay = meter.withSizeKeepingCentre (40.0f, 340.0f).withY (meter.getY() - 38.0f);
    Surface::engraveFrame (g, bay, 8.0f, 1.0f);
    Surface::engraveText (g, name, panelFont (typeface, 11.0f, 0.3f),
                          juce::Rectangle<float> (bay.getX(), bay.getY() + 8.0f, bay.getWidth(), 14.0f),
                          engravedInk.withAlpha (0.9f));

    // withBottom keeps the top edge and moves only the bottom, so the slot runs from y 218.65 to
    // 504 and overlaps the bar's travel, 223.3 to 500, at both ends.
    const auto slot = meter.withSizeKeepingCentre (13.0f, meterFullScale + 10.0f).withBottom (meterFloor + 4.0f);
    Surface::recess (g, roundedBox (slot, 3.0f), slotFloor, 1.6f);

    constexpr int decibelMarks[] = { 0, -6, -12, -18, -24, -36, -48, -60 };
    for (const auto dB : decibelMarks)
    {
        // The scale is linear in decibels: -60 sits on meterFloor, 0 at the top of the travel, and
        // -18 at 500 - 0.7 * 276.7, about y 306.3.
        const float y = meterFloor - (float) (dB + 60) / 60.0f * meterFullScale;
        const bool major = dB == 0 || dB == -18 || dB == -60;
        const float length = major ? 6.0f : 3.5f;
        // On the left the length is subtracted so that long and short marks end on the same line,
        // 3 units from the slot.
        const float x = scaleOnLeft ? slot.getX() - 3.0f - length : slot.getRight() + 3.0f;
        g.setColour (engravedInk.withAlpha (major ? 0.7f : 0.4f));
        g.fillRect (x, y - 0.4f, length, 0.8f);
    }
}

void drawSections (juce::Graphics& g)
{
    // Uses canvasHeight, not panelHeight, so the frame closes inside the visible canvas.
    Surface::engraveFrame (g, { 8.0f, 8.0f, canvasWidth - 16.0f, canvasHeight - 16.0f }, 14.0f, 1.0f);
    Surface::engraveFrame (g, { 16.0f, 78.0f, canvasWidth - 32.0f, 70.0f }, 10.0f, 1.0f);
    Surface::engraveFrame (g, { 66.0f, 156.0f, 428.0f, 412.0f }, 12.0f, 1.0f);
    Surface::engraveFrame (g, { 66.0f, 580.0f, 428.0f, 318.0f }, 12.0f, 1.0f);
    // These two cuts split the lower frame into a cell for each small knob and stop 24 units short
    // of its edges.
    Surface::engraveLine (g, { 90.0f, 738.0f, 470.0f, 738.0f }, 0.8f);
    Surface::engraveLine (g, { 281.0f, 604.0f, 281.0f, 874.0f }, 0.8f);
}

void drawFooter (juce::Graphics& g, const juce::Typeface::Ptr& typeface)
{
    Surface::engraveText (g, "CALVERINE", panelFont (typeface, 9.0f, 0.5f), { 180.0f, 904.0f, 200.0f, 16.0f },
                          engravedInk.withAlpha (0.55f));
}
} // namespace

juce::Image drawPanel (juce::Typeface::Ptr panelTypeface)
{
    const int width = juce::roundToInt (canvasWidth * artScale);
    const int height = juce::roundToInt (panelHeight * artScale);
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    // Has to come before any drawing, because it overwrites the pixels of the whole image.
    Surface::fillBrushed (image, anodised, surfaceSeed);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (artScale));
    drawVignette (g);
    drawSections (g);
    drawTitle (g, panelTypeface);

    drawToggleSeat (g, bypassButton, bypassLamp);
    drawToggleSeat (g, wetOnlyButton, wetOnlyLamp);
    drawCarrierWindow (g);

    drawMeterBay (g, inputMeter, true, "IN", panelTypeface);
    drawMeterBay (g, outputMeter, false, "OUT", panelTypeface);

    drawHeroWell (g);
    const auto smallCap = drawKnobCap (juce::roundToInt (35.0f * 2.0f * artScale), 0.0f, true);
    for (const auto& knob : smallKnobs)
        drawSmallKnob (g, knob, smallCap);

    drawFooter (g, panelTypeface);
    // The turn comes from the position, so the slots differ without a random source: 22 degrees at
    // top left, 290.8 at bottom left.
    for (const auto corner : { juce::Point<float> (22.0f, 22.0f), { canvasWidth - 22.0f, 22.0f },
                               { 22.0f, canvasHeight - 22.0f }, { canvasWidth - 22.0f, canvasHeight - 22.0f } })
        drawScrew (g, corner, corner.x * 0.7f + corner.y * 0.3f);
    return image;
}
