#pragma once

#include "CanvasPicture.h"
#include "KnobDrawing.h"

namespace Velmor
{
/** Draws the hero knob as drawHeroKnob does, but keeps pictures of the two
    layers that the glow leaves alone, the body and the arc with its dot, made
    at the pixel scale they are shown at. While audio plays the editor's timer
    repaints the knob for the glow many times a second; each such paint then
    copies two pictures and draws only the glow's darkening and bloom.

    The body's picture is remade when the scale, the shown filmstrip frame or
    the grain image changes, the arc's when the scale, the value or the knob's
    bounds change. Message thread only. */
class HeroKnobPictures
{
public:
    /** Draws the knob into g, the context of a slider whose bounds on the
        canvas are `sliderBounds`. */
    void draw (juce::Graphics& g, juce::Rectangle<float> sliderBounds, float pos, const HeroKnobLook& look);

private:
    CanvasPicture body, arc;
    juce::Image bodyFrame, bodyGrain;
    float arcPos = 0.0f;
};
} // namespace Velmor
