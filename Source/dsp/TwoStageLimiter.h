#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The limiter of juce::dsp::Limiter<float>, sample for sample: a gentle
    compressor (-10 dB, 4:1, 2 ms attack, 200 ms release), a brick-wall one at
    the threshold (1000:1, 0.001 ms attack, the release set here), the make-up
    gain ramped over 1 ms, then a clip to +-1. It does the same float operations
    in the same order, so its output is bit-identical to JUCE's, but keeps its
    state inline and runs both channels of a stage in one loop.
    At most two channels. prepare, setThreshold and setRelease off the audio
    thread or between blocks; process on the audio thread, without allocating. */
class TwoStageLimiter
{
public:
    static constexpr int maxChannels = 2;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;
    void reset() noexcept;
    void setThreshold (float newThresholdDb) noexcept;
    void setRelease (float newReleaseMs) noexcept;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

private:
    /** One of juce::dsp::Compressor's stages, with its peak ballistics filter. */
    struct Stage
    {
        float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;
        float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
        std::array<float, maxChannels> envelope {};

        void design (float thresholdDb, float ratio, float attackMs, float releaseMs, double sampleRate) noexcept;
        void run (float* const* channels, int numChannels, int numSamples) noexcept;
        using Pair = float __attribute__ ((vector_size (16)));
        Pair compressPair (Pair& envelopes, Pair x) const noexcept;
    };

    /** process for two channels with a steady make-up gain, in one pass. */
    void runStereo (float* left, float* right, int numSamples) noexcept;

    void update() noexcept;

    Stage gentle, brickWall;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputVolume;
    double sampleRate = 44100.0;
    float thresholdDb = -10.0f, releaseMs = 100.0f;
};
