#pragma once

#include <juce_graphics/juce_graphics.h>

// The toggle lamp: 88 x 88 pixels, ARGB, a lit cyan lens with its glow fading
// to full transparency well inside the edges. The editor draws it at half size
// over the lamp lens of the panel.
juce::Image drawLamp();
