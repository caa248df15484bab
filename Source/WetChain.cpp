#include "WetChain.h"

#include "dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>

namespace WetChain
{
namespace
{
constexpr float twoPi = 6.2831853f;
constexpr float pi = 3.14159265f;

// The carrier filters divide by this literal rather than by sqrt (2): their Q is 0.707.
constexpr float carrierFilterQDivisor = 1.414f;

constexpr float saturationDrive = 1.4f;

constexpr float tiltSplitHz = 250.0f;
constexpr float tiltBoostDepth = 0.85f;
constexpr float tiltCutDepth = 0.7f;

constexpr float darkeningLowestHz = 700.0f;
constexpr float darkeningSpan = 25.714285f; // 700 Hz x this = 18 kHz
constexpr float darkeningNyquistShare = 0.45f;
constexpr float darkeningDamping = 1.4142135f;

constexpr float dcBlockerPole = 0.995f;

constexpr float compressorMinRatio = 1.05f;
constexpr float compressorMaxThresholdDb = -0.5f;
constexpr float secondsPerMs = 0.001f;

// A second-order design at or above the Nyquist frequency has a negative alpha and
// poles outside the unit circle: at low host rates the 5 kHz peaks, and a low-pass
// set (or ramping) above half the rate, would blow up the wet signal for good.
// Their design frequency is therefore held just below Nyquist.
constexpr float maxDesignFrequencyShare = 0.49f;

float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }

float designAngle (float frequency, float sampleRate) noexcept
{
    return twoPi * std::min (frequency, maxDesignFrequencyShare * sampleRate) / sampleRate;
}
} // namespace

BiquadCoefficients computePeakingCoefficients (float frequency, float q, float gainDb, float sampleRate) noexcept
{
    const float a = std::pow (10.0f, gainDb / 40.0f);
    const float w0 = designAngle (frequency, sampleRate);
    const float alpha = std::sin (w0) / (2.0f * q);
    const float cosW0 = std::cos (w0);
    const float a0 = 1.0f + alpha / a;

    BiquadCoefficients c;
    c.b0 = (1.0f + alpha * a) / a0;
    c.b1 = -2.0f * cosW0 / a0;
    c.b2 = (1.0f - alpha * a) / a0;
    c.a1 = -2.0f * cosW0 / a0;
    c.a2 = (1.0f - alpha / a) / a0;
    return c;
}

BiquadCoefficients computeHighPassCoefficients (float cutoff, float sampleRate) noexcept
{
    const float w0 = designAngle (cutoff, sampleRate);
    const float alpha = std::sin (w0) / carrierFilterQDivisor;
    const float cosW0 = std::cos (w0);
    const float a0 = 1.0f + alpha;

    BiquadCoefficients c;
    c.b0 = (1.0f + cosW0) / 2.0f / a0;
    c.b1 = -(1.0f + cosW0) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0f * cosW0 / a0;
    c.a2 = (1.0f - alpha) / a0;
    return c;
}

BiquadCoefficients computeLowPassCoefficients (float cutoff, float sampleRate) noexcept
{
    const float w0 = designAngle (cutoff, sampleRate);
    const float alpha = std::sin (w0) / carrierFilterQDivisor;
    const float cosW0 = std::cos (w0);
    const float a0 = 1.0f + alpha;

    BiquadCoefficients c;
    c.b0 = (1.0f - cosW0) / 2.0f / a0;
    c.b1 = (1.0f - cosW0) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0f * cosW0 / a0;
    c.a2 = (1.0f - alpha) / a0;
    return c;
}

void runBiquad (const BiquadCoefficients& c, BiquadState& state, const Block& block) noexcept
{
    // Each channel's recursion waits on its previous sample; run side by side,
    // the two channels' chains overlap.
    if (block.numChannels >= maxChannels)
    {
        auto* left = block.channels[0];
        auto* right = block.channels[1];
        float l1 = state[0][0], l2 = state[0][1];
        float r1 = state[1][0], r2 = state[1][1];
        for (int i = 0; i < block.numSamples; ++i)
        {
            const float inL = left[i];
            const float inR = right[i];
            const float yL = c.b0 * inL + l1;
            const float yR = c.b0 * inR + r1;
            l1 = c.b1 * inL - c.a1 * yL + l2;
            r1 = c.b1 * inR - c.a1 * yR + r2;
            l2 = c.b2 * inL - c.a2 * yL;
            r2 = c.b2 * inR - c.a2 * yR;
            left[i] = yL;
            right[i] = yR;
        }
        state[0][0] = l1;
        state[0][1] = l2;
        state[1][0] = r1;
        state[1][1] = r2;
        return;
    }

    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
    {
        auto* x = block.channels[ch];
        float s1 = state[ch][0];
        float s2 = state[ch][1];
        for (int i = 0; i < block.numSamples; ++i)
        {
            const float in = x[i];
            const float y = c.b0 * in + s1;
            s1 = c.b1 * in - c.a1 * y + s2;
            s2 = c.b2 * in - c.a2 * y;
            x[i] = y;
        }
        state[ch][0] = s1;
        state[ch][1] = s2;
    }
}

