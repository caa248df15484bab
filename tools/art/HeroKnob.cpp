#include "HeroKnob.h"

#include "KnobCap.h"
#include "PanelGeometry.h"

namespace
{
using namespace PanelGeometry;

// The editor shows the frame inside a circle of heroClipRadius; the frame
// square spans heroFrameRadius. The cap fills that circle.
constexpr float pixelsPerUnit = (float) heroFrameSize / (heroFrameRadius * 2.0f);
constexpr float capRadius = heroClipRadius * pixelsPerUnit;
constexpr int lampCount = 31;
constexpr float lampRingRadius = capRadius * 0.79f;
const juce::Colour lampLit { 0xff7ce4ff };

void drawLampRing (juce::Graphics& g, juce::Point<float> centre, float position)
{
    const float lampRadius = capRadius * 0.014f;
    for (int i = 0; i < lampCount; ++i)
    {
        const float along = (float) i / (float) (lampCount - 1);
        const auto at = pointAt (centre, heroStartDegrees + along * heroRangeDegrees, lampRingRadius);
        const bool lit = position > 0.0005f && along <= position + 0.5f / (float) (lampCount - 1);

        // Each lamp sits in a drilled hole.
        g.setColour (juce::Colours::black.withAlpha (0.75f));
        g.fillEllipse (juce::Rectangle<float> (lampRadius * 3.2f, lampRadius * 3.2f).withCentre (at.translated (0.0f, -0.8f)));
        if (lit)
        {
            juce::ColourGradient glow (lampLit.withAlpha (0.5f), at.x, at.y, lampLit.withAlpha (0.0f),
                                       at.x + lampRadius * 5.0f, at.y, true);
            g.setGradientFill (glow);
            g.fillEllipse (juce::Rectangle<float> (lampRadius * 10.0f, lampRadius * 10.0f).withCentre (at));
            g.setColour (lampLit.brighter (0.4f));
            g.fillEllipse (juce::Rectangle<float> (lampRadius * 2.0f, lampRadius * 2.0f).withCentre (at));
        }
        else
        {
            g.setColour (juce::Colour (0xff1e2a30));
            g.fillEllipse (juce::Rectangle<float> (lampRadius * 2.0f, lampRadius * 2.0f).withCentre (at));
        }
    }
}

void drawPointer (juce::Graphics& g, juce::Point<float> centre, float degrees)
{
    const auto inner = pointAt (centre, degrees, capRadius * 0.22f);
    const auto outer = pointAt (centre, degrees, capRadius * 0.68f);
    const float width = capRadius * 0.035f;
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawLine ({ inner.translated (0.0f, -2.0f), outer.translated (0.0f, -2.0f) }, width + 4.0f);
    g.setColour (juce::Colour (0xffe6edf5));
    g.drawLine ({ inner, outer }, width);
}
} // namespace

juce::Image drawHeroFrame (float position)
{
    juce::Image frame (juce::Image::RGB, heroFrameSize, heroFrameSize, true, juce::SoftwareImageType());
    juce::Graphics g (frame);
    g.fillAll (juce::Colour (0xff0a0c0f));

    const juce::Point<float> centre { heroFrameSize * 0.5f, heroFrameSize * 0.5f };
    const float degrees = heroStartDegrees + position * heroRangeDegrees;
    const auto cap = drawKnobCap (juce::roundToInt (capRadius * 2.0f), degrees, false);
    g.drawImageAt (cap, juce::roundToInt (centre.x - capRadius), juce::roundToInt (centre.y - capRadius));

    drawLampRing (g, centre, position);
    drawPointer (g, centre, degrees);
    return frame;
}
