#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmor
{
/** A knob or fader that Ctrl-click returns to `defaultValue`, as one host
    gesture and without starting a drag. The double-click value is separate and
    belongs to the parameter attachment. */
class ResetSlider : public juce::Slider
{
public:
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    double defaultValue = 0.0;
};

/** The PITCH knob: Ctrl-click resets to 0 semitones; a drag moves in whole
    semitones unless Alt is held (fine mode); one wheel event is one step of
    1 semitone, or 0.01 with Alt; the value reads in semitones ("+3 st",
    "-0.50 st"). */
class PitchSlider : public juce::Slider
{
public:
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    juce::String getTextFromValue (double value) override;
    double snapValue (double attemptedValue, DragMode dragMode) override;

    /** Alt was held at the last press or drag without Ctrl; it stays set after
        the drag ends, so the popup keeps showing two decimals. */
    bool fineMode = false;
};
} // namespace Velmor
