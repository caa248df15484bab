/*
 * Renders three engines whose sound follows an input's loudness: a gliding noise delay, a swept
 * all-pass chain and a sine folder. setAmount turns the tuning parameters into working ranges, so
 * a changed parameter takes effect at the next setAmount. For a run of samples, steer reads the
 * follower and stores control values by index, finishSteering in Phase and Fold turns them into
 * coefficients or finished samples, and sound reads the same index. Steering has to come first,
 * since sound takes its controls from those arrays. Envelopes, drift and phases carry over between
 * runs until prepareEngine.
 */
#include "ReactiveShapeEngines.h"

#include "Constants.h"
#include "PhaseWrap.h"
#include "Random.h"
#include "RunSines.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
// The follower's fast envelope and bursts reach the modulation only through
// these slow one-pole copies.
constexpr float levelSmoothing = 0.01f;
constexpr float levelToDrive = 5.0f;
constexpr float burstToDrive = 0.6f;
constexpr float driveSmoothing = 0.02f;
constexpr float noiseLevel = 0.5f;

// One-pole step toward a target clamped to 0..1, so a drive that starts at 0 stays inside that
// range. With burst 1 and level 0 the target is 0.6 and the first step from 0 lands on 0.012.
float smoothedDrive (float drive, float burst, float level) noexcept
{
    return drive + (std::clamp (burstToDrive * burst + levelToDrive * level, 0.0f, 1.0f) - drive) * driveSmoothing;
}

/** A drift value d in [0, 1) as a factor 1 +- depth x width around 1. */
float wobble (float d, float depth, float width) noexcept
{
    // With depth 0.04 and width 1, d = 0 gives 0.96 and d = 0.5 gives 1; width 0 removes the
    // drift.
    return 1.0f + (2.0f * d - 1.0f) * depth * width;
}
} // namespace

//==============================================================================
namespace
{
constexpr std::uint32_t fluxDriftSeed = 0xc4a78db3u;
constexpr float fluxDriftKeep = 0.999f;
constexpr double fluxDriftHz = 0.7;
constexpr double fluxLongestDelaySeconds = 0.04;
constexpr std::int32_t fluxBufferMargin = 4;
constexpr float fluxBurstSeconds = 0.2f;
constexpr float fluxExcitationSmoothing = 0.003f;
constexpr float fluxMinimumGlideMs = 3.0f;
constexpr float fluxMinimumFeedback = 0.45f;
constexpr float fluxWobbleDepth = 0.04f;
constexpr float fluxExcitationFeedback = 0.3f;
constexpr float fluxExcitationFeedbackLimit = 0.08f;
constexpr float fluxFeedbackLimit = 0.985f;
constexpr float secondsPerMs = 0.001f;
} // namespace

// Rows stand in ParameterIndex order, because setAmount looks values up by that enum.
const std::array<ParameterSpec, Flux::numParameters> Flux::parameterSpecs { {
    { "fb", 0.5f, 0.99f, 0.01f, 0.87f },
    { "glideMs", 5.0f, 40.0f, 1.0f, 23.0f },
    { "driftFd", 0.0f, 1.0f, 0.05f, 0.85f },
} };

void Flux::prepareEngine (double newSampleRate)
{
    const auto r = (float) newSampleRate;
    drift = {};
    drift.setUp (newSampleRate, fluxDriftSeed, fluxDriftKeep, fluxDriftHz);
    bufferSize = fluxBufferMargin + (std::int32_t) (fluxLongestDelaySeconds * newSampleRate);
    buffer.assign ((size_t) bufferSize, 0.0f);
    writeIndex = 0;
    level = 0.0f;
    excitationSlow = 0.0f;
    burst = 0.0f;
    drive = 0.0f;
    burstDecay = std::exp (-1.0f / (fluxBurstSeconds * r));
}

void Flux::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    glideRange = fluxMinimumGlideMs + (parameters[glideMs] - fluxMinimumGlideMs) * amount;
    feedbackBase = fluxMinimumFeedback + (parameters[feedbackTop] - fluxMinimumFeedback) * amount;
    // More amount narrows the drift: at full amount the default 0.85 leaves a width of 0.15, a
    // wobble of about 0.6 %.
    driftWidth = std::clamp (1.0f - amount * parameters[driftFd], 0.0f, 1.0f);
}

