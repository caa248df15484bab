#pragma once

/** Two-times up- and downsampling through half-band polyphase allpass cascades,
    sample for sample what juce::dsp::Oversampling<float> (factor 2, polyphase
    IIR, maximum quality, no integer latency) gives: the same filter design, the
    same float operations in the same order, and the same snap of tiny states to
    zero after each call. It reads and writes the caller's buffers directly and
    runs both channels and both polyphase paths of a sample in one vector, which
    JUCE's per-channel, per-path loops cannot. Its latency is JUCE's object's,
    which the caller keeps asking.

    At most two channels. prepare off the audio thread; reset and the two
    process calls never allocate.
    The copy is of JUCE 7.0.5's Oversampling. Its coefficients are constants,
    the float values JUCE 7.0.5's design gave on glibc 2.36 (Debian 12), so
    neither a later JUCE nor another C library moves them, and it calls no C
    library function. What it promises is the very bits recorded from it and,
    each way, an output within 1e-6 (full scale 1) of the same filters computed
    in double precision. */
class HalfBandOversampler
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxStages = 16;

    /** Loads both cascades' coefficients and clears the state. */
    void prepare() noexcept;
    void reset() noexcept;

    /** Writes 2 numSamples samples per channel to out from numSamples of in. */
    void upsample (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept;
    /** Writes numSamples samples per channel to out from 2 numSamples of in. */
    void downsample (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept;

    /** One direction's allpass coefficients, in the order JUCE's polyphase
        stage lists them: the direct path, then the delayed path without its
        leading pure delay. */
    struct Design
    {
        int numStages;
        float coefficients[maxStages];
    };
    /** Half-band lowpasses of transition width 0.05 and -90 dB stopband (up),
        and 0.06 and -75 dB (down): juce::dsp::Oversampling's first stage at
        maximum quality. */
    static const Design upDesign, downDesign;

private:
    struct Cascade
    {
        float coefficients[maxStages] {};
        int numStages = 0;
        float state[maxChannels][maxStages] {};

        void snapStateToZero() noexcept;
    };

    Cascade up, down;
    float downDelay[maxChannels] {};
};
