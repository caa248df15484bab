// The panel and title-menu look-and-feels on real JUCE controls: how they tell
// the controls apart, and the cases where they must draw nothing.
#include "editor/OndrelLookAndFeel.h"
#include "editor/PanelColours.h"

#include "ImageChecks.h"

#include <gtest/gtest.h>

namespace
{
using namespace ImageChecks;
using Velmor::OndrelLookAndFeel;

// Taking the base LookAndFeel lets one set of expectations check both looks. The colours are
// compared as exact ARGB, so a changed alpha fails as well as a changed hue.
void expectPanelPopupColours (juce::LookAndFeel& look)
{
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff14181d));
    // White at alpha 0xe0, 224 of 255, a little dimmer than the fully opaque text of a highlighted
    // row.
    EXPECT_EQ (look.findColour (juce::PopupMenu::textColourId), juce::Colour (0xe0ffffff));
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0x8c2a6474));
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (look.findColour (juce::PopupMenu::headerTextColourId), juce::Colour (0xcc69e3ff));
}

TEST (OndrelLookAndFeelTest, BothLooksShareThePopupColours)
{
    OndrelLookAndFeel panel;
    expectPanelPopupColours (panel);
    Velmor::TitleMenuLookAndFeel title;
    expectPanelPopupColours (title);
    EXPECT_FLOAT_EQ (title.getPopupMenuFont().getHeight(), 13.5f);
    EXPECT_EQ (panel.getPopupMenuBorderSize(), 8);
}

// A disabled row must match an enabled one pixel for pixel, and rows must keep their own height
// whatever height the host passes in.
TEST (OndrelLookAndFeelTest, DisabledRowLooksLikeAnEnabledOne)
{
    OndrelLookAndFeel look;
    auto draw = [&] (bool active)
    {
        auto image = blankImage (240, 37);
        juce::Graphics g (image);
        // After the area come separator, active, highlighted, ticked and sub-menu. Only active
        // varies between the two pictures, and the row is highlighted, so the highlight is
        // compared too.
        look.drawPopupMenuItem (g, image.getBounds(), false, active, true, false, false,
                                "Development: the Ondrel team", {}, nullptr, nullptr);
        return image;
    };
    const auto enabled = draw (true), disabled = draw (false);
    // Without this check two empty pictures would count as equal and the comparison below would
    // prove nothing.
    EXPECT_FALSE (isBlank (enabled));
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ (enabled.getPixelAt (x, y), disabled.getPixelAt (x, y)) << x << ", " << y;

    int w = 0, h = 0;
    // The 17 is the standard row height offered by the caller; the look must answer with its own
    // 37 instead.
    look.getIdealPopupMenuItemSize ("Size", false, 17, w, h);
    EXPECT_EQ (h, 37) << "the host's standard row height is not used";
}

TEST (OndrelLookAndFeelTest, CarrierComboBoxHasNoLookAndSixColumnsOfCarriers)
{
    OndrelLookAndFeel look;
    juce::ComboBox box;
    juce::Label label;
    // The label starts with a real size, so empty bounds afterwards can only come from the call
    // under test.
    label.setBounds (3, 4, 50, 20);
    look.positionComboBoxText (box, label);
    EXPECT_TRUE (label.getBounds().isEmpty());

    // A box without items still asks for one column, not zero.
    EXPECT_EQ (look.getOptionsForComboBoxPopupMenu (box, label).getMinimumNumColumns(), 1);
    // Item ids start at 1 because a JUCE combo box keeps 0 for "nothing selected". At twenty items
    // to a column, 116 items need 5.8 columns, rounded up to 6.
    for (int id = 1; id <= 116; ++id)
        box.addItem ("Carrier " + juce::String (id), id);
    const auto options = look.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getMinimumNumColumns(), 6);
    EXPECT_EQ (options.getMaximumNumColumns(), 6);
}