void Flux::steer (int i) noexcept
{
    const auto excitation = follower.excitation;

    if (follower.onset)
        burst = 1.0f;
    burst *= burstDecay;

    level += (follower.fast - level) * levelSmoothing;
    excitationSlow += (excitation - excitationSlow) * fluxExcitationSmoothing;
    drive = smoothedDrive (drive, burst, level);
    const auto d = drift.next();

    const auto r = (float) sampleRate;
    // Glide 23 ms, drive 0.6 and a centred drift give 13.8 + 1 = 14.8 ms, about 710 samples at 48
    // kHz.
    const auto delay = (glideRange * drive + baseDelayMs) * secondsPerMs * r * wobble (d, fluxWobbleDepth, driftWidth);
    // Excitation adds at most 0.08, and the sum stops at 0.985: the interpolated read never
    // amplifies, so a factor below 1 makes the echoes die away.
    feedbackRun[(size_t) i] = std::min (std::clamp (fluxExcitationFeedback * excitationSlow, 0.0f, fluxExcitationFeedbackLimit)
                                            + feedbackBase,
                                        fluxFeedbackLimit);

    // The read point stays between 1 and N - 2 samples behind the write point.
    delayRun[(size_t) i] = delay < 1.0f ? 1.0f : std::min ((float) (bufferSize - 2), delay);
}

float Flux::sound (int k) noexcept
{
    const auto delaySamples = delayRun[(size_t) k];
    const auto feedback = feedbackRun[(size_t) k];
    auto position = (float) writeIndex - delaySamples;
    while (position < 0.0f)
        position += (float) bufferSize;

    auto i = (std::int32_t) position;
    // Taken before i is folded back: a position of exactly N gives t = 0 and slot 0 unblended.
    const auto t = position - (float) i;
    // A position just below 0 can round up to N itself when wrapped.
    if (i >= bufferSize)
        i -= bufferSize;
    const auto next = i + 1 == bufferSize ? 0 : i + 1;
    const auto y = buffer[(size_t) i] + (buffer[(size_t) next] - buffer[(size_t) i]) * t;

    const auto n = noiseLevel * random::bipolar (state);
    // Only the stored copy is scaled by feedback; the output carries the echo at full level.
    buffer[(size_t) writeIndex] = y * feedback + n;
    if (++writeIndex == bufferSize)
        writeIndex = 0;

    return n + y;
}

//==============================================================================
namespace
{
constexpr std::uint32_t phaseDriftSeed = 0x89136b42u;
constexpr float phaseDriftKeep = 0.9995f;
constexpr double phaseDriftHz = 0.5;
constexpr float phaseBurstSeconds = 0.25f;
constexpr float phaseMinimumDepth = 0.4f;
constexpr float phaseMinimumFeedback = 0.2f;
constexpr float phaseSweepBaseHz = 1200.0f;
constexpr float phaseWobbleDepth = 0.035f;
constexpr float phaseLowestHz = 20.0f;
constexpr float phaseHighestFraction = 0.45f;
constexpr std::int32_t phaseUpdateInterval = 8;
} // namespace

const std::array<ParameterSpec, Phase::numParameters> Phase::parameterSpecs { {
    { "fb", 0.5f, 0.98f, 0.01f, 0.87f },
    { "depth", 0.5f, 1.5f, 0.05f, 1.0f },
    { "sweepHz", 3000.0f, 12000.0f, 250.0f, 6000.0f },
    { "driftFd", 0.0f, 1.0f, 0.05f, 0.85f },
} };

void Phase::prepareEngine (double newSampleRate)
{
    drift = {};
    drift.setUp (newSampleRate, phaseDriftSeed, phaseDriftKeep, phaseDriftHz);
    allpassState.fill (0.0f);
    lastOutput = 0.0f;
    level = 0.0f;
    burst = 0.0f;
    drive = 0.0f;
    // Makes the first steered sample redesign the filter, which replaces the zero coefficient
    // below before sound uses it.
    countdown = 0;
    allpassCoefficient = 0.0f;
    burstDecay = std::exp (-1.0f / (phaseBurstSeconds * (float) newSampleRate));
}

void Phase::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    depth = phaseMinimumDepth + (parameters[depthTop] - phaseMinimumDepth) * amount;
    feedback = phaseMinimumFeedback + (parameters[feedbackTop] - phaseMinimumFeedback) * amount;
    // Moves in equal ratios: 1200 Hz at amount 0, sweepHz at 1, and about 2683 Hz at 0.5 for the
    // default 6000.
    topHz = phaseSweepBaseHz * std::pow (parameters[sweepHz] / phaseSweepBaseHz, amount);
    driftWidth = std::clamp (1.0f - amount * parameters[driftFd], 0.0f, 1.0f);
}

void Phase::steer (int i) noexcept
{
    if (follower.onset)
        burst = 1.0f;
    burst *= burstDecay;

    level += (follower.fast - level) * levelSmoothing;
    drive = smoothedDrive (drive, burst, level);
    const auto d = drift.next();

    --countdown;
    // Written for each sample, so no flag from an earlier run survives; drive and drift are stored
    // only where it is set.
    redesignRun[(size_t) i] = countdown <= 0;
    if (countdown <= 0)
    {
        countdown = phaseUpdateInterval;
        driveRun[(size_t) i] = drive;
        driftRun[(size_t) i] = d;
    }
}

