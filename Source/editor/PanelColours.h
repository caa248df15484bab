#pragma once

#include "CanvasLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmor
{
/** The colours of the editor's panel style. The first four are shared by the
    canvas, the controls and the look-and-feels; the rest belong to the popups,
    faders and toggles drawn by the look-and-feels. */
namespace PanelColours
{
inline const juce::Colour& accent = CanvasLayout::accentColour;
inline const juce::Colour knobDot { 0xfff4f7fb };
inline const juce::Colour knobArc { 0xff95eeff };
inline const juce::Colour knobGlow { 0xff54c8f2 };

inline const juce::Colour popupOuter { 0xff07090d };
inline const juce::Colour popupInner { 0xff0c0f14 };
inline const juce::Colour menuBackground { 0xff14181d };
inline const juce::Colour menuText { 0xe0ffffff };
inline const juce::Colour menuHighlightedBackground { 0x8c2a6474 };
inline const juce::Colour menuHighlightedText { 0xffffffff };
inline const juce::Colour menuHeaderText { 0xcc69e3ff };

inline const juce::Colour rowHighlight { 0x1a69d6ff };
inline const juce::Colour separator { 0x2e6e7d8e };
inline const juce::Colour popupRim { 0x296e7d8e };
inline const juce::Colour rowText { 0xd1cddae6 };
inline const juce::Colour rowTextHighlighted { 0xffe9f6fd };
inline const juce::Colour categoryCount { 0x8c8c9bac };
inline const juce::Colour rowDot { 0x8c788796 };
inline const juce::Colour tickedDotHalo { 0xcc7ce4ff };

inline const juce::Colour faderTrack { 0x0fffffff };
inline const juce::Colour faderPointer { 0xff9becff };
inline const juce::Colour faderPointerShadow { 0x8c000000 };
inline const juce::Colour toggleLabelOff { 0xd98a98a8 };
inline const juce::Colour chevron { 0xffffffff };
/** The window's resize grip: the off toggle label's grey, dimmer; the hovered label's accent while in use. */
inline const juce::Colour resizeGrip { 0x738a98a8 };
inline const juce::Colour resizeGripActive { 0x807ce4ff };
} // namespace PanelColours

/** Gives a look-and-feel the popup colours that both of the editor's menus share. */
inline void setPanelPopupColours (juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, PanelColours::menuBackground);
    lookAndFeel.setColour (juce::PopupMenu::textColourId, PanelColours::menuText);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, PanelColours::menuHighlightedBackground);
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, PanelColours::menuHighlightedText);
    lookAndFeel.setColour (juce::PopupMenu::headerTextColourId, PanelColours::menuHeaderText);
}

/** The panel font at the given height: the embedded typeface when it loaded,
    else the default typeface (bold where a label needs the weight), with an
    optional extra kerning factor. */
inline juce::Font panelFont (const juce::Typeface::Ptr& typeface, float height, float kerning = 0.0f,
                             bool boldFallback = false)
{
    auto font = typeface != nullptr ? juce::Font (typeface).withHeight (height)
                                    : juce::Font (height, boldFallback ? juce::Font::bold : juce::Font::plain);
    if (kerning != 0.0f)
        font.setExtraKerningFactor (kerning);
    return font;
}
} // namespace Velmor
