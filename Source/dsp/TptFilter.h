#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** The arithmetic of JUCE's juce::dsp::StateVariableTPTFilter<float>, for every
    filter here that must give that filter's exact bits: the design computed in
    double and held in float, and the float update in its order (so it must not
    be built where products may be fused into sums). The update is a template
    over float and GCC float vectors, so banks of filters run the same steps
    lane by lane. */
namespace tpt
{
/** g: the prewarped tangent of a centre. */
[[gnu::always_inline]] inline float tangent (double cutoffHz, double sampleRate) noexcept
{
    return static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
}

/** R2: the damping of a resonance. */
[[gnu::always_inline]] inline float damping (float resonance) noexcept { return static_cast<float> (1.0 / resonance); }

/** h: the normaliser of tangent g and damping R2. */
[[gnu::always_inline]] inline float normaliser (float g, float R2) noexcept
{
    return static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
}

template <typename T>
struct Outputs
{
    T high, band, low;
};

/** One sample through the filter with state s1, s2. gPlusR2 is g + R2 (a caller
    may hold it ready); input may be a float where T is a vector, which is then
    the input of every lane. */
template <typename T, typename Input>
[[gnu::always_inline]] inline Outputs<T> step (Input input, T g, T gPlusR2, T h, T& s1, T& s2) noexcept
{
    const T high = h * (input - s1 * gPlusR2 - s2);
    const T highG = high * g;
    const T band = highG + s1;
    s1 = highG + band;
    const T bandG = band * g;
    const T low = bandG + s2;
    s2 = bandG + low;
    return { high, band, low };
}
} // namespace tpt