void saturate (const Block& block) noexcept
{
    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
    {
        auto* x = block.channels[ch];
        VectorTanh::processScaled (x, x, saturationDrive, block.numSamples);
        for (int i = 0; i < block.numSamples; ++i)
            x[i] = x[i] / saturationDrive;
    }
}

void applyTiltShelf (float tilt, float sampleRate, float (&state)[maxChannels], const Block& block) noexcept
{
    const float w = tilt * std::abs (tilt);
    const float depth = w > 0.0f ? tiltBoostDepth * w : tiltCutDepth * w;
    const float k = std::exp (-twoPi * tiltSplitHz / sampleRate);
    const float norm = 1.0f / std::sqrt (1.0f + depth * depth);

    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
    {
        auto* x = block.channels[ch];
        float lp = state[ch];
        for (int i = 0; i < block.numSamples; ++i)
        {
            lp += (1.0f - k) * (x[i] - lp);
            x[i] = norm * ((x[i] - lp) * (1.0f + depth) + lp * (1.0f - depth));
        }
        state[ch] = lp;
    }
}

void applyDarkeningLowPass (float darkness, float sampleRate, float (&state)[maxChannels][2], const Block& block) noexcept
{
    const float cutoff = std::min (darkeningNyquistShare * sampleRate,
                                   darkeningLowestHz * std::pow (darkeningSpan, 1.0f - darkness * darkness));
    const float g = std::tan (pi * cutoff / sampleRate);
    const float a1 = 1.0f / (1.0f + g * (g + darkeningDamping));
    const float a2 = g * a1;
    const float a3 = g * a2;

    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
    {
        auto* x = block.channels[ch];
        float ic1 = state[ch][0];
        float ic2 = state[ch][1];
        for (int i = 0; i < block.numSamples; ++i)
        {
            const float u = x[i] - ic2;
            const float band = a1 * ic1 + a2 * u;
            const float low = ic2 + a2 * ic1 + a3 * u;
            ic1 = 2.0f * band - ic1;
            ic2 = 2.0f * low - ic2;
            x[i] = low;
        }
        state[ch][0] = ic1;
        state[ch][1] = ic2;
    }
}

void applyDcBlocker (float (&state)[maxChannels][2], const Block& block) noexcept
{
    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
    {
        auto* x = block.channels[ch];
        float x1 = state[ch][0];
        float y1 = state[ch][1];
        for (int i = 0; i < block.numSamples; ++i)
        {
            const float y = x[i] - x1 + dcBlockerPole * y1;
            x1 = x[i];
            y1 = y;
            x[i] = y;
        }
        state[ch][0] = x1;
        state[ch][1] = y1;
    }
}

bool compressorIsActive (const CompressorSettings& settings) noexcept
{
    return settings.ratio > compressorMinRatio && settings.thresholdDb < compressorMaxThresholdDb;
}

void applyCompressor (const CompressorSettings& settings, float sampleRate, float (&envelope)[maxChannels],
                      const Block& block) noexcept
{
    const float threshold = dbToGain (settings.thresholdDb);
    const float attackCoef = 1.0f - std::exp (-1.0f / (settings.attackMs * secondsPerMs * sampleRate));
    const float releaseCoef = 1.0f - std::exp (-1.0f / (settings.releaseMs * secondsPerMs * sampleRate));
    const float slope = 1.0f - 1.0f / settings.ratio;
    const float makeUp = dbToGain (slope * std::abs (settings.thresholdDb) * 0.5f);

    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
    {
        auto* x = block.channels[ch];
        float env = envelope[ch];
        for (int i = 0; i < block.numSamples; ++i)
        {
            const float level = std::abs (x[i]);
            env += (level - env) * (level > env ? attackCoef : releaseCoef);
            // 10^(-slope * 20 log10 (env / T) / 20) is (env / T)^-slope: one pow per sample.
            const float gain = env > threshold ? std::pow (env / threshold, -slope) : 1.0f;
            x[i] = x[i] * gain * makeUp;
        }
        envelope[ch] = env;
    }
}

void applyWidth (float width, const Block& block) noexcept
{
    if (block.numChannels < 2)
        return;

    auto* left = block.channels[0];
    auto* right = block.channels[1];
    for (int i = 0; i < block.numSamples; ++i)
    {
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = width * 0.5f * (left[i] - right[i]);
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void applyGain (float gain, const Block& block) noexcept
{
    for (int ch = 0; ch < block.numChannels; ++ch)
    {
        auto* x = block.channels[ch];
        for (int i = 0; i < block.numSamples; ++i)
            x[i] *= gain;
    }
}
} // namespace WetChain
