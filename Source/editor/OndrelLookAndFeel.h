#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Velmor
{
/** The one look-and-feel of the panel's controls and of the carrier browser.
    The editor fills the image, filmstrip and typeface members once while it is
    constructed, before the first paint, and its timer updates `heroGlow`; all of
    it is touched on the message thread only. Until the panel drawing exists the
    controls are drawn the JUCE way. */
class OndrelLookAndFeel : public juce::LookAndFeel_V4
{
public:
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
};

/** The title menu's own look-and-feel. */
class TitleMenuLookAndFeel : public juce::LookAndFeel_V4
{
};
} // namespace Velmor
