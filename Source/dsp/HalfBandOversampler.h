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
    The copy is of JUCE 7.0.5's Oversampling, whose design it also takes. It
    calls no C library function while it runs; what it promises whatever JUCE
    does is the very bits recorded from it and, each way, an output within 1e-6
    (full scale 1) of the same filters computed in double precision. */
class HalfBandOversampler
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxStages = 16;

    /** Designs both cascades and clears the state. */
    void prepare() noexcept;
    void reset() noexcept;

    /** Writes 2 numSamples samples per channel to out from numSamples of in. */
    void upsample (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept;
    /** Writes numSamples samples per channel to out from 2 numSamples of in. */
    void downsample (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept;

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
