#pragma once

#include <juce_graphics/juce_graphics.h>

// The panel background: 1120 x 1960 pixels, RGB, drawn at twice the canvas
// size. It carries the surface, the section frames, the wells of every
// control, the knob bodies, the meter slots, the carrier window and the title;
// it leaves the captions, arcs, meters and names to the editor.
juce::Image drawPanel (juce::Typeface::Ptr panelTypeface);
