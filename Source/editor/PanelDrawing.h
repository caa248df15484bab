#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The panel look-and-feel's drawing, as plain functions of a graphics context
    and the values JUCE hands a look-and-feel, so each piece can be drawn and
    checked on its own. Every size is in canvas units; positions given in canvas
    coordinates are turned into the drawn component's own by its canvas offset. */
namespace Velmor::PanelDrawing
{
/** A popup row text is a name, optionally followed by a tab and a count (the
    browser's category rows); everything after the first tab is the count. */
struct MenuRowText
{
    juce::String name;
    juce::String count;
};
MenuRowText splitMenuRowText (const juce::String& text);

/** `rect` shrunk by d on every side, never below zero width or height. */
juce::Rectangle<float> reducedBy (juce::Rectangle<float> rect, float d);

void drawPopupBackground (juce::Graphics& g, int width, int height);

struct PopupRow
{
    bool isSeparator = false;
    bool isHighlighted = false;
    bool isTicked = false;
    bool hasSubMenu = false;
    juce::String text;
};
void drawPopupRow (juce::Graphics& g, juce::Rectangle<int> area, const PopupRow& row,
                   const juce::Typeface::Ptr& typeface);
/** Ideal width and height of a popup row; the host's standard height is not used. */
juce::Point<int> idealPopupRowSize (const juce::String& text, bool isSeparator, const juce::Typeface::Ptr& typeface);
constexpr int popupBorderSize = 8;

/** Columns of the carrier combo box's own popup: one per 20 items, at least one. */
int comboBoxPopupColumns (int numItems);

/** The carrier chevrons show only while the mouse is over or pressing them. */
void drawChevron (juce::Graphics& g, juce::Rectangle<int> buttonBounds, bool pointsLeft, bool highlighted);

struct ToggleLook
{
    bool isBypass = false; ///< the BYPASS toggle; any other uses the WET ONLY places
    bool isOn = false;
    bool isHighlighted = false;
    juce::String text;
    juce::Point<float> canvasOrigin; ///< the button's top-left corner in the canvas
};
void drawToggle (juce::Graphics& g, const ToggleLook& toggle, const juce::Image& lampImage,
                 const juce::Typeface::Ptr& typeface);

/** The knobs' value bubble body; no arrow is drawn. */
void drawValueBubble (juce::Graphics& g, juce::Rectangle<float> body);
constexpr float sliderPopupFontHeight = 15.0f;

/** A vertical fader: its hairline track, and the pointer at the thumb while the
    mouse is over it. The input fader's pointer points left, any other's right. */
void drawFader (juce::Graphics& g, juce::Rectangle<int> track, float thumbY, bool isInputFader, bool showPointer);

/** The window's resize corner, w x h pixels in the editor's own coordinates:
    three short diagonal grip lines in the bottom-right half, clear of the
    panel's corner screw, in the panel's grey, or its accent while the mouse is
    over the corner or dragging it. */
void drawResizeCorner (juce::Graphics& g, int w, int h, bool active);
} // namespace Velmor::PanelDrawing