TEST (OndrelLookAndFeelTest, ResizeCornerIsAGripInThePanelColours)
{
    OndrelLookAndFeel look;
    auto draw = [&] (bool over, bool dragging)
    {
        auto image = blankImage (18, 18);
        juce::Graphics g (image);
        look.drawCornerResizer (g, 18, 18, over, dragging);
        return image;
    };
    // Finds the pixel with the highest alpha. Antialiased edge pixels are faint and their hue is
    // imprecise, so the strongest one stands for the grip's colour. A blank image gives
    // transparent black, which the alpha check on the resting grip catches.
    auto strongest = [] (const juce::Image& image)
    {
        juce::Colour best;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best;
    };

    const auto resting = draw (false, false);
    const auto grip = strongest (resting);
    EXPECT_GT (grip.getAlpha(), 0);
    // An upper limit, not equality: partial pixel coverage can lower the alpha of a thin line but
    // not raise it.
    EXPECT_LE (grip.getAlpha(), Velmor::PanelColours::resizeGrip.getAlpha());
    EXPECT_NEAR (grip.getHue(), Velmor::PanelColours::resizeGrip.getHue(), 0.02f);
    // Hovering and dragging are drawn separately, since either one alone must switch the grip to
    // the accent colour.
    for (const auto& active : { draw (true, false), draw (false, true) })
        EXPECT_NEAR (strongest (active).getHue(), Velmor::PanelColours::accent.getHue(), 0.02f);

    // The top-left half, where the panel's corner screw shows through, stays clear.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x + y < 14; ++x)
            ASSERT_EQ (resting.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

// Controls drawn as children of a 560 x 940 canvas, as in the editor.
class PanelControls : public ::testing::Test
{
protected:
    void SetUp() override { canvas.setSize (560, 940); }

    template <typename Control>
    juce::Image paintControl (Control& control, juce::Rectangle<int> bounds)
    {
        // The look goes in before the bounds, because a slider lays itself out through its look
        // when it is resized. The canvas does not own the control, which leaves it again when the
        // test destroys it.
        control.setLookAndFeel (&look);
        canvas.addAndMakeVisible (control);
        control.setBounds (bounds);
        auto image = blankImage (bounds.getWidth(), bounds.getHeight());
        {
            juce::Graphics g (image);
            // Paints the control and its children from the control's own origin, so pixel
            // positions in the tests are canvas positions minus the top left of the bounds.
            control.paintEntireComponent (g, false);
        }
        control.setLookAndFeel (nullptr);
        return image;
    }

    // GoogleTest builds a new fixture for each test, so a lamp image or typeface set on this look
    // does not carry over to another test.
    OndrelLookAndFeel look;
    juce::Component canvas;
};

TEST_F (PanelControls, SmallKnobsDrawAroundTheirCanvasCentre)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    // Canvas coordinates: minus the origin (116, 596) of the bounds they give the local centre
    // (47.6, 48.3). The dot 31 above it lies at y 17.3, in pixel row 17.
    knob.getProperties().set ("ondrelCx", 163.6);
    knob.getProperties().set ("ondrelCy", 644.3);
    const auto placed = paintControl (knob, { 116, 596, 96, 96 });
    // At half travel the dot stands straight up, 31 above the centre (47.6, 48.3).
    EXPECT_EQ (placed.getPixelAt (47, 17).getAlpha(), 255);

    // Without its centre the arc is drawn around canvas point (0, 0), far outside the knob.
    juce::Slider unplaced (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    unplaced.setRange (0.0, 1.0);
    unplaced.setValue (0.5);
    // Canvas (0, 0) is local (-116, -596), and a radius of about 40 does not reach back into the
    // image.
    EXPECT_TRUE (isBlank (paintControl (unplaced, { 116, 596, 96, 96 })));
}

TEST_F (PanelControls, HeroKnobIsChosenByItsProperty)
{
    juce::Slider hero (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    hero.getProperties().set ("ondrelHero", true);
    const auto image = paintControl (hero, { 111, 170, 336, 336 });
    // The darkened knob circle is centred on canvas (278.5, 338.2): local (167.5, 168.2).
    EXPECT_GT (image.getPixelAt (167, 168).getAlpha(), 100);
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
}

TEST_F (PanelControls, ChevronsAndFaderPointersWaitForTheMouse)
{
    juce::TextButton prev ("<");
    // The component ID selects the chevron drawing. The button also has the text "<", which would
    // show up here if the normal text button were painted.
    prev.setComponentID ("prevChev");
    EXPECT_TRUE (isBlank (paintControl (prev, { 162, 87, 38, 52 }))) << "neither the text nor a background";

    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setComponentID ("inFader");
    const auto image = paintControl (fader, { 22, 222, 26, 280 });
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < 26; ++x)
        {
            // The track may use columns 11 to 14, the middle of the 26-pixel width; a pointer
            // would leave pixels on either side of them.
            if (x >= 11 && x <= 14)
                continue;
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << "only the track, at " << x << ", " << y;
        }
}

TEST_F (PanelControls, TogglesFindTheirLampByTheirText)
{
    // A plain white lamp makes the expected pixel exact, whatever part of the picture is sampled.
    look.lampImage = filledImage (88, 88, juce::Colours::white);

    juce::ToggleButton bypass ("BYPASS");
    bypass.setToggleState (true, juce::dontSendNotification);
    const auto on = paintControl (bypass, { 26, 88, 121, 50 });
    // The canvas centre minus the bounds' origin is (26.9, 24.7), which falls in pixel (26, 24).
    EXPECT_EQ (on.getPixelAt (26, 24), juce::Colours::white) << "lamp centred on canvas (52.9, 112.7)";

    // No component ID is set here, unlike the chevrons. For this toggle the local lamp centre is
    // (27.8, 24.7), one pixel column further right than for BYPASS.
    juce::ToggleButton wetOnly ("WET ONLY");
    wetOnly.setToggleState (true, juce::dontSendNotification);
    const auto other = paintControl (wetOnly, { 416, 88, 121, 50 });
    EXPECT_EQ (other.getPixelAt (27, 24), juce::Colours::white) << "lamp centred on canvas (443.8, 112.7)";

    bypass.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (paintControl (bypass, { 26, 88, 121, 50 }).getPixelAt (26, 24).getAlpha(), 0) << "off: no lamp";
}

TEST_F (PanelControls, ValueBubbleUsesThePanelFont)
{
    juce::Slider knob;
    // Checked before a panel typeface is set: the height of 15 must hold without one.
    EXPECT_FLOAT_EQ (look.getSliderPopupFont (knob).getHeight(), 15.0f);
    auto typeface = juce::Font (10.0f).getTypefacePtr();
    look.panelTypeface = typeface;
    // Compares typeface pointers, so an equal-looking font from another typeface would not pass.
    // The 10-point font above merely supplies a typeface.
    EXPECT_EQ (look.getSliderPopupFont (knob).getTypefacePtr(), typeface);
}
} // namespace
