/*
 * Paints the hero knob from two kept pictures, body and arc, with the glow drawn fresh between
 * them. A layer whose picture cannot be drawn is painted directly.
 */
#include "HeroKnobPictures.h"

namespace Velmor
{
void HeroKnobPictures::draw (juce::Graphics& g, juce::Rectangle<float> sliderBounds, float pos,
                             const HeroKnobLook& look)
{
    const auto scale = pixelScaleOf (g);
    const auto origin = sliderBounds.getPosition();

    const auto& frame = heroFrameFor (look, pos);
    // Images compare by shared pixel data, not by content. Holding bodyFrame and bodyGrain keeps
    // that data alive, so a new image cannot pass for the old one.
    if (! body.isFor (heroKnobCircle(), scale) || frame != bodyFrame || look.grain != bodyGrain)
    {
        bodyFrame = frame;
        bodyGrain = look.grain;
        body.make (heroKnobCircle(), scale, [&] (juce::Graphics& picture) { drawHeroKnobBody (picture, {}, pos, look); });
    }
    if (! body.draw (g, origin))
        drawHeroKnobBody (g, origin, pos, look);

    drawHeroKnobGlow (g, origin, pos, look.glow);

    if (! arc.isFor (sliderBounds, scale) || pos != arcPos)
    {
        arcPos = pos;
        arc.make (sliderBounds, scale, [&] (juce::Graphics& picture) { drawHeroKnobArc (picture, {}, pos); });
    }
    if (! arc.draw (g, origin))
        drawHeroKnobArc (g, origin, pos);
}
} // namespace Velmor
