#pragma once

#include <juce_graphics/juce_graphics.h>

// A machined knob cap seen from above: a knurled skirt, a lit chamfer and a
// spun face. The light stays fixed while the knurl turns with the knob, so a
// turned cap catches the light differently. The image is square and ARGB,
// transparent outside the cap's circle, which fills it.
juce::Image drawKnobCap (int diameter, float turnDegrees, bool small);
