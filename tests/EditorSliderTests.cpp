// The knobs' and faders' mouse behaviour: Ctrl-click reset as one host
// gesture, semitone snapping, fine mode and the wheel of the PITCH knob,
// driven through the real editor and its parameter attachments.

#include "EditorTestSupport.h"

#include <cmath>

using namespace EditorTesting;

namespace
{
/** Counts the host gestures the processor reports. */
struct GestureCounter : juce::AudioProcessorListener
{
    // JUCE declares this callback and the next pure virtual, so both need a body; value changes
    // stay uncounted and only gesture ends and beginnings matter here.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }

    int begun = 0, ended = 0;
};

// The event names the target as both its component and its origin, and gives the current point as
// the press point too, so the event itself reports no drag distance. A drag is played by passing a
// new position to mouseDrag after mouseDown. The default point is the centre of a 96 by 96 knob.
juce::MouseEvent mouseEvent (juce::Component& target, juce::ModifierKeys mods, juce::Point<float> position = { 48.0f, 48.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &target, &target, now, position, now, 1, false);
}

juce::MouseWheelDetails wheel (float deltaX, float deltaY, bool reversed = false)
{
    juce::MouseWheelDetails details {};
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = reversed;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys alt { juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys plain { juce::ModifierKeys::leftButtonModifier };

// Member order matters: the settings folder is redirected before the editor is built, and the
// editor is destroyed before the processor it refers to. The counter dies before the processor, so
// TearDown has to unregister it first.
class EditorSliderTest : public ::testing::Test
{
protected:
    void SetUp() override { processor.addListener (&gestures); }
    void TearDown() override { processor.removeListener (&gestures); }

    TemporarySettings settings;
    VelmorAudioProcessor processor;
    std::unique_ptr<VelmorAudioProcessorEditor> editor = std::make_unique<VelmorAudioProcessorEditor> (processor);
    GestureCounter gestures;
};
} // namespace

TEST_F (EditorSliderTest, CtrlClickRestoresTheStoredDefaultAsOneGesture)
{
    // Each moved value lies far from its reset value, so a press that does nothing cannot pass:
    // release, for example, has to go from 900 back to 150.
    const struct
    {
        Velmor::ResetSlider* slider;
        const char* id;
        float moved, reset;
    } cases[] = { { &editor->textureKnob, "texture", 10.0f, 75.0f },   { &editor->widthKnob, "width", 10.0f, 100.0f },
                  { &editor->brightnessKnob, "brightness", 90.0f, 50.0f }, { &editor->releaseKnob, "release", 900.0f, 150.0f },
                  { &editor->inputFader, "inputGain", -12.0f, 0.0f },   { &editor->outputFader, "outputGain", 6.0f, 0.0f } };
    for (const auto& c : cases)
    {
        setParameter (processor, c.id, c.moved);
        // Clears the counts of the previous case. Assigning keeps the object's address, so the
        // listener registration stays valid.
        gestures = {};
        c.slider->mouseDown (mouseEvent (*c.slider, ctrl));
        EXPECT_NEAR (parameterValue (processor, c.id), c.reset, 0.01) << c.id;
        // Both counts are read before any mouseUp, so the reset has to open and close its gesture
        // within the press itself.
        EXPECT_EQ (gestures.begun, 1) << c.id;
        EXPECT_EQ (gestures.ended, 1) << c.id;

        // A Ctrl-drag does not move the control, and no drag was started.
        c.slider->mouseDrag (mouseEvent (*c.slider, ctrl, { 48.0f, 0.0f }));
        c.slider->mouseUp (mouseEvent (*c.slider, ctrl, { 48.0f, 0.0f }));
        EXPECT_NEAR (parameterValue (processor, c.id), c.reset, 0.01) << c.id;
        EXPECT_EQ (gestures.begun, 1) << c.id;
    }
}

// Fine mode is switched on by hand and the Ctrl press carries no Alt, so the reset must leave the
// flag alone; a plain drag, by contrast, turns it off.
TEST_F (EditorSliderTest, CtrlClickOnPitchResetsToZeroAndKeepsFineMode)
{
    auto& pitch = editor->pitchKnob;
    setParameter (processor, "pitch", 5.0f);
    pitch.fineMode = true;
    pitch.mouseDown (mouseEvent (pitch, ctrl));
    EXPECT_EQ (parameterValue (processor, "pitch"), 0.0f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_TRUE (pitch.fineMode);
}

TEST_F (EditorSliderTest, PitchDragSnapsToSemitonesUnlessAltIsHeld)
{
    auto& pitch = editor->pitchKnob;
    // Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, while 2.49 falls
    // back to 2.
    const struct
    {
        double attempted;
        double snapped;
    } cases[] = { { 2.5, 3.0 }, { -2.5, -3.0 }, { 2.49, 2.0 }, { -0.4, 0.0 }, { 11.6, 12.0 } };
    for (const auto& c : cases)
        EXPECT_EQ (pitch.snapValue (c.attempted, juce::Slider::absoluteDrag), c.snapped) << c.attempted;

    // Outside a drag the value passes through unchanged, so a fractional pitch that does not come
    // from dragging is not pulled to the grid.
    EXPECT_EQ (pitch.snapValue (2.5, juce::Slider::notDragging), 2.5);

    pitch.mouseDown (mouseEvent (pitch, alt));
    EXPECT_TRUE (pitch.fineMode);
    EXPECT_EQ (pitch.snapValue (2.37, juce::Slider::velocityDrag), 2.37);
    // The mode follows the Alt state of each drag event, not just that of the press: it drops when
    // Alt is let go mid-drag and returns when Alt is held again.
    pitch.mouseDrag (mouseEvent (pitch, plain, { 48.0f, 47.0f }));
    EXPECT_FALSE (pitch.fineMode);
    pitch.mouseDrag (mouseEvent (pitch, alt, { 48.0f, 46.0f }));
    pitch.mouseUp (mouseEvent (pitch, alt, { 48.0f, 46.0f }));
    EXPECT_TRUE (pitch.fineMode);
}

TEST_F (EditorSliderTest, AltPressResetsNothingAndStartsTheFineDrag)
{
    auto& pitch = editor->pitchKnob;
    setParameter (processor, "pitch", 5.0f);
    pitch.mouseDown (mouseEvent (pitch, alt));
    EXPECT_EQ (parameterValue (processor, "pitch"), 5.0f);
    // Forty pixels upwards. The value must rise and also end between two semitones, which a
    // snapped drag could not do.
    pitch.mouseDrag (mouseEvent (pitch, alt, { 48.0f, 8.0f }));
    pitch.mouseUp (mouseEvent (pitch, alt, { 48.0f, 8.0f }));
    const float fine = parameterValue (processor, "pitch");
    EXPECT_GT (fine, 5.0f);
    EXPECT_NE (fine, std::round (fine)) << "off the semitone grid";

    // The other controls have no fine mode to check here; an Alt press and release at one point
    // must simply leave their values as they were.
    const struct
    {
        Velmor::ResetSlider* slider;
        const char* id;
        float moved;
    } others[] = { { &editor->textureKnob, "texture", 10.0f },  { &editor->widthKnob, "width", 30.0f },
                   { &editor->brightnessKnob, "brightness", 90.0f }, { &editor->releaseKnob, "release", 900.0f },
                   { &editor->inputFader, "inputGain", -12.0f },  { &editor->outputFader, "outputGain", 6.0f } };
    for (const auto& c : others)
    {
        setParameter (processor, c.id, c.moved);
        c.slider->mouseDown (mouseEvent (*c.slider, alt));
        c.slider->mouseUp (mouseEvent (*c.slider, alt));
        EXPECT_NEAR (parameterValue (processor, c.id), c.moved, 0.01) << c.id;
    }

    // A double-click still returns to the parameter's default.
    auto& release = editor->releaseKnob;
    release.mouseDoubleClick (mouseEvent (release, plain));
    EXPECT_NEAR (parameterValue (processor, "release"), 150.0f, 0.01);
}

TEST_F (EditorSliderTest, PitchTextReadsInSemitones)
{
    auto& pitch = editor->pitchKnob;
    // Without fine mode a whole number drops its decimals, but a value off the grid, such as -0.5,
    // still shows two. Fine mode shows two for whole numbers as well. Zero carries a plus sign.
    const struct
    {
        bool fine;
        double value;
        const char* text;
    } cases[] = { { false, 3.0, "+3 st" }, { false, 0.0, "+0 st" }, { false, -0.5, "-0.50 st" },
                  { false, -12.0, "-12 st" }, { true, 3.0, "+3.00 st" }, { true, -0.25, "-0.25 st" } };
    for (const auto& c : cases)
    {
        pitch.fineMode = c.fine;
        EXPECT_EQ (pitch.getTextFromValue (c.value), juce::String (c.text));
    }
}

TEST_F (EditorSliderTest, PitchWheelStepsOneSemitoneOrOneHundredth)
{
    auto& pitch = editor->pitchKnob;
    // The steps build on each other from a pitch of 0: 1, 2, 1, 2, 2, 1, then 1.01 with Alt. Only
    // the direction counts, so 0.01 moves as far as 0.3 would; sideways movement works too, and a
    // reversed wheel turns the sign round.
    const struct
    {
        juce::ModifierKeys mods;
        juce::MouseWheelDetails details;
        float expected;
    } steps[] = {
        { {}, wheel (0.0f, 0.3f), 1.0f },          { {}, wheel (0.0f, 0.01f), 2.0f },
        { {}, wheel (0.0f, -5.0f), 1.0f },         { {}, wheel (0.2f, 0.0f), 2.0f },
        { {}, wheel (0.0f, 0.0f), 2.0f },          { {}, wheel (0.0f, 0.5f, true), 1.0f },
        { juce::ModifierKeys::altModifier, wheel (0.0f, 1.0f), 1.01f },
    };
    for (const auto& step : steps)
    {
        gestures = {};
        // An event without movement must not open a gesture, or the host would be told of an edit
        // that changes nothing.
        const bool expectsChange = step.details.deltaX != 0.0f || step.details.deltaY != 0.0f;
        pitch.mouseWheelMove (mouseEvent (pitch, step.mods), step.details);
        EXPECT_NEAR (parameterValue (processor, "pitch"), step.expected, 1e-4f);
        EXPECT_EQ (gestures.begun, expectsChange ? 1 : 0);
    }

    // 12 is the top of the range, so a step up stays there instead of passing it or wrapping.
    setParameter (processor, "pitch", 12.0f);
    pitch.mouseWheelMove (mouseEvent (pitch, {}), wheel (0.0f, 1.0f));
    EXPECT_EQ (parameterValue (processor, "pitch"), 12.0f);

    // A disabled knob must ignore the wheel; this step would otherwise give 11.
    pitch.setEnabled (false);
    pitch.mouseWheelMove (mouseEvent (pitch, {}), wheel (0.0f, -1.0f));
    EXPECT_EQ (parameterValue (processor, "pitch"), 12.0f);
}
