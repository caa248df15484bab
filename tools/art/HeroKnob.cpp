/*
 * Paints a single frame of the large knob into a software image, so no window or display is
 * needed. The position becomes one angle that goes to both the cap and the pointer, which keeps
 * knurl and pointer turning together, while the lamps stay put and only change between lit and
 * dark. Layers go down back to front: background, cap, lamps, pointer. All sizes derive from the
 * cap radius in frame pixels, so a change to the panel geometry or frame size scales the whole
 * drawing.
 */
#include "HeroKnob.h"

#include "KnobCap.h"
#include "PanelGeometry.h"

namespace
{
using namespace PanelGeometry;

// The editor shows the frame inside a circle of heroClipRadius; the frame
// square spans heroFrameRadius. The cap fills that circle.
constexpr float pixelsPerUnit = (float) heroFrameSize / (heroFrameRadius * 2.0f);
// A hair larger than the editor's clip, so no background shows at its edge.
constexpr float capRadius = heroClipRadius * pixelsPerUnit * 1.005f;
constexpr int lampCount = 31;
constexpr float lampRingRadius = capRadius * 0.79f;
const juce::Colour lampLit { 0xff7ce4ff };

void drawLampRing (juce::Graphics& g, juce::Point<float> centre, float position)
{
    const float lampRadius = capRadius * 0.016f;
    for (int i = 0; i < lampCount; ++i)
    {
        // The divisor is one less than the count, so the first and last lamps sit exactly on the
        // two ends of the travel.
        const float along = (float) i / (float) (lampCount - 1);
        const auto at = pointAt (centre, heroStartDegrees + along * heroRangeDegrees, lampRingRadius);
        // The half step lights a lamp once the position is halfway to it: at 0.5 the limit is 15.5
        // steps of 30, so lamps 0 to 15 are lit. Without the first test, lamp 0 would stay lit at
        // position zero.
        const bool lit = position > 0.0005f && along <= position + 0.5f / (float) (lampCount - 1);

        // Each lamp sits in a drilled hole whose upper wall is in shade.
        const auto hole = juce::Rectangle<float> (lampRadius * 2.8f, lampRadius * 2.8f).withCentre (at);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.fillEllipse (hole.translated (0.0f, 1.5f));
        g.setColour (juce::Colour (0xff07090b));
        g.fillEllipse (hole);

        const auto lens = juce::Rectangle<float> (lampRadius * 2.0f, lampRadius * 2.0f).withCentre (at);
        if (lit)
        {
            // The gradient fades out at 4.5 lamp radii, the same as the radius of the ellipse
            // filled below, so the glow ends without a visible edge.
            juce::ColourGradient glow (lampLit.withAlpha (0.6f), at.x, at.y, lampLit.withAlpha (0.0f),
                                       at.x + lampRadius * 4.5f, at.y, true);
            g.setGradientFill (glow);
            g.fillEllipse (lens.withSizeKeepingCentre (lampRadius * 9.0f, lampRadius * 9.0f));
            g.setColour (lampLit);
            g.fillEllipse (lens);
            g.setColour (juce::Colour (0xffe6fbff));
            g.fillEllipse (lens.reduced (lampRadius * 0.45f));
        }
        else
        {
            juce::ColourGradient glass (juce::Colour (0xff24343b), at.x, at.y - lampRadius,
                                        juce::Colour (0xff0b1114), at.x, at.y + lampRadius, false);
            g.setGradientFill (glass);
            g.fillEllipse (lens);
        }
    }
}

// An engraved slot with a light insert, from near the dimple towards the lamps.
void drawPointer (juce::Graphics& g, juce::Point<float> centre, float degrees)
{
    juce::Path line;
    line.startNewSubPath (pointAt (centre, degrees, capRadius * 0.20f));
    line.lineTo (pointAt (centre, degrees, capRadius * 0.68f));
    const float width = capRadius * 0.034f;
    const auto stroke = [&] (juce::Colour colour, float strokeWidth, float dy)
    {
        g.setColour (colour);
        g.strokePath (line, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      juce::AffineTransform::translation (0.0f, dy));
    };
    // The order matters: the pale line lies 2 pixels lower and the dark slot then covers all but
    // its lower lip. The insert is 6 pixels narrower than the slot, which leaves 3 dark pixels on
    // either side.
    stroke (juce::Colours::white.withAlpha (0.12f), width + 6.0f, 2.0f);
    stroke (juce::Colour (0xff060708), width + 6.0f, 0.0f);
    stroke (juce::Colour (0xffc9d3de), width, 0.5f);
    stroke (juce::Colour (0xfff2f6fa), width * 0.45f, -0.5f);
}
} // namespace

juce::Image drawHeroFrame (float position)
{
    juce::Image frame (juce::Image::RGB, heroFrameSize, heroFrameSize, true, juce::SoftwareImageType());
    juce::Graphics g (frame);
    g.fillAll (juce::Colour (0xff0a0c0f));

    const juce::Point<float> centre { heroFrameSize * 0.5f, heroFrameSize * 0.5f };
    const float degrees = heroStartDegrees + position * heroRangeDegrees;
    // The position is not clamped here, so a value outside 0..1 would turn the cap and pointer
    // past the ends of the travel.
    const auto cap = drawKnobCap (juce::roundToInt (capRadius * 2.0f), degrees, false);
    g.drawImageAt (cap, juce::roundToInt (centre.x - capRadius), juce::roundToInt (centre.y - capRadius));

    drawLampRing (g, centre, position);
    drawPointer (g, centre, degrees);
    return frame;
}
