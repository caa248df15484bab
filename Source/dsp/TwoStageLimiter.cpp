#include "TwoStageLimiter.h"

#include <cmath>

namespace
{
// juce::dsp::Limiter's fixed first stage, its brick wall and its ramp.
constexpr float gentleThresholdDb = -10.0f, gentleRatio = 4.0f, gentleAttackMs = 2.0f, gentleReleaseMs = 200.0f;
constexpr float brickWallRatio = 1000.0f, brickWallAttackMs = 0.001f;
constexpr double outputRampSeconds = 0.001;
constexpr float lowestThresholdDb = -200.0f, lowestGainDb = -100.0f;
constexpr float shortestTimeMs = 1.0e-3f;
constexpr double ballisticsCornerHz = 1000.0;

/** BallisticsFilter's coefficient for a time: 0 below 1 us, else exp (-2 pi 1 kHz / rate / time). */
float ballisticsCoefficient (float timeMs, double sampleRate) noexcept
{
    const auto expFactor = -2.0 * juce::MathConstants<double>::pi * ballisticsCornerHz / sampleRate;
    return timeMs < shortestTimeMs ? 0.0f : static_cast<float> (std::exp (expFactor / timeMs));
}
} // namespace

void TwoStageLimiter::Stage::design (float thresholdDb, float ratio, float attackMs, float releaseMs, double rate) noexcept
{
    threshold = juce::Decibels::decibelsToGain (thresholdDb, lowestThresholdDb);
    thresholdInverse = 1.0f / threshold;
    ratioInverse = 1.0f / ratio;
    attackCoefficient = ballisticsCoefficient (attackMs, rate);
    releaseCoefficient = ballisticsCoefficient (releaseMs, rate);
}

void TwoStageLimiter::Stage::run (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto compress = [this] (float& envelopeOfChannel, float x) noexcept
    {
        const auto level = std::abs (x);
        const auto coefficient = level > envelopeOfChannel ? attackCoefficient : releaseCoefficient;
        envelopeOfChannel = level + coefficient * (envelopeOfChannel - level);
        const auto gain = envelopeOfChannel < threshold ? 1.0f
                                                        : std::pow (envelopeOfChannel * thresholdInverse, ratioInverse - 1.0f);
        return gain * x;
    };

    if (numChannels == maxChannels)
    {
        auto* left = channels[0];
        auto* right = channels[1];
        auto envelopeLeft = envelope[0], envelopeRight = envelope[1];
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = compress (envelopeLeft, left[i]);
            right[i] = compress (envelopeRight, right[i]);
        }
        envelope[0] = envelopeLeft;
        envelope[1] = envelopeRight;
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = channels[ch];
        auto envelopeOfChannel = envelope[(size_t) ch];
        for (int i = 0; i < numSamples; ++i)
            x[i] = compress (envelopeOfChannel, x[i]);
        envelope[(size_t) ch] = envelopeOfChannel;
    }
}

void TwoStageLimiter::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    jassert (spec.numChannels <= (juce::uint32) maxChannels);
    sampleRate = spec.sampleRate;
    update();
    reset();
}

void TwoStageLimiter::reset() noexcept
{
    gentle.envelope.fill (0.0f);
    brickWall.envelope.fill (0.0f);
    outputVolume.reset (sampleRate, outputRampSeconds);
}

void TwoStageLimiter::setThreshold (float newThresholdDb) noexcept
{
    thresholdDb = newThresholdDb;
    update();
}

void TwoStageLimiter::setRelease (float newReleaseMs) noexcept
{
    releaseMs = newReleaseMs;
    update();
}

void TwoStageLimiter::update() noexcept
{
    gentle.design (gentleThresholdDb, gentleRatio, gentleAttackMs, gentleReleaseMs, sampleRate);
    brickWall.design (thresholdDb, brickWallRatio, brickWallAttackMs, releaseMs, sampleRate);

    const auto ratioInverse = (float) (1.0 / 4.0);
    auto gain = (float) std::pow (10.0, 10.0 * (1.0 - ratioInverse) / 40.0);
    gain *= juce::Decibels::decibelsToGain (-thresholdDb, lowestGainDb);
    outputVolume.setTargetValue (gain);
}

