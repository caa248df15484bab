#pragma once

#include "HeroKnobPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Velmor
{
/** The one look-and-feel of the panel's controls and of the carrier browser.
    It draws only what the panel image does not show: knob arcs and the TEXTURE
    knob's filmstrip, fader pointers, toggle lamps and labels, chevrons on
    hover, the knobs' value bubble, the popup menus and the window's resize
    corner. The carrier combo box is never drawn.

    Controls are told apart by their component ID ("inFader", "prevChev"), their
    properties ("ondrelHero", "ondrelCx", "ondrelCy") and the toggle text
    "BYPASS". Positions are canvas coordinates, turned into the control's own
    by its position in the canvas.

    The editor fills the image, filmstrip and typeface members once while it is
    constructed, before the first paint, and its timer updates `heroGlow`; all of
    it is touched on the message thread only. The TEXTURE knob is drawn from
    pictures of what its glow leaves alone, kept here between paints. */
class OndrelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OndrelLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    /** The 88 x 88 lamp sprite of the BYPASS and WET ONLY toggles. */
    juce::Image lampImage;
    /** The grain laid over the TEXTURE knob's filmstrip. */
    juce::Image grainImage;
    /** The editor's TEXTURE knob frames, not owned; null when no filmstrip was found. */
    const std::vector<juce::Image>* heroFrames = nullptr;
    /** Input level 0..1 that lights the TEXTURE knob. */
    float heroGlow = 0.0f;
    /** The embedded panel font; null when it failed to load. */
    juce::Typeface::Ptr panelTypeface;

private:
    HeroKnobPictures heroPictures;
};

/** The title menu's own look: JUCE's menu drawing in the panel's popup colours,
    with a plain 13.5 font. */
class TitleMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TitleMenuLookAndFeel();
    juce::Font getPopupMenuFont() override;
};
} // namespace Velmor
