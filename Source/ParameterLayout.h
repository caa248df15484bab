#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The processor's 37 host parameters, in the order hosts list them. The first
    19 are the user's; the 18 whose IDs begin with "dev" are tuning values that
    hosts may not automate. The function is pure and is called once per
    processor, before its parameter state is built. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The choice texts of "devBandCount" and the band counts they stand for. */
inline constexpr int bandCountChoices[] { 4, 6, 8, 12, 16 };
