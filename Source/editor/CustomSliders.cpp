/*
 * Adds modifier-key handling on top of juce::Slider. Both classes catch Ctrl in mouseDown and
 * return before the base class sees the press, so mouseDrag has to ignore Ctrl as well. In
 * PitchSlider the press and drag handlers store the Alt state in fineMode, which snapValue and
 * getTextFromValue then read.
 */
#include "CustomSliders.h"

#include <cmath>

namespace Velmor
{
namespace
{
// One complete host gesture (start, value, end) for a single programmatic change.
void setValueAsGesture (juce::Slider& slider, double value)
{
    const juce::Slider::ScopedDragNotification gesture (slider);
    slider.setValue (value, juce::sendNotificationSync);
}
} // namespace

void ResetSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isCtrlDown())
    {
        setValueAsGesture (*this, defaultValue);
        return;
    }
    juce::Slider::mouseDown (e);
}

void ResetSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isCtrlDown())
        return;
    juce::Slider::mouseDrag (e);
}

void PitchSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isCtrlDown())
    {
        setValueAsGesture (*this, 0.0);
        return;
    }
    fineMode = e.mods.isAltDown();
    juce::Slider::mouseDown (e);
}

void PitchSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isCtrlDown())
        return;
    // Set before the base call, because the base drag asks snapValue, which depends on it.
    fineMode = e.mods.isAltDown();
    juce::Slider::mouseDrag (e);
}

void PitchSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    auto sign = [] (float delta) { return delta > 0.0f ? 1 : -1; };
    // Vertical movement wins; the horizontal delta counts only when deltaY is exactly zero.
    int direction = wheel.deltaY != 0.0f ? sign (wheel.deltaY) : (wheel.deltaX != 0.0f ? sign (wheel.deltaX) : 0);
    if (wheel.isReversed)
        direction = -direction;
    if (direction == 0)
        return;

    const double step = e.mods.isAltDown() ? 0.01 : 1.0;
    setValueAsGesture (*this, getValue() + step * direction);
}

juce::String PitchSlider::getTextFromValue (double value)
{
    // Fractions keep their decimals even outside fine mode: 3.0 reads "+3 st", 2.5 reads "+2.50
    // st".
    if (! fineMode && value == std::floor (value))
        return juce::String::formatted ("%+d st", (int) std::llround (value));
    return juce::String::formatted ("%+.2f st", value);
}

double PitchSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    if (dragMode != notDragging && ! fineMode)
        return std::round (attemptedValue);
    return attemptedValue;
}
} // namespace Velmor
