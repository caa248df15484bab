#pragma once

#include <juce_core/juce_core.h>

// The asset manifest: the panel's layout and scale and one entry per piece of
// panel art. The editor reads only the filmstrip entry, "hero_texture".
juce::String makeManifest();