void Phase::finishSteering (int n) noexcept
{
    const auto r = (float) sampleRate;
    for (int i = 0; i < n; ++i)
    {
        if (redesignRun[(size_t) i])
        {
            auto f = baseHz * std::pow (topHz / baseHz, driveRun[(size_t) i])
                     * wobble (driftRun[(size_t) i], phaseWobbleDepth, driftWidth);
            // The ceiling keeps the tangent's angle at 0.45 pi or less, short of its pole at pi /
            // 2; a positive t then keeps the coefficient between -1 and 1, which the recursive
            // stages need for stability.
            f = f < phaseLowestHz ? phaseLowestHz : std::min (f, phaseHighestFraction * r);
            const auto t = std::tan (pi * f / r);
            allpassCoefficient = (t - 1.0f) / (t + 1.0f);
        }
        coefficientRun[(size_t) i] = allpassCoefficient;
    }
}

float Phase::sound (int i) noexcept
{
    const auto c = coefficientRun[(size_t) i];
    const auto n = noiseLevel * random::bipolar (state);
    auto v = n + feedback * lastOutput;
    for (auto& stage : allpassState)
    {
        // One stored value serves each stage, so it must be renewed after y and before v moves on.
        // With c = -0.5, v = 1 and a zero state, y is -0.5 and the state becomes 0.75.
        const auto y = c * v + stage;
        stage = v - c * y;
        v = y;
    }
    lastOutput = v;

    return depth * v + n;
}

//==============================================================================
namespace
{
constexpr std::uint32_t foldDriftSeed = 0xde68bc9cu;
constexpr float foldDriftKeep = 0.9995f;
constexpr double foldDriftHz = 0.15;
constexpr float foldMinimumDepth = 3.0f;
constexpr float foldWobbleDepth = 0.035f;
constexpr float secondPartialRatio = 1.473f;
constexpr float thirdPartialRatio = 2.219f;
constexpr float foldGentleDrive = 0.33f;
} // namespace

const std::array<ParameterSpec, Fold::numParameters> Fold::parameterSpecs { {
    { "kFold", 3.0f, 40.0f, 1.0f, 25.0f },
    { "driftFd", 0.0f, 1.0f, 0.05f, 0.85f },
} };

void Fold::prepareEngine (double newSampleRate)
{
    drift = {};
    drift.setUp (newSampleRate, foldDriftSeed, foldDriftKeep, foldDriftHz);
    phase1 = 0.0f;
    phase2 = 0.0f;
    phase3 = 0.0f;
    level = 0.0f;
}

void Fold::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    foldDepth = foldMinimumDepth + (parameters[kFold] - foldMinimumDepth) * amount;
    driftWidth = std::clamp (1.0f - amount * parameters[driftFd], 0.0f, 1.0f);
}

void Fold::steer (int i) noexcept
{
    level += (follower.fast - level) * levelSmoothing;
    const auto d = drift.next();
    const auto f = baseHz * wobble (d, foldWobbleDepth, driftWidth);

    const auto r = (float) sampleRate;
    advanceCycles (phase1, f / r);
    advanceCycles (phase2, secondPartialRatio * f / r);
    advanceCycles (phase3, thirdPartialRatio * f / r);

    // Three angles per sample lie side by side: sample 5 fills slots 15 to 17.
    auto* angles = partialAngles.data() + 3 * i;
    angles[0] = twoPi * phase1;
    angles[1] = twoPi * phase2;
    angles[2] = twoPi * phase3;
    foldDrive[(size_t) i] = 1.0f + std::clamp (levelToDrive * level, 0.0f, 1.0f) * foldDepth;
}

void Fold::finishSteering (int n) noexcept
{
    // Left uninitialised: only the first 3n values are written and read, and n must not exceed
    // reactiveRunLength.
    std::array<float, 3 * reactiveRunLength> sines;
    sinesOf (partialAngles.data(), sines.data(), 3 * n);
    for (int i = 0; i < n; ++i)
    {
        const auto s = sines[(size_t) (3 * i)] + sines[(size_t) (3 * i + 1)] + sines[(size_t) (3 * i + 2)];
        // At rest the peak is pi x 0.33 x 3, about 3.11, so the sine folds over once; a drive of
        // 26 takes it near 81 and folds it many times.
        folded[(size_t) i] = pi * foldGentleDrive * s * foldDrive[(size_t) i];
    }
    // Runs in place, so sinesOf must accept the same array as input and output.
    sinesOf (folded.data(), folded.data(), n);
}
} // namespace fennick
