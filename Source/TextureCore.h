#pragma once

#include <juce_core/juce_core.h>

/** The signal core: runs at twice the host rate on the upsampled block. */
class TextureCore
{
public:
    TextureCore() = default;

    /** Prepares for the core rate (twice the host rate). Not while the audio
        thread or the render worker uses the core. */
    void prepare (double coreSampleRate);
    /** Clears the running state; keeps what prepare laid out. */
    void reset();

    // Sample-carrier members: the worker loads files from samplesFolder under coreLock.
    juce::CriticalSection coreLock;
    juce::File samplesFolder;

    double sampleRate = 44100.0;

    // Written by processBlock once per block.
    float hostBpm = 0.0f;
    double hostPpqPosition = 0.0;
    bool hostPpqValid = false;
    bool hostIsPlaying = false;
    float analysisQ = 1.0f;
    float synthesisQ = 0.7f;
    float carrierSaturation = 1.5f;

    bool tempoSyncEnabled = false;
};
