#pragma once

#include <array>
#include <cstddef>

#include <emmintrin.h>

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

    /** Runs bands 0..count-1 on one input sample, writing each band's output.
        bandOutputs holds maxBands values; those from count on are unspecified. */
    void process (float input, float* bandOutputs, int count) noexcept
    {
        const auto x = _mm_set1_ps (input);
        for (int v = 0; v * lanesPerVector < count; ++v)
            _mm_storeu_ps (bandOutputs + v * lanesPerVector, step (v, x, count));
    }

    /** Runs bands 0..count-1, each on its own input sample (maxBands values are
        read; those from count on do not matter). */
    void process (const float* bandInputs, float* bandOutputs, int count) noexcept
    {
        for (int v = 0; v * lanesPerVector < count; ++v)
            _mm_storeu_ps (bandOutputs + v * lanesPerVector,
                           step (v, _mm_loadu_ps (bandInputs + v * lanesPerVector), count));
    }

private:
    static constexpr int lanesPerVector = 4;

    /** Four bands at once, in the scalar filter's order of operations, so every
        band's result is bit-identical to it; bands from count on keep their state. */
    __m128 step (int vector, __m128 input, int count) noexcept
    {
        const auto j = (std::size_t) (vector * lanesPerVector);
        const auto gj = _mm_load_ps (&g[j]);
        const auto s1j = _mm_load_ps (&s1[j]);
        const auto s2j = _mm_load_ps (&s2[j]);
        const auto high = _mm_mul_ps (_mm_load_ps (&h[j]),
                                      _mm_sub_ps (_mm_sub_ps (input, _mm_mul_ps (s1j, _mm_add_ps (gj, _mm_load_ps (&R2[j])))), s2j));
        const auto highG = _mm_mul_ps (high, gj);
        const auto bandOut = _mm_add_ps (highG, s1j);
        const auto newS1 = _mm_add_ps (highG, bandOut);
        const auto bandG = _mm_mul_ps (bandOut, gj);
        const auto low = _mm_add_ps (bandG, s2j);
        const auto newS2 = _mm_add_ps (bandG, low);

        if ((int) j + lanesPerVector <= count)
        {
            _mm_store_ps (&s1[j], newS1);
            _mm_store_ps (&s2[j], newS2);
            return bandOut;
        }

        const auto active = _mm_castsi128_ps (_mm_cmplt_epi32 (_mm_add_epi32 (_mm_set1_epi32 ((int) j), _mm_setr_epi32 (0, 1, 2, 3)),
                                                               _mm_set1_epi32 (count)));
        _mm_store_ps (&s1[j], _mm_or_ps (_mm_and_ps (active, newS1), _mm_andnot_ps (active, s1j)));
        _mm_store_ps (&s2[j], _mm_or_ps (_mm_and_ps (active, newS2), _mm_andnot_ps (active, s2j)));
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
