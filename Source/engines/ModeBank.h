#pragma once

#include "dsp/Transpose8.h"
#include "dsp/TptFilter.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

namespace fennick
{
/** Eight floats in GCC's generic vectors: one AVX register where a function is
    built for AVX2, two SSE2 registers on the baseline. Lane by lane they are
    plain IEEE float operations, so every lane gives the bits the scalar code
    gives. */
typedef float ModeLanes __attribute__ ((vector_size (32)));
typedef std::int32_t ModeLaneInts __attribute__ ((vector_size (32)));
constexpr int modeLaneCount = 8;

/** Adds the first n lanes of each of eight rows (one row per sample) onto that
    sample's lane of sums, lane after lane in order, as a scalar loop over the
    lanes adds them; eight samples' sums run side by side instead of one after
    another. */
template <int n>
[[gnu::always_inline]] inline ModeLanes addLanesInOrder (ModeLanes sums, ModeLanes (&rows)[modeLaneCount]) noexcept
{
    transpose8 (rows);
    for (int k = 0; k < n; ++k)
        sums += rows[k];
    return sums;
}

/** A bank of band-pass modes that all hear the same input, with the state kept
    lane by lane so that eight modes step at once. Each mode gives exactly what
    a BandPass (the state-variable filter run as a band-pass) prepared at the
    same rate, centre and resonance gives: the same coefficient design, held in
    float, and the same float operations per sample. Members past the count are
    silent lanes whose coefficients are 0. */
template <int count>
struct ModeBank
{
    static constexpr int vectors = (count + modeLaneCount - 1) / modeLaneCount;
    static constexpr int paddedCount = vectors * modeLaneCount;

    alignas (32) float g[(std::size_t) paddedCount] {};
    alignas (32) float h[(std::size_t) paddedCount] {};
    alignas (32) float gPlusR2[(std::size_t) paddedCount] {}; // g + R2, as the filter adds it each sample
    alignas (32) float s1[(std::size_t) paddedCount] {};
    alignas (32) float s2[(std::size_t) paddedCount] {};
    float R2[(std::size_t) count] {};
    float cutoff[(std::size_t) count] {};
    float resonance[(std::size_t) count] {};
    double sampleRate = 44100.0;

    /** Takes the rate and clears every mode; the centres and resonances are set after. */
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        reset();
    }

    void reset() noexcept
    {
        for (int k = 0; k < paddedCount; ++k)
            s1[k] = s2[k] = 0.0f;
    }

    /** The filter's tangent for a centre at the bank's rate. */
    float tangentOf (float centreHz) const noexcept
    {
        return tpt::tangent (centreHz, sampleRate);
    }

    /** A new centre with its tangent already computed (see tangentOf). */
    void setCentreWithTangent (int k, float centreHz, float tangent) noexcept
    {
        cutoff[k] = centreHz;
        g[k] = tangent;
        finishDesign (k);
    }

    void setCentre (int k, float centreHz) noexcept { setCentreWithTangent (k, centreHz, tangentOf (centreHz)); }

    /** setCentre for a mode that is retuned often: a centre equal to the one it
        has would be designed into the same coefficients, so it is left as it is. */
    void moveCentre (int k, float centreHz) noexcept
    {
        if (! (centreHz == cutoff[k]))
            setCentre (k, centreHz);
    }

    /** A new resonance; the tangent of the unchanged centre is kept. */
    void setResonance (int k, float newResonance) noexcept
    {
        resonance[k] = newResonance;
        R2[k] = tpt::damping (newResonance);
        finishDesign (k);
    }

    void setResonanceOfAll (float newResonance) noexcept
    {
        for (int k = 0; k < count; ++k)
            setResonance (k, newResonance);
    }

    /** Steps vector v of the bank by one sample of input x and returns its eight
        band outputs. */
    [[gnu::always_inline]] inline ModeLanes step (int v, float x) noexcept
    {
        const auto o = v * modeLaneCount;
        auto a = load (s1 + o), b = load (s2 + o);
        const auto band = stepLanes (load (g + o), load (h + o), load (gPlusR2 + o), a, b, x);
        store (s1 + o, a);
        store (s2 + o, b);
        return band;
    }

    /** The filter's update on eight lanes held in registers. */
    [[gnu::always_inline]] static inline ModeLanes stepLanes (ModeLanes gv, ModeLanes hv, ModeLanes gr, ModeLanes& a,
                                                            ModeLanes& b, float x) noexcept
    {
        return tpt::step (x, gv, gr, hv, a, b).band;
    }

    /** The same update with an input per lane, also giving the high-pass
        output of every lane. */
    [[gnu::always_inline]] static inline ModeLanes stepLanes (ModeLanes gv, ModeLanes hv, ModeLanes gr, ModeLanes& a,
                                                            ModeLanes& b, ModeLanes x, ModeLanes& high) noexcept
    {
        const auto out = tpt::step (x, gv, gr, hv, a, b);
        high = out.high;
        return out.band;
    }

    /** The update of lane k alone, giving its high-pass output. */
    [[gnu::always_inline]] inline float stepHighPass (int k, float x) noexcept
    {
        return tpt::step (x, g[k], gPlusR2[k], h[k], s1[k], s2[k]).high;
    }

    [[gnu::always_inline]] static inline ModeLanes load (const float* p) noexcept
    {
        ModeLanes v;
        __builtin_memcpy (&v, p, sizeof (v));
        return v;
    }

    [[gnu::always_inline]] static inline void store (float* p, ModeLanes v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }

private:
    void finishDesign (int k) noexcept
    {
        h[k] = tpt::normaliser (g[k], R2[k]);
        gPlusR2[k] = g[k] + R2[k];
    }
};
} // namespace fennick
