#pragma once

#include "dsp/TptFilter.h"

#include <array>
#include <cstddef>
#include <cstring>

/** Sixteen band-pass filters of one channel, stored side by side so that the
    bands of one sample are computed together. Every band behaves exactly like a
    juce::dsp::StateVariableTPTFilter<float> in band-pass mode with one channel:
    the same coefficients (computed in double, held in float) and the same float
    state update, so the two give bit-identical output.
    The copy is of JUCE 7.0.5's filter, with its tangents from the C library's
    double tan (glibc 2.36 on Debian 12). What it promises whatever JUCE and the
    C library are: its very bits as recorded, and every band within 2e-6 of the
    same filter computed in double precision, for inputs within +-1.25.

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

    /** Eight bands' values as one GCC generic vector: two SSE registers on the
        x86-64 baseline, one AVX register in code built for AVX2. */
    typedef float Lanes __attribute__ ((vector_size (32)));
    typedef int LaneMask __attribute__ ((vector_size (32)));
    static constexpr int lanesPerVector = 8;

    /** The lanes of the vector starting at band first that lie below count. */
    [[gnu::always_inline]] static LaneMask activeLanes (int first, int count) noexcept
    {
        constexpr LaneMask index { 0, 1, 2, 3, 4, 5, 6, 7 };
        return (index + first) < count;
    }

    [[gnu::always_inline]] static Lanes load (const float* values) noexcept
    {
        Lanes v;
        std::memcpy (&v, values, sizeof v);
        return v;
    }

    [[gnu::always_inline]] static void store (float* values, Lanes v) noexcept { std::memcpy (values, &v, sizeof v); }

    /** Runs bands 0..count-1 on one input sample, writing each band's output.
        bandOutputs holds maxBands values; those from count on are unspecified. */
    [[gnu::always_inline]] void process (float input, float* bandOutputs, int count) noexcept
    {
        const Lanes x = Lanes {} + input;
        for (int first = 0; first < count; first += lanesPerVector)
            store (bandOutputs + first, step (first, x, count));
    }

    /** Runs bands 0..count-1, each on its own input sample (maxBands values are
        read; those from count on do not matter). */
    [[gnu::always_inline]] void process (const float* bandInputs, float* bandOutputs, int count) noexcept
    {
        for (int first = 0; first < count; first += lanesPerVector)
            store (bandOutputs + first, step (first, load (bandInputs + first), count));
    }

    /** The running state of the eight bands from one band on, held apart from
        the bank (in registers) over a run of samples. */
    struct State
    {
        Lanes s1, s2;
    };

    [[gnu::always_inline]] State loadState (std::size_t first) const noexcept
    {
        return { load (&s1[first]), load (&s2[first]) };
    }

    /** Writes back the state of the bands below count; lanes from count on ran
        freely meanwhile, and their state in the bank is left as it was. */
    [[gnu::always_inline]] void storeState (std::size_t first, const State& state, int count) noexcept
    {
        const auto active = activeLanes ((int) first, count);
        storeSelected (&s1[first], active, state.s1);
        storeSelected (&s2[first], active, state.s2);
    }

    /** One sample of the eight bands from first on, with their state held in
        state: exactly what process gives. The coefficients are read from the
        bank at every step, which leaves the registers to the state. */
    [[gnu::always_inline]] Lanes step (std::size_t first, State& state, Lanes input) const noexcept
    {
        const auto& coefficients = reloaded (*this);
        return tpt::step (input, load (&coefficients.g[first]), load (&coefficients.gPlusR2[first]),
                          load (&coefficients.h[first]), state.s1, state.s2)
            .band;
    }

    /** The same object, but the compiler no longer knows it: loads through the
        result stay where they are written instead of being hoisted out of a
        loop into registers (which then spill the recursions' state). */
    template <typename T>
    [[gnu::always_inline]] static const T& reloaded (const T& object) noexcept
    {
        auto* pointer = &object;
        asm ("" : "+r"(pointer));
        return *pointer;
    }

    /** Writes the lanes of v that mask selects over values, keeping the others. */
    [[gnu::always_inline]] static void storeSelected (float* values, LaneMask mask, Lanes v) noexcept
    {
        store (values, (Lanes) ((mask & (LaneMask) v) | (~mask & (LaneMask) load (values))));
    }

private:
    /** Eight bands at once, in the scalar filter's order of operations, so every
        band's result is bit-identical to it; bands from count on keep their state. */
    [[gnu::always_inline]] Lanes step (int first, Lanes input, int count) noexcept
    {
        const auto j = (std::size_t) first;
        const auto gj = load (&g[j]);
        const auto s1j = load (&s1[j]);
        const auto s2j = load (&s2[j]);
        auto newS1 = s1j, newS2 = s2j;
        const auto bandOut = tpt::step (input, gj, gj + load (&R2[j]), load (&h[j]), newS1, newS2).band;

        if (first + lanesPerVector > count)
        {
            const auto active = activeLanes (first, count);
            newS1 = (Lanes) ((active & (LaneMask) newS1) | (~active & (LaneMask) s1j));
            newS2 = (Lanes) ((active & (LaneMask) newS2) | (~active & (LaneMask) s2j));
        }

        store (&s1[j], newS1);
        store (&s2[j], newS2);
        return bandOut;
    }

    using Lane = std::array<float, maxBands>;

    alignas (32) Lane g {};
    alignas (32) Lane R2 {};
    alignas (32) Lane h {};
    /** g + R2, the factor of s1 in the first product, summed once per layout. */
    alignas (32) Lane gPlusR2 {};
    alignas (32) Lane s1 {};
    alignas (32) Lane s2 {};
    Lane cutoff {};
    Lane resonance {};
};
