#pragma once

#include <array>
#include <cstddef>

/** Sixteen band-pass filters of one channel, stored side by side so that the
    bands of one sample are computed together. Every band behaves exactly like a
    juce::dsp::StateVariableTPTFilter<float> in band-pass mode with one channel:
    the same coefficients (computed in double, held in float) and the same float
    state update, so the two give bit-identical output.

    setBand and reset run wherever the bank is laid out; process is cheap,
    allocation-free and meant for the audio thread. */
class BandPassBank
{
public:
    static constexpr int maxBands = 16;

    BandPassBank();

    /** Sets one band's centre and resonance (bandwidth grows with resonance)
        for the given rate; its state is kept. */
    void setBand (int band, float cutoffHz, float bandResonance, double sampleRate) noexcept;

    float getCutoffFrequency (int band) const noexcept { return cutoff[(std::size_t) band]; }
    float getResonance (int band) const noexcept { return resonance[(std::size_t) band]; }

    /** Clears the state of every band. */
    void reset() noexcept;
    /** Clears the state of one band. */
    void resetBand (int band) noexcept;

    /** Runs bands 0..count-1 on one input sample, writing each band's output. */
    void process (float input, float* bandOutputs, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
            bandOutputs[j] = step (j, input);
    }

    /** Runs bands 0..count-1, each on its own input sample. */
    void process (const float* bandInputs, float* bandOutputs, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
            bandOutputs[j] = step (j, bandInputs[j]);
    }

private:
    float step (int band, float input) noexcept
    {
        const auto j = (std::size_t) band;
        const auto high = h[j] * (input - s1[j] * (g[j] + R2[j]) - s2[j]);
        const auto bandOut = high * g[j] + s1[j];
        s1[j] = high * g[j] + bandOut;
        const auto low = bandOut * g[j] + s2[j];
        s2[j] = bandOut * g[j] + low;
        return bandOut;
    }

    using Lane = std::array<float, maxBands>;

    alignas (16) Lane g {};
    alignas (16) Lane R2 {};
    alignas (16) Lane h {};
    alignas (16) Lane s1 {};
    alignas (16) Lane s2 {};
    Lane cutoff {};
    Lane resonance {};
};
