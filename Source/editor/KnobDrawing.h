#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** What moves on the knobs: the value arcs and pointer dots of every knob, and
    the large TEXTURE knob's filmstrip, grain, light, darkening and bloom. The
    knob bodies themselves are part of the panel image. Angles are in degrees,
    0 at twelve o'clock, growing clockwise. */
namespace Velmor
{
/** Draws a knob's value arc from startDegrees to the angle of pos (limited to
    0..1) with layered glow strokes, and its pointer dot at dotDistance from the
    centre. No arc is drawn at pos 0; the dot always is. */
void drawKnobArc (juce::Graphics& g, float centreX, float centreY, float radius, float startDegrees,
                  float rangeDegrees, float pos, float glowWidth, float arcWidth, float dotRadius,
                  float dotDistance, bool withHalos, bool heroStyle);

/** The point at `degrees` and `distance` from `centre`. */
juce::Point<float> pointOnDial (juce::Point<float> centre, float degrees, float distance);

/** The filmstrip frame shown at pos: (frames - 1) x pos rounded to nearest,
    halves to even, limited to the strip. -1 when there are no frames. */
int heroFrameIndex (int numFrames, float pos);

/** How bright the hero knob is drawn, 0..1, from its position and the input
    glow (both limited to 0..1): dim at the start of the travel, bright at the
    end, brighter still while input drives the glow. */
float heroBrightness (float pos, float glow);

/** The bloom level laid over the hero knob: only above half travel and only
    while there is input glow. */
float heroBloom (float pos, float glow);

/** Alpha 0..255 of a level: 0 at or below 0, 255 at or above 1, rounded between. */
juce::uint8 alphaOf (float level);

struct HeroKnobLook
{
    const std::vector<juce::Image>* frames = nullptr; ///< may be null or empty
    juce::Image grain;                                ///< may be invalid
    float glow = 0.0f;
};

/** The hero knob, drawn in the coordinates of a slider whose top-left corner
    lies at canvasOrigin in the canvas: its body, then its glow, then its arc. */
void drawHeroKnob (juce::Graphics& g, juce::Point<float> canvasOrigin, float pos, const HeroKnobLook& look);

/** The three layers of the hero knob, each in the same coordinates as
    drawHeroKnob. The body (filmstrip frame, grain, vignette, light and shade)
    and the arc change with the value only; the glow layer (darkening and
    bloom) also follows the input level. */
void drawHeroKnobBody (juce::Graphics& g, juce::Point<float> canvasOrigin, float pos, const HeroKnobLook& look);
void drawHeroKnobGlow (juce::Graphics& g, juce::Point<float> canvasOrigin, float pos, float glow);
void drawHeroKnobArc (juce::Graphics& g, juce::Point<float> canvasOrigin, float pos);

/** The hero knob's circle in canvas coordinates; its body and glow stay inside it. */
juce::Rectangle<float> heroKnobCircle();

/** The filmstrip frame the body shows at pos; a null image when there is none. */
const juce::Image& heroFrameFor (const HeroKnobLook& look, float pos);

/** A small knob's arc and dot around its canvas centre, drawn in the coordinates
    of a slider whose top-left corner lies at canvasOrigin. */
void drawSmallKnob (juce::Graphics& g, juce::Point<float> canvasOrigin, juce::Point<float> canvasCentre, float pos);

/** A square image cut to its inscribed circle, as an ARGB image of the
    platform's native type; a null image gives a null image. */
juce::Image toNativeImage (const juce::Image& image);
} // namespace Velmor
