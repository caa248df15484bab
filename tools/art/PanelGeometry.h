#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the editor places its controls and paints its own text, in canvas
// units (the 560 x 940 canvas). The art is drawn at twice this size, so every
// well, slot and window lands under the control the editor puts there.
namespace PanelGeometry
{
inline constexpr float canvasWidth = 560.0f;
inline constexpr float canvasHeight = 940.0f;
inline constexpr float panelHeight = 980.0f; // the image reaches below the visible canvas
inline constexpr float artScale = 2.0f;

inline const juce::Rectangle<float> titleArea { 195.0f, 12.0f, 170.0f, 52.0f };

inline const juce::Point<float> heroCentre { 278.5f, 338.2f };
inline constexpr float heroClipRadius = 139.8f;
inline constexpr float heroFrameRadius = heroClipRadius * 1.06f;
inline constexpr float heroArcRadius = 155.79f;
inline constexpr float heroStartDegrees = -150.0f;
inline constexpr float heroRangeDegrees = 300.0f;

struct SmallKnob
{
    juce::Point<float> centre;
    juce::Point<float> captionCentre;
};
inline const SmallKnob smallKnobs[] = {
    { { 163.6f, 644.3f }, { 166.5f, 713.8f } }, // RELEASE
    { { 399.5f, 644.1f }, { 402.3f, 713.5f } }, // BRIGHTNESS
    { { 163.6f, 801.2f }, { 165.8f, 870.8f } }, // WIDTH
    { { 398.8f, 801.2f }, { 401.8f, 870.8f } }, // PITCH
};
inline constexpr float smallArcRadius = 40.5f;
inline constexpr float smallDotDistance = 31.0f;
inline constexpr float smallStartDegrees = -141.0f;
inline constexpr float smallRangeDegrees = 282.0f;

inline const juce::Point<float> heroCaptionCentre { 280.8f, 544.3f };

// The fader tracks hold the meter bars: full scale runs from y 500 up 276.7 units.
inline const juce::Rectangle<float> inputFader { 22.0f, 222.0f, 26.0f, 280.0f };
inline const juce::Rectangle<float> outputFader { 512.0f, 222.0f, 26.0f, 280.0f };
inline const juce::Rectangle<float> inputMeter { 31.0f, 222.0f, 9.0f, 280.0f };
inline const juce::Rectangle<float> outputMeter { 523.0f, 222.0f, 9.0f, 280.0f };
inline constexpr float meterFloor = 500.0f;
inline constexpr float meterFullScale = 276.7f;

inline const juce::Rectangle<float> bypassButton { 26.0f, 88.0f, 121.0f, 50.0f };
inline const juce::Rectangle<float> wetOnlyButton { 416.0f, 88.0f, 121.0f, 50.0f };
inline const juce::Point<float> bypassLamp { 52.9f, 112.7f };
inline const juce::Point<float> wetOnlyLamp { 443.8f, 112.7f };

inline const juce::Rectangle<float> carrierArea { 162.7f, 87.3f, 238.5f, 51.2f };
inline constexpr float chevronWidth = 38.0f;

// A point at an angle (degrees, 0 at twelve o'clock, clockwise) and distance from a centre.
inline juce::Point<float> pointAt (juce::Point<float> centre, float degrees, float distance)
{
    const auto radians = juce::degreesToRadians (degrees);
    return { centre.x + distance * std::sin (radians), centre.y - distance * std::cos (radians) };
}
} // namespace PanelGeometry
