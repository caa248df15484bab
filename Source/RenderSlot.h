#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** One rendered tempo-synced loop at the core rate, handed from the render
    worker to the audio thread. The worker fills buffer, loopBeats, bpm and
    sampleSlot before publishing the slot; from publication on, positions, lastPpq
    and lastPpqValid belong to the audio thread and the rest is read-only. */
struct RenderSlot
{
    juce::AudioBuffer<float> buffer { 2, 0 };
    /** Read position of each channel, in samples. */
    double positions[2] {};
    /** Host position (quarter notes) seen in the previous locked block. */
    double lastPpq = 0.0;
    bool lastPpqValid = false;
    /** Length in beats of the rendered tempo: a multiple of 0.25, at least 0.25. */
    double loopBeats = 0.0;
    /** Tempo the loop was rendered for. */
    float bpm = 0.0f;
    /** Sample slot the loop was rendered from. */
    int sampleSlot = -1;

    /** Keeps the loop on the host's beat: jumps to the target position on the
        first locked block and when the host jumps (back, or forward by more than
        one beat), and otherwise corrects 2 % of the (wrapped) error per block. */
    void lockToHost (double ppq) noexcept;

    /** One interpolated sample of one channel, advancing that channel by one
        sample: the loop was rendered at the rate it is played at. */
    float nextSample (int channel) noexcept;
};
