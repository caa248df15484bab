#pragma once

#include "DcBlocker.h"
#include "Drift.h"
#include "LevelNormalizer.h"
#include "ReactiveEngine.h"
#include "TuningParameters.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fennick
{
/** Input-reactive engines that shape their own noise or tones with a structure
    the input drives: a gliding delay loop, an all-pass phaser and a sine folder.
    The input reaches only the OnsetFollower, never the output. */

/** Noise through a short fractional delay loop: about 1 ms (1 kHz) at rest,
    lengthening toward 1 + glideRange ms as the input drives it, with a +-4 %
    drift wobble; onsets and excitation raise the feedback. */
class Flux final : public ReactiveEngine<Flux>
{
public:
    const char* id() const override { return "flux"; }
    const char* category() const override { return "movement"; }
    void setAmount (float amount) override;

    enum ParameterIndex { feedbackTop, glideMs, driftFd, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

    static constexpr std::uint32_t seed = 61893u;

private:
    friend ReactiveEngine<Flux>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.27f).withGain (0.8f);

    void prepareEngine (double sampleRate);
    void steer (int i) noexcept;
    float sound (int i) noexcept;

    DcBlocker dcBlocker;
    Drift drift;
    LevelNormalizer normalizer;
    std::vector<float> buffer;
    std::int32_t bufferSize = 0;
    std::int32_t writeIndex = 0;
    float level = 0.0f;
    float excitationSlow = 0.0f;
    float burst = 0.0f;
    float burstDecay = 0.0f;
    float drive = 0.0f;
    float baseDelayMs = 1.0f;
    float glideRange = 12.0f;
    float feedbackBase = 0.5f;
    TuningParameters<numParameters> parameters { parameterSpecs };
    float driftWidth = 1.0f;
    // What the steering of a run hands its sound: read delay and feedback.
    std::array<float, reactiveRunLength> delayRun {};
    std::array<float, reactiveRunLength> feedbackRun {};
};

/** Noise through a six-stage all-pass phaser with feedback, sweeping from
    200 Hz at rest toward topHz as the input drives it. */
class Phase final : public ReactiveEngine<Phase>
{
public:
    const char* id() const override { return "phase"; }
    const char* category() const override { return "movement"; }
    void setAmount (float amount) override;

    enum ParameterIndex { feedbackTop, depthTop, sweepHz, driftFd, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

    static constexpr std::uint32_t seed = 39518u;

private:
    friend ReactiveEngine<Phase>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.21f).withGain (0.8f);
    static constexpr int numStages = 6;

    void prepareEngine (double sampleRate);
    void steer (int i) noexcept;
    float sound (int i) noexcept;
    void finishSteering (int n) noexcept;

    DcBlocker dcBlocker;
    Drift drift;
    LevelNormalizer normalizer;
    std::array<float, numStages> allpassState {};
    // The all-pass coefficient each sample of a run takes, and where a new one
    // is due, the drive and drift it is made from (after the steering).
    std::array<float, reactiveRunLength> coefficientRun {};
    std::array<bool, reactiveRunLength> redesignRun {};
    std::array<float, reactiveRunLength> driveRun {};
    std::array<float, reactiveRunLength> driftRun {};
    float lastOutput = 0.0f;
    float level = 0.0f;
    float burst = 0.0f;
    float burstDecay = 0.0f;
    float drive = 0.0f;
    float depth = 0.7f;
    float feedback = 0.4f;
    float baseHz = 200.0f;
    float topHz = 1600.0f;
    TuningParameters<numParameters> parameters { parameterSpecs };
    float driftWidth = 1.0f;
    std::int32_t countdown = 0;
    float allpassCoefficient = 0.0f;
};

/** Three drifting sine partials (110, 162 and 244 Hz) through a sine folder
    whose drive a loud input multiplies by up to 1 + foldDepth. */
class Fold final : public ReactiveEngine<Fold>
{
public:
    const char* id() const override { return "fold"; }
    const char* category() const override { return "movement"; }
    void setAmount (float amount) override;

    enum ParameterIndex { kFold, driftFd, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

    static constexpr std::uint32_t seed = 240u;

private:
    friend ReactiveEngine<Fold>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.22f).withDcCutoff (25.0f).withGain (0.5f);

    void prepareEngine (double sampleRate);
    static constexpr bool followsBothSteps = true; // measured: Fold's steering is short
    void steer (int i) noexcept;
    void finishSteering (int n) noexcept;
    float sound (int i) noexcept { return folded[(size_t) i]; }

    DcBlocker dcBlocker;
    Drift drift;
    LevelNormalizer normalizer;
    float phase1 = 0.0f;
    float phase2 = 0.0f;
    float phase3 = 0.0f;
    float baseHz = 110.0f;
    float foldDepth = 6.0f;
    float level = 0.0f;
    TuningParameters<numParameters> parameters { parameterSpecs };
    float driftWidth = 1.0f;
    // A run's sine arguments, three partials to a sample, its fold drives and
    // its output; the sines of a run are taken together.
    std::array<float, 3 * reactiveRunLength> partialAngles {};
    std::array<float, reactiveRunLength> foldDrive {};
    std::array<float, reactiveRunLength> folded {};
};
} // namespace fennick
