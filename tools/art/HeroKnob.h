#pragma once

#include <juce_graphics/juce_graphics.h>

// One frame of the TEXTURE knob's filmstrip: 804 x 804 pixels, RGB. position
// runs 0..1 over the knob's travel; the cap turns with it, its pointer follows
// and the ring of lamps inside the cap lights up to it.
inline constexpr int heroFrameSize = 804;
inline constexpr int heroFrameCount = 64;

juce::Image drawHeroFrame (float position);
