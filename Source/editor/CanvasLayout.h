#pragma once

#include "CarrierTable.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/** What the canvas paints besides the controls, in canvas units (560 x 940). */
namespace Velmor::CanvasLayout
{
inline const juce::Colour canvasFill { 0xff0b0d10 };
/** Carrier name, toggle labels and the knobs' value popups. */
inline const juce::Colour accentColour { 0xff7ce4ff };
inline const juce::Colour captionColour { 0xffb4bac4 };
inline const juce::Colour meterLowColour { 0xf2f4f8fc };
inline const juce::Colour meterMidColour { 0xff69d6ff };
inline const juce::Colour meterHighColour { 0xffff5a4a };

/** The carrier name between the chevrons; the controls of the carrier row are laid out from it. */
inline const juce::Rectangle<float> carrierArea { 162.7f, 87.3f, 238.5f, 51.2f };

/** The panel image is twice the canvas size; only its top rows fill the canvas. */
constexpr int backgroundSourceRows = 1880;

struct KnobCaption
{
    float centreX, centreY;
    const char* text;
    float kerning;
};

inline constexpr std::array<KnobCaption, 5> knobCaptions { {
    { 280.8f, 544.3f, "TEXTURE", 0.42f },
    { 166.5f, 713.8f, "RELEASE", 0.24f },
    { 402.3f, 713.5f, "BRIGHTNESS", 0.24f },
    { 165.8f, 870.8f, "WIDTH", 0.24f },
    { 401.8f, 870.8f, "PITCH", 0.24f },
} };
constexpr int brightnessCaptionRow = 2;
/** Repainted when the carrier changes, since its caption may change with it. */
inline const juce::Rectangle<int> brightnessCaptionArea { 328, 700, 150, 28 };

/** The meters: bars standing on y = 500, 276.7 units at full scale, one x per bar. */
constexpr float meterBaseY = 500.0f;
constexpr float meterFullHeight = 276.7f;
constexpr float meterBarWidth = 2.0f;
constexpr std::array<float, 4> meterBarX { 32.6f, 36.1f, 525.0f, 528.7f };

/** Height of a bar as a proportion 0..1 of full scale: -60 dBFS to 0 dBFS. */
inline float meterProportion (float level) noexcept
{
    const float dB = level > 0.0001f ? 20.0f * std::log10 (level) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
}

/** The BRIGHTNESS knob's caption for a carrier item ID (carrier index + 1):
    the built-in generators that use the knob for something else rename it. */
inline const char* brightnessCaptionFor (int carrierItemId) noexcept
{
    const int carrier = carrierItemId - 1;
    if (! takesBrightnessItself (carrier))
        return "BRIGHTNESS";
    switch (carrier)
    {
        case BuiltInCarrier::geiger:   return "COUNT";
        case BuiltInCarrier::velvet:   return "DENSITY";
        case BuiltInCarrier::crush:    return "CRUSH";
        case BuiltInCarrier::resonant: return "CUTOFF";
        case BuiltInCarrier::sizzle:   return "SHAPE";
        default:                       return "BRIGHTNESS";
    }
}
} // namespace Velmor::CanvasLayout
