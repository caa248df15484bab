/*
 * Passes JUCE's look-and-feel callbacks on to the panel's own drawing functions. Component IDs,
 * button text and slider properties decide which variant is drawn, so those strings must match the
 * ones set on the components. Images, typeface and glow level are read at each call, so a change
 * shows at the next repaint. Buttons and combo boxes leave their background empty because the
 * panel image or the canvas supplies it.
 */
#include "OndrelLookAndFeel.h"

#include "KnobDrawing.h"
#include "PanelColours.h"
#include "PanelDrawing.h"
#include "TitleMenu.h"

namespace Velmor
{
OndrelLookAndFeel::OndrelLookAndFeel() { setPanelPopupColours (*this); }

void OndrelLookAndFeel::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
    // The buttons sit on the panel image.
}

void OndrelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    // Any ID other than "prevChev" gets the other chevron. Hovering and pressing look the same.
    PanelDrawing::drawChevron (g, button.getLocalBounds(), button.getComponentID() == "prevChev", highlighted || down);
}

void OndrelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto text = button.getButtonText();
    // The exact caption selects the bypass variant, so rewording the button's text also changes
    // how it is drawn.
    PanelDrawing::drawToggle (g, { text == "BYPASS", button.getToggleState(), highlighted || down, text,
                                   button.getPosition().toFloat() },
                              lampImage, panelTypeface);
}

void OndrelLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                                    const juce::Rectangle<float>& body)
{
    PanelDrawing::drawValueBubble (g, body);
}

void OndrelLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    PanelDrawing::drawPopupBackground (g, width, height);
}

void OndrelLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String&, const juce::Drawable*,
                                           const juce::Colour*)
{
    // The panel's menus have no disabled rows of their own; any is drawn like an enabled one.
    PanelDrawing::drawPopupRow (g, area, { isSeparator, isHighlighted, isTicked, hasSubMenu, text }, panelTypeface);
}

void OndrelLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                   int& idealWidth, int& idealHeight)
{
    // Measured with the typeface that drawPopupMenuItem draws with; a different one here would
    // give rows that do not fit their text.
    const auto size = PanelDrawing::idealPopupRowSize (text, isSeparator, panelTypeface);
    idealWidth = size.x;
    idealHeight = size.y;
}

int OndrelLookAndFeel::getPopupMenuBorderSize() { return PanelDrawing::popupBorderSize; }

void OndrelLookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
{
    // The carrier combo box only holds the selection; the canvas paints the carrier name.
}

// Empty bounds leave the label no area, so the box's own text does not appear over the carrier
// name.
void OndrelLookAndFeel::positionComboBoxText (juce::ComboBox&, juce::Label& label) { label.setBounds ({}); }

juce::PopupMenu::Options OndrelLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Equal minimum and maximum fix the column count, which JUCE would otherwise choose from the
    // space available.
    const auto columns = PanelDrawing::comboBoxPopupColumns (box.getNumItems());
    return juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label)
        .withMinimumNumColumns (columns)
        .withMaximumNumColumns (columns);
}

void OndrelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    PanelDrawing::drawFader (g, { x, y, width, height }, sliderPos, slider.getComponentID() == "inFader",
                             slider.isMouseOverOrDragging (true));
}

void OndrelLookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                          juce::Slider& slider)
{
    const auto& properties = slider.getProperties();
    // A slider without this property counts as a small knob.
    if ((bool) properties.getWithDefault ("ondrelHero", false))
    {
        // The bounds are relative to the slider's parent but serve as canvas coordinates, so the
        // parent's origin must be the canvas origin. heroPictures holds one body and one arc; two
        // hero sliders with different values would remake them at every paint.
        heroPictures.draw (g, slider.getBounds().toFloat(), sliderPos, { heroFrames, grainImage, heroGlow });
        return;
    }
    // The centre is in canvas coordinates, and drawSmallKnob subtracts the slider's position: a
    // centre of (100, 500) in a slider at (60, 460) is drawn at (40, 40). A missing property reads
    // as 0, which puts the knob at the canvas corner.
    const juce::Point<float> centre ((float) (double) properties.getWithDefault ("ondrelCx", 0.0),
                                     (float) (double) properties.getWithDefault ("ondrelCy", 0.0));
    drawSmallKnob (g, slider.getPosition().toFloat(), centre, sliderPos);
}

juce::Font OndrelLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return panelFont (panelTypeface, PanelDrawing::sliderPopupFontHeight);
}

void OndrelLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    PanelDrawing::drawResizeCorner (g, w, h, isMouseOver || isMouseDragging);
}

// Uses the same colour set-up as OndrelLookAndFeel, so a change in setPanelPopupColours reaches
// both.
TitleMenuLookAndFeel::TitleMenuLookAndFeel() { setPanelPopupColours (*this); }

juce::Font TitleMenuLookAndFeel::getPopupMenuFont() { return TitleMenu::menuFont(); }
} // namespace Velmor