void TwoStageLimiter::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = std::min ((int) block.getNumChannels(), maxChannels);
    const auto numSamples = (int) block.getNumSamples();

    if (context.isBypassed)
        return;

    float* channels[maxChannels] {};
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = block.getChannelPointer ((size_t) ch);

    if (numChannels == maxChannels && ! outputVolume.isSmoothing())
    {
        runStereo (channels[0], channels[1], numSamples);
        return;
    }

    gentle.run (channels, numChannels, numSamples);
    brickWall.run (channels, numChannels, numSamples);

    if (! outputVolume.isSmoothing())
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (channels[ch], outputVolume.getTargetValue(), numSamples);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto scaler = outputVolume.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= scaler;
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::clip (channels[ch], channels[ch], -1.0f, 1.0f, numSamples);
}

namespace
{
using Pair = float __attribute__ ((vector_size (16)));
using PairMask = int __attribute__ ((vector_size (16)));

inline Pair select (PairMask mask, Pair ifTrue, Pair ifFalse) noexcept
{
    return (Pair) (((PairMask) ifTrue & mask) | ((PairMask) ifFalse & ~mask));
}

inline Pair magnitude (Pair x) noexcept
{
    return (Pair) ((PairMask) x & PairMask { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
}
} // namespace

/** One sample of both channels through a stage: Stage::run's operations, with
    the attack or release coefficient picked without a branch and the power
    taken only for a channel over the threshold. */
inline Pair TwoStageLimiter::Stage::compressPair (Pair& envelopes, Pair x) const noexcept
{
    const Pair level = magnitude (x);
    const Pair coefficient = select (level > envelopes, Pair {} + attackCoefficient, Pair {} + releaseCoefficient);
    envelopes = level + coefficient * (envelopes - level);

    Pair gain = Pair {} + 1.0f;
    const PairMask below = envelopes < threshold;
    if (! (below[0] && below[1]))
    {
        const float exponent = ratioInverse - 1.0f;
        for (int lane = 0; lane < 2; ++lane)
            if (! below[lane])
                gain[lane] = std::pow (envelopes[lane] * thresholdInverse, exponent);
    }
    return gain * x;
}

void TwoStageLimiter::runStereo (float* left, float* right, int numSamples) noexcept
{
    // Both stages, the make-up gain and the clip of JUCE's vector loops in one
    // pass. The clip's vector loop turns a NaN into the upper limit, its tail of
    // the last numSamples % 4 samples keeps it; so does this.
    const float volume = outputVolume.getTargetValue();
    const int vectorEnd = numSamples & ~3;
    Pair gentleEnvelopes { gentle.envelope[0], gentle.envelope[1], 0.0f, 0.0f };
    Pair brickWallEnvelopes { brickWall.envelope[0], brickWall.envelope[1], 0.0f, 0.0f };

    for (int i = 0; i < numSamples; ++i)
    {
        Pair x { left[i], right[i], 0.0f, 0.0f };
        x = gentle.compressPair (gentleEnvelopes, x);
        x = brickWall.compressPair (brickWallEnvelopes, x);
        x = x * volume;
        for (int lane = 0; lane < 2; ++lane)
        {
            const float value = x[lane];
            const float clipped = i < vectorEnd ? (value != value ? 1.0f : juce::jmax (juce::jmin (value, 1.0f), -1.0f))
                                                : juce::jmax (juce::jmin (value, 1.0f), -1.0f);
            (lane == 0 ? left : right)[i] = clipped;
        }
    }

    gentle.envelope[0] = gentleEnvelopes[0];
    gentle.envelope[1] = gentleEnvelopes[1];
    brickWall.envelope[0] = brickWallEnvelopes[0];
    brickWall.envelope[1] = brickWallEnvelopes[1];
}
