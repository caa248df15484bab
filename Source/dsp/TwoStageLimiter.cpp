/*
 * Runs a stereo or mono block in place through two feed-forward compressor stages, a make-up gain
 * and a clip to full scale. Setters only store a value and call update, which redesigns both
 * stages and retargets the gain. The stages carry their envelopes from block to block, so
 * successive blocks must be consecutive audio or be separated by reset. A block takes the
 * single-pass stereo route when the gain is steady, otherwise one whole-block loop per step.
 */
#include "TwoStageLimiter.h"

#include "FiniteCheck.h"

#include <cmath>

namespace
{
// juce::dsp::Limiter's fixed first stage, its brick wall and its ramp.
constexpr float gentleThresholdDb = -10.0f, gentleRatio = 4.0f, gentleAttackMs = 2.0f, gentleReleaseMs = 200.0f;
constexpr float brickWallRatio = 1000.0f, brickWallAttackMs = 0.001f;
constexpr double outputRampSeconds = 0.001;
// At or below these floors decibelsToGain returns exactly 0 rather than a tiny gain.
constexpr float lowestThresholdDb = -200.0f, lowestGainDb = -100.0f;
constexpr float shortestTimeMs = 1.0e-3f;
constexpr double ballisticsCornerHz = 1000.0;

/** BallisticsFilter's coefficient for a time: 0 below 1 us, else exp (-2 pi 1 kHz / rate / time). */
float ballisticsCoefficient (float timeMs, double sampleRate) noexcept
{
    const auto expFactor = -2.0 * juce::MathConstants<double>::pi * ballisticsCornerHz / sampleRate;
    // At 48 kHz, 2 ms gives exp (-0.1309 / 2), about 0.937; 0.001 ms gives exp (-130.9), which
    // becomes 0 as a float.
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
        // One-pole smoothing towards the level: a coefficient of 0 jumps straight to it, one near
        // 1 barely moves.
        envelopeOfChannel = level + coefficient * (envelopeOfChannel - level);
        // With ratio 4 the exponent is -0.75, so an envelope at twice the threshold gives 2^-0.75,
        // a gain of about 0.595.
        const auto gain = envelopeOfChannel < threshold ? 1.0f
                                                        : std::pow (envelopeOfChannel * thresholdInverse, ratioInverse - 1.0f);
        return gain * x;
    };

    // The channels stay unlinked, each with its own envelope and gain, so this gives the same
    // samples as the loop below.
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
    // Needs the new sampleRate for its coefficients, and must precede reset, which snaps the gain
    // to the target set here.
    update();
    reset();
}

void TwoStageLimiter::reset() noexcept
{
    gentle.envelope.fill (0.0f);
    brickWall.envelope.fill (0.0f);
    outputVolume.reset (sampleRate, outputRampSeconds);
}

bool TwoStageLimiter::holdsOnlyFinite() const noexcept
{
    return FiniteCheck::allFinite (gentle.envelope.data(), maxChannels)
           && FiniteCheck::allFinite (brickWall.envelope.data(), maxChannels);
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
    // Redesigning leaves the envelopes alone, so gain reduction carries on through a parameter
    // change.
    gentle.design (gentleThresholdDb, gentleRatio, gentleAttackMs, gentleReleaseMs, sampleRate);
    brickWall.design (thresholdDb, brickWallRatio, brickWallAttackMs, releaseMs, sampleRate);

    const auto ratioInverse = (float) (1.0 / 4.0);
    // 10^(7.5 / 40) is about 1.54; a threshold of -10 dB multiplies it by 3.162, giving about
    // 4.87.
    auto gain = (float) std::pow (10.0, 10.0 * (1.0 - ratioInverse) / 40.0);
    gain *= juce::Decibels::decibelsToGain (-thresholdDb, lowestGainDb);
    outputVolume.setTargetValue (gain);
}

void TwoStageLimiter::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    // Channels past the second are left untouched.
    const auto numChannels = std::min ((int) block.getNumChannels(), maxChannels);
    const auto numSamples = (int) block.getNumSamples();

    if (context.isBypassed)
        return;

    float* channels[maxChannels] {};
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = block.getChannelPointer ((size_t) ch);

    // The single pass reads the gain once per block, so a block that starts during a ramp must go
    // the longer way.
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
            // Drawn once per sample, outside the channel loop, so both channels share one gain and
            // the ramp keeps its length.
            const auto scaler = outputVolume.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= scaler;
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::clip (channels[ch], channels[ch], -1.0f, 1.0f, numSamples);
}

void TwoStageLimiter::runStereo (float* left, float* right, int numSamples) noexcept
{
    // The identity callback leaves just the limiter in the shared pass.
    processStereoAfter (left, right, numSamples, [] (Lanes x) noexcept { return x; });
}
