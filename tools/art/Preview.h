#pragma once

#include <juce_graphics/juce_graphics.h>

// The panel as the editor will show it, at the art's full resolution: a
// filmstrip frame in the TEXTURE knob, a lit lamp, value arcs, meters, a
// carrier name and the captions, painted roughly as the editor paints them.
// It exists for judging the art by eye; nothing ships it.
juce::Image drawPreview (const juce::Image& panel, const juce::Image& heroFrame, float heroPosition,
                         const juce::Image& lamp, juce::Typeface::Ptr panelTypeface);
