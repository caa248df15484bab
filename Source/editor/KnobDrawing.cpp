/*
 * Draws the moving parts of the knobs with JUCE vector strokes, gradients and image layers. The
 * hero knob is built as body, glow and arc, in that order, since each covers the one before; small
 * knobs have only an arc and a dot. Both kinds share drawKnobArc and differ by an ArcStyle.
 * Geometry is held in canvas coordinates, and each drawing function subtracts the slider's canvas
 * origin before painting. The level functions turn position and input glow into alphas and keep no
 * state.
 */
#include "KnobDrawing.h"

#include "PanelColours.h"

#include <cmath>

namespace Velmor
{
namespace
{
constexpr float degreesToRadians = 0.017453292f;

// The hero knob's frames, clip circle and gradients, and its arc, in canvas coordinates.
const juce::Point<float> heroCentre { 278.5f, 338.2f };
constexpr float heroRadius = 139.8f;
// About 148.2 against a clip radius of 139.8, so the edges of the square images fall outside the
// circle.
constexpr float heroFrameRadius = heroRadius * 1.06f;
const juce::Point<float> heroArcCentre { 279.07f, 338.37f };

struct ArcStyle
{
    float radius, startDegrees, rangeDegrees, glowWidth, arcWidth, dotRadius, dotDistance;
    bool withHalos, heroStyle;
};
constexpr ArcStyle heroArc { 155.79f, -150.0f, 300.0f, 7.0f, 2.6f, 4.4f, 155.79f, true, true };
// The dot runs inside the arc, at 31 against 40.5. The glow width is 0 because the plain style
// derives its glow strokes from arcWidth.
constexpr ArcStyle smallArc { 40.5f, -141.0f, 282.0f, 0.0f, 1.9f, 2.4f, 31.0f, false, false };

constexpr float arcVisibleAbove = 0.0005f;
constexpr float lightStop = 0.55f;
constexpr juce::uint8 lightAlpha = 41;
constexpr float vignetteStop = 0.8f;
constexpr juce::uint8 vignetteAlpha = 0x57;

void strokeArc (juce::Graphics& g, const juce::Path& arc, juce::Colour colour, float width)
{
    if (g.getClipBounds().isEmpty() || arc.isEmpty())
        return;
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse (centre.x - radius, centre.y - radius, 2 * radius, 2 * radius);
}

void drawArcStyle (juce::Graphics& g, juce::Point<float> centre, const ArcStyle& style, float pos)
{
    drawKnobArc (g, centre.x, centre.y, style.radius, style.startDegrees, style.rangeDegrees, pos, style.glowWidth,
                 style.arcWidth, style.dotRadius, style.dotDistance, style.withHalos, style.heroStyle);
}

void clipToCircle (juce::Graphics& g, juce::Rectangle<float> circle)
{
    juce::Path clip;
    clip.addEllipse (circle);
    g.reduceClipRegion (clip);
}

// The inner colour holds from the start up to `stop` and only then blends into the outer one. With
// a stop of 0.55 on the hero radius, the first 76.9 units stay flat.
juce::ColourGradient gradientWithStops (juce::Point<float> from, juce::Point<float> to, juce::Colour inner,
                                        float stop, juce::Colour outer, bool isRadial)
{
    juce::ColourGradient gradient (inner, from, outer, to, isRadial);
    gradient.addColour (stop, inner);
    return gradient;
}
} // namespace

juce::Point<float> pointOnDial (juce::Point<float> centre, float degrees, float distance)
{
    const auto radians = degrees * degreesToRadians;
    // Screen y grows downwards, hence the minus: 0 degrees lies straight above the centre and 90
    // degrees to its right.
    return { centre.x + distance * std::sin (radians), centre.y - distance * std::cos (radians) };
}

void drawKnobArc (juce::Graphics& g, float centreX, float centreY, float radius, float startDegrees,
                  float rangeDegrees, float pos, float glowWidth, float arcWidth, float dotRadius,
                  float dotDistance, bool withHalos, bool heroStyle)
{
    // For the hero arc, pos 0.5 gives -150 + 0.5 * 300 = 0 degrees, twelve o'clock.
    const auto angle = startDegrees + juce::jlimit (0.0f, 1.0f, pos) * rangeDegrees;

    if (pos > arcVisibleAbove)
    {
        juce::Path arc;
        // JUCE also measures these angles clockwise from twelve o'clock, so the arc ends at the
        // same angle at which pointOnDial puts the dot.
        arc.addCentredArc (centreX, centreY, radius, radius, 0.0f, startDegrees * degreesToRadians,
                           angle * degreesToRadians, true);
        const auto glow = PanelColours::knobGlow;
        if (heroStyle)
        {
            // Widest and faintest first, so that the narrower, stronger strokes build up on top.
            // For heroArc the widths are 18.2, 12.6, 8.4 and 4.9, then 2.6 for the arc itself.
            strokeArc (g, arc, glow.withAlpha ((juce::uint8) 0x0d), glowWidth * 2.6f);
            strokeArc (g, arc, glow.withAlpha ((juce::uint8) 0x17), glowWidth * 1.8f);
            strokeArc (g, arc, glow.withAlpha ((juce::uint8) 0x29), glowWidth * 1.2f);
            strokeArc (g, arc, glow.withAlpha ((juce::uint8) 0x47), glowWidth * 0.7f);
            strokeArc (g, arc, PanelColours::knobArc.withAlpha ((juce::uint8) 0x99), arcWidth);
        }
        else
        {
            strokeArc (g, arc, glow.withAlpha ((juce::uint8) 0x24), arcWidth * 2.6f);
            strokeArc (g, arc, glow.withAlpha ((juce::uint8) 0x42), arcWidth * 1.6f);
            strokeArc (g, arc, PanelColours::knobArc.withAlpha ((juce::uint8) 0xeb), arcWidth);
        }
    }

    const auto dot = pointOnDial ({ centreX, centreY }, angle, dotDistance);
    if (withHalos)
    {
        // The halos go under the dot, larger one first: radii 8.4 and 6.0 around a dot of 4.4 for
        // the hero knob.
        g.setColour (PanelColours::knobDot.withAlpha ((juce::uint8) 0x29));
        fillCircle (g, dot, dotRadius + 4.0f);
        g.setColour (PanelColours::knobDot.withAlpha ((juce::uint8) 0x61));
        fillCircle (g, dot, dotRadius + 1.6f);
    }
    g.setColour (PanelColours::knobDot);
    fillCircle (g, dot, dotRadius);
}

int heroFrameIndex (int numFrames, float pos)
{
    if (numFrames <= 0)
        return -1;
    // With 4 frames and pos 0.5 this is 1.5, which rounds to frame 2; with 2 frames it is 0.5,
    // which rounds to frame 0.
    const auto exact = (float) (numFrames - 1) * pos;
    // Converting NaN to int is undefined, so non-finite values are settled here: NaN and minus
    // infinity give the first frame, plus infinity the last.
    if (! std::isfinite (exact))
        return exact > 0.0f ? numFrames - 1 : 0;
    // nearbyint rounds halves to even under the default rounding mode.
    return (int) juce::jlimit (0.0f, (float) (numFrames - 1), std::nearbyint (exact));
}

float heroBrightness (float pos, float glow)
{
    const auto pc = juce::jlimit (0.0f, 1.0f, pos);
    const auto g = juce::jlimit (0.0f, 1.0f, glow);
    // The floor of 0.06 keeps the knob visible at the start of its travel: at pos 0 without glow
    // the result is about 0.46, at pos 1 it is 0.9. Full glow adds 0.078 at pos 0 and 0.325 at pos
    // 1, where the sum is capped at 1.
    const auto w = std::pow (juce::jmax (pc, 0.06f), 0.25f);
    return juce::jmin (1.0f, (pc * 0.95f + 0.3f) * 0.26f * g + (w * 0.96f + 0.04f) * 0.9f);
}

float heroBloom (float pos, float glow)
{
    const auto pc = juce::jlimit (0.0f, 1.0f, pos);
    const auto g = juce::jlimit (0.0f, 1.0f, glow);
    // Rises from 0 at half travel to 0.6 at the end under full glow; pos 0.75 gives 0.3.
    return g * 0.6f * juce::jlimit (0.0f, 1.0f, 2.0f * (pc - 0.5f));
}

juce::uint8 alphaOf (float level)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0 and does not
    // reach the rounding.
    if (! (level > 0.0f))
        return 0;
    if (level >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (level * 255.0f);
}

const juce::Image& heroFrameFor (const HeroKnobLook& look, float pos)
{
    // Static, because the function returns a reference and needs an object that outlives the call.
    // A real frame is referenced inside look.frames, so that vector must stay unchanged while the
    // reference is in use.
    static const juce::Image none;
    if (look.frames == nullptr)
        return none;
    const auto index = heroFrameIndex ((int) look.frames->size(), pos);
    return index >= 0 ? (*look.frames)[(size_t) index] : none;
}

juce::Rectangle<float> heroKnobCircle() { return juce::Rectangle<float> (2 * heroRadius, 2 * heroRadius).withCentre (heroCentre); }

void drawHeroKnobBody (juce::Graphics& g, juce::Point<float> canvasOrigin, float pos, const HeroKnobLook& look)
{
    const auto circle = heroKnobCircle() - canvasOrigin;
    const auto centre = circle.getCentre();
    const auto frameSquare = juce::Rectangle<float> (2 * heroFrameRadius, 2 * heroFrameRadius).withCentre (centre);
    const auto top = centre.translated (0.0f, -heroRadius);
    const auto bottom = centre.translated (0.0f, heroRadius);

    // Restores the caller's clip region on return; otherwise later layers, such as the arc outside
    // the circle, would be cut off.
    juce::Graphics::ScopedSaveState saved (g);
    clipToCircle (g, circle);

    if (const auto& frame = heroFrameFor (look, pos); frame.isValid())
        g.drawImage (frame, frameSquare, juce::RectanglePlacement::stretchToFit);
    if (look.grain.isValid())
        g.drawImage (look.grain, frameSquare, juce::RectanglePlacement::stretchToFit);

    // The vignette is radial: clear to 0.8 of the radius, then darkening to the rim. The next two
    // gradients are linear and start at the centre, where they are transparent. Beyond its start a
    // linear gradient keeps its first colour, so the light touches only the upper half and the
    // shade only the lower.
    g.setGradientFill (gradientWithStops (centre, top, juce::Colours::transparentBlack, vignetteStop,
                                          juce::Colours::black.withAlpha (vignetteAlpha), true));
    g.fillEllipse (circle);
    g.setGradientFill (gradientWithStops (centre, top, juce::Colours::transparentWhite, lightStop,
                                          juce::Colours::white.withAlpha (lightAlpha), false));
    g.fillEllipse (circle);
    g.setGradientFill (gradientWithStops (centre, bottom, juce::Colours::transparentBlack, lightStop,
                                          juce::Colours::black.withAlpha (lightAlpha), false));
    g.fillEllipse (circle);
}

void drawHeroKnobGlow (juce::Graphics& g, juce::Point<float> canvasOrigin, float pos, float glow)
{
    const auto circle = heroKnobCircle() - canvasOrigin;
    const auto centre = circle.getCentre();
    const auto brightness = heroBrightness (pos, glow);
    const auto bloom = heroBloom (pos, glow);
    if (brightness >= 0.999f && bloom <= 0.001f)
        return;

    juce::Graphics::ScopedSaveState saved (g);
    clipToCircle (g, circle);

    // Black at alpha 1 - brightness scales what lies below by the brightness: 0.9 leaves nine
    // tenths. fillAll covers the clip region, which is the circle here.
    if (brightness < 0.999f)
        g.fillAll (juce::Colours::black.withAlpha (alphaOf (1.0f - brightness)));

    if (bloom > 0.001f)
    {
        juce::ColourGradient gradient (juce::Colours::white.withAlpha (alphaOf (bloom)), centre,
                                       juce::Colours::white.withAlpha ((juce::uint8) 0),
                                       centre.translated (0.0f, -heroRadius), true);
        // A straight fade would keep 0.45 of the bloom at this point; 0.4 makes it fall a little
        // faster near the centre.
        gradient.addColour (0.55, juce::Colours::white.withAlpha (alphaOf (0.4f * bloom)));
        g.setGradientFill (gradient);
        g.fillEllipse (circle);
    }
}

void drawHeroKnobArc (juce::Graphics& g, juce::Point<float> canvasOrigin, float pos)
{
    drawArcStyle (g, heroArcCentre - canvasOrigin, heroArc, pos);
}

void drawHeroKnob (juce::Graphics& g, juce::Point<float> canvasOrigin, float pos, const HeroKnobLook& look)
{
    drawHeroKnobBody (g, canvasOrigin, pos, look);
    drawHeroKnobGlow (g, canvasOrigin, pos, look.glow);
    drawHeroKnobArc (g, canvasOrigin, pos);
}

void drawSmallKnob (juce::Graphics& g, juce::Point<float> canvasOrigin, juce::Point<float> canvasCentre, float pos)
{
    drawArcStyle (g, canvasCentre - canvasOrigin, smallArc, pos);
}

juce::Image toNativeImage (const juce::Image& image)
{
    if (image.isNull())
        return {};
    // Cleared to transparent, so the corners outside the circle stay see-through when the picture
    // is drawn over the panel.
    juce::Image result (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::NativeImageType());
    juce::Graphics g (result);
    juce::Path circle;
    circle.addEllipse (0.0f, 0.0f, (float) image.getWidth(), (float) image.getHeight());
    g.reduceClipRegion (circle);
    g.drawImageAt (image, 0, 0);
    return result;
}
} // namespace Velmor
