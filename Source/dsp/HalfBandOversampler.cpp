#include "HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <emmintrin.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{
/** One allpass section on one value: the operations of JUCE's polyphase loops. */
inline float allpass (float alpha, float& v, float input) noexcept
{
    const float output = alpha * input + v;
    v = input - alpha * output;
    return output;
}

inline __m128 allpass (__m128 alpha, __m128& v, __m128 input) noexcept
{
    const __m128 output = _mm_add_ps (_mm_mul_ps (alpha, input), v);
    v = _mm_sub_ps (input, _mm_mul_ps (alpha, output));
    return output;
}

/** The cascades of both paths of both channels, one lane each:
    { left direct, right direct, left delayed, right delayed }. The direct path
    may have one section more than the delayed one; that section's delayed
    lanes pass their input through untouched. */
template <int numVectorStages, bool directHasExtra>
struct LanedCascade
{
    __m128 alpha[(size_t) numVectorStages];
    __m128 v[(size_t) numVectorStages];

    LanedCascade (const float* coefficients, int directStages, const float (&state)[2][16]) noexcept
    {
        for (int j = 0; j < numVectorStages; ++j)
        {
            const bool delayedLanes = ! (directHasExtra && j == numVectorStages - 1);
            const float delayedAlpha = delayedLanes ? coefficients[directStages + j] : 0.0f;
            const float delayedLeft = delayedLanes ? state[0][directStages + j] : 0.0f;
            const float delayedRight = delayedLanes ? state[1][directStages + j] : 0.0f;
            alpha[j] = _mm_setr_ps (coefficients[j], coefficients[j], delayedAlpha, delayedAlpha);
            v[j] = _mm_setr_ps (state[0][j], state[1][j], delayedLeft, delayedRight);
        }
    }

    void store (int directStages, float (&state)[2][16]) const noexcept
    {
        for (int j = 0; j < numVectorStages; ++j)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, v[j]);
            state[0][j] = lanes[0];
            state[1][j] = lanes[1];
            if (! (directHasExtra && j == numVectorStages - 1))
            {
                state[0][directStages + j] = lanes[2];
                state[1][directStages + j] = lanes[3];
            }
        }
    }

    __m128 run (__m128 x) noexcept
    {
        for (int j = 0; j < numVectorStages; ++j)
        {
            const __m128 y = allpass (alpha[j], v[j], x);
            if (directHasExtra && j == numVectorStages - 1)
                x = _mm_shuffle_ps (y, x, _MM_SHUFFLE (3, 2, 1, 0));
            else
                x = y;
        }
        return x;
    }
};

template <int numVectorStages, bool directHasExtra>
void upsampleStereo (const float* coefficients, int directStages, float (&state)[2][16],
                     const float* left, const float* right, float* outLeft, float* outRight, int numSamples) noexcept
{
    LanedCascade<numVectorStages, directHasExtra> cascade (coefficients, directStages, state);
    for (int i = 0; i < numSamples; ++i)
    {
        const __m128 pair = _mm_setr_ps (left[i], right[i], 0.0f, 0.0f);
        // Both paths start from the same input sample.
        const __m128 y = cascade.run (_mm_movelh_ps (pair, pair));
        // { left direct, left delayed, right direct, right delayed }
        const __m128 byChannel = _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 1, 2, 0));
        _mm_storel_pi (reinterpret_cast<__m64*> (outLeft + 2 * i), byChannel);
        _mm_storeh_pi (reinterpret_cast<__m64*> (outRight + 2 * i), byChannel);
    }
    cascade.store (directStages, state);
}

template <int numVectorStages, bool directHasExtra>
void downsampleStereo (const float* coefficients, int directStages, float (&state)[2][16], float (&delay)[2],
                       const float* left, const float* right, float* outLeft, float* outRight, int numSamples) noexcept
{
    LanedCascade<numVectorStages, directHasExtra> cascade (coefficients, directStages, state);
    float delayLeft = delay[0], delayRight = delay[1];
    for (int i = 0; i < numSamples; ++i)
    {
        // { left even, left odd, right even, right odd } to { left even, right even, left odd, right odd }
        const __m128 byChannel = _mm_loadh_pi (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (left + 2 * i))),
                                               reinterpret_cast<const __m64*> (right + 2 * i));
        const __m128 y = cascade.run (_mm_shuffle_ps (byChannel, byChannel, _MM_SHUFFLE (3, 1, 2, 0)));
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, y);
        outLeft[i] = (delayLeft + lanes[0]) * 0.5f;
        outRight[i] = (delayRight + lanes[1]) * 0.5f;
        delayLeft = lanes[2];
        delayRight = lanes[3];
    }
    delay[0] = delayLeft;
    delay[1] = delayRight;
    cascade.store (directStages, state);
}

using UpKernel = void (*) (const float*, int, float (&)[2][16], const float*, const float*, float*, float*, int) noexcept;
using DownKernel = void (*) (const float*, int, float (&)[2][16], float (&)[2], const float*, const float*, float*, float*,
                             int) noexcept;

/** The laned kernel for a cascade of this length, or none. */
UpKernel upKernelFor (int numStages) noexcept
{
    switch (numStages)
    {
        case 5: return upsampleStereo<3, true>;
        case 6: return upsampleStereo<3, false>;
        case 7: return upsampleStereo<4, true>;
        case 8: return upsampleStereo<4, false>;
        default: return nullptr;
    }
}

DownKernel downKernelFor (int numStages) noexcept
{
    switch (numStages)
    {
        case 5: return downsampleStereo<3, true>;
        case 6: return downsampleStereo<3, false>;
        case 7: return downsampleStereo<4, true>;
        case 8: return downsampleStereo<4, false>;
        default: return nullptr;
    }
}
} // namespace

// Written as hexadecimal floats, exactly the bits of JUCE's design.
const HalfBandOversampler::Design HalfBandOversampler::upDesign {
    7, { 0x1.769aep-5f, 0x1.547b2cp-2f, 0x1.538f38p-1f, 0x1.de225ap-1f, 0x1.583e48p-3f, 0x1.024bf4p-1f, 0x1.9b892ap-1f }
};
const HalfBandOversampler::Design HalfBandOversampler::downDesign {
    6, { 0x1.bc2664p-5f, 0x1.88480cp-2f, 0x1.7f585ap-1f, 0x1.930adp-3f, 0x1.257222p-1f, 0x1.d41e4ep-1f }
};

void HalfBandOversampler::Cascade::snapStateToZero() noexcept
{
    for (auto& channel : state)
        for (int n = 0; n < numStages; ++n)
            JUCE_SNAP_TO_ZERO (channel[n]);
}

void HalfBandOversampler::prepare() noexcept
{
    for (auto [cascade, design] : { std::pair { &up, &upDesign }, std::pair { &down, &downDesign } })
    {
        cascade->numStages = design->numStages;
        std::copy (std::begin (design->coefficients), std::end (design->coefficients), std::begin (cascade->coefficients));
    }
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto* cascade : { &up, &down })
        for (auto& channel : cascade->state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);
    std::fill (std::begin (downDelay), std::end (downDelay), 0.0f);
}

void HalfBandOversampler::upsample (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
{
    const int numStages = up.numStages;
    const int directStages = numStages - numStages / 2;

    if (numChannels == maxChannels)
    {
        if (const auto kernel = upKernelFor (numStages))
        {
            kernel (up.coefficients, directStages, up.state, in[0], in[1], out[0], out[1], numSamples);
            up.snapStateToZero();
            return;
        }
    }

    for (int channel = 0; channel < std::min (numChannels, maxChannels); ++channel)
    {
        auto* v = up.state[channel];
        const auto* samples = in[channel];
        auto* buffer = out[channel];
        for (int i = 0; i < numSamples; ++i)
        {
            float input = samples[i];
            for (int n = 0; n < directStages; ++n)
                input = allpass (up.coefficients[n], v[n], input);
            buffer[i << 1] = input;

            input = samples[i];
            for (int n = directStages; n < numStages; ++n)
                input = allpass (up.coefficients[n], v[n], input);
            buffer[(i << 1) + 1] = input;
        }
    }
    up.snapStateToZero();
}

void HalfBandOversampler::downsample (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
{
    const int numStages = down.numStages;
    const int directStages = numStages - numStages / 2;

    if (numChannels == maxChannels)
    {
        if (const auto kernel = downKernelFor (numStages))
        {
            kernel (down.coefficients, directStages, down.state, downDelay, in[0], in[1], out[0], out[1], numSamples);
            down.snapStateToZero();
            return;
        }
    }

    for (int channel = 0; channel < std::min (numChannels, maxChannels); ++channel)
    {
        auto* v = down.state[channel];
        const auto* buffer = in[channel];
        auto* samples = out[channel];
        float delay = downDelay[channel];
        for (int i = 0; i < numSamples; ++i)
        {
            float input = buffer[i << 1];
            for (int n = 0; n < directStages; ++n)
                input = allpass (down.coefficients[n], v[n], input);
            const float directOut = input;

            input = buffer[(i << 1) + 1];
            for (int n = directStages; n < numStages; ++n)
                input = allpass (down.coefficients[n], v[n], input);

            samples[i] = (delay + directOut) * 0.5f;
            delay = input;
        }
        downDelay[channel] = delay;
    }
    down.snapStateToZero();
}
