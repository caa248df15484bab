#pragma once

#include "BandPass.h"
#include "DcBlocker.h"
#include "Drift.h"
#include "LevelNormalizer.h"
#include "ReactiveEngine.h"
#include "TuningParameters.h"

#include <array>
#include <cstdint>

namespace fennick
{
/** Input-reactive engines that colour their own white noise with band-passes
    steered by the input's envelope and onsets. The input reaches only the
    OnsetFollower, never the output. */

/** What a band-pass engine's steering hands its sound for each sample of a
    run: whether its filters take new designs there, the designs, and the gain. */
template <std::size_t numFilters>
struct SteeringRun
{
    std::array<bool, reactiveRunLength> redesign {};
    std::array<std::array<BandPass::Design, numFilters>, reactiveRunLength> designs {};
    std::array<float, reactiveRunLength> gain {};

    // The samples whose designs are due, in order, and what the steering knew
    // there: the designs are made after the steering of the whole run, so the
    // steering's own loop makes no calls.
    std::array<std::int32_t, reactiveRunLength> due {};
    std::array<float, reactiveRunLength> first {};
    std::array<float, reactiveRunLength> second {};
    std::int32_t dueCount = 0;

    /** Notes whether sample i takes new designs; true if it does. */
    bool noteDue (int i, bool isDue) noexcept
    {
        redesign[(size_t) i] = isDue;
        if (isDue)
            due[(size_t) dueCount++] = i;
        return isDue;
    }
};

/** Shown as "Zap": every onset starts a sweep that glides from startHz down
    toward 280 Hz while the noise gain falls from 1 to 0.6. */
class Snap final : public ReactiveEngine<Snap>
{
public:
    const char* id() const override { return "snap"; }
    const char* category() const override { return "movement"; }
    void setAmount (float amount) override;

    enum ParameterIndex { sweepHz, qTop, decayMs, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

    static constexpr std::uint32_t seed = 23057u;

private:
    friend ReactiveEngine<Snap>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.29f);

    void prepareEngine (double sampleRate);
    void steer (int i) noexcept;
    float sound (int i) noexcept;
    void finishSteering (int n) noexcept;

    BandPass filter;
    DcBlocker dcBlocker;
    LevelNormalizer normalizer;
    float envelope = 0.0f;
    float decayCoefficient = 0.0f;
    float floorHz = 280.0f;
    float startHz = 9000.0f;
    std::int32_t countdown = 0;
    SteeringRun<1> run;
    TuningParameters<numParameters> parameters { parameterSpecs };
    float maxDecayMs = 800.0f;
};

/** An auto-wah: the input level opens a band-pass from 300 Hz toward topHz. */
class Wah final : public ReactiveEngine<Wah>
{
public:
    const char* id() const override { return "wah"; }
    const char* category() const override { return "movement"; }
    void setAmount (float amount) override;

    enum ParameterIndex { qTop, sweepX, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

    static constexpr std::uint32_t seed = 31296u;

private:
    friend ReactiveEngine<Wah>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.47f).withGain (2.6f);

    void prepareEngine (double sampleRate);
    void steer (int i) noexcept;
    float sound (int i) noexcept;
    void finishSteering (int n) noexcept;

    BandPass filter;
    DcBlocker dcBlocker;
    LevelNormalizer normalizer;
    float level = 0.0f;
    float upCoefficient = 0.0f;
    float downCoefficient = 0.0f;
    float baseHz = 300.0f;
    float topHz = 5000.0f;
    float resonance = 2.5f;
    std::int32_t countdown = 0;
    SteeringRun<1> run;
    TuningParameters<numParameters> parameters { parameterSpecs };
};

/** A resonance whose centre drifts slowly between 480 Hz and topHz; the input
    level only sharpens it from 1.5 toward baseResonance. */
class Resonor final : public ReactiveEngine<Resonor>
{
public:
    const char* id() const override { return "resonor"; }
    const char* category() const override { return "movement"; }
    void setAmount (float amount) override;

    enum ParameterIndex { qMax, driftFd, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

    static constexpr std::uint32_t seed = 32336u;

private:
    friend ReactiveEngine<Resonor>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.65f).withNormalizerTime (60.0f);

    void prepareEngine (double sampleRate);
    void steer (int i) noexcept;
    float sound (int i) noexcept;
    void finishSteering (int n) noexcept;

    Drift drift;
    BandPass filter;
    DcBlocker dcBlocker;
    LevelNormalizer normalizer;
    float level = 0.0f;
    float levelCoefficient = 0.0f;
    float lowHz = 480.0f;
    float topMaxHz = 2000.0f;
    float topHz = 2000.0f;
    float baseResonance = 14.0f;
    float topMinHz = 700.0f;
    SteeringRun<1> run;
    TuningParameters<numParameters> parameters { parameterSpecs };
    float driftWidth = 1.0f;
    std::int32_t countdown = 0;
};

/** Two band-passes swung apart around 700 Hz, mirrored on a log scale, by an
    LFO that loud input speeds up to 2.5 times its base rate. */
class Siren final : public ReactiveEngine<Siren>
{
public:
    const char* id() const override { return "siren"; }
    const char* category() const override { return "movement"; }
    void setAmount (float amount) override;

    enum ParameterIndex { qTop, spreadOctaves, rateHz, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

    static constexpr std::uint32_t seed = 42780u;

private:
    friend ReactiveEngine<Siren>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.4f);

    void prepareEngine (double sampleRate);
    void steer (int i) noexcept;
    float sound (int i) noexcept;
    void finishSteering (int n) noexcept;

    BandPass filterA;
    BandPass filterB;
    DcBlocker dcBlocker;
    LevelNormalizer normalizer;
    float centreHz = 700.0f;
    float spread = 0.5f;
    float resonance = 4.0f;
    float phase = 0.0f;
    float baseIncrement = 0.0f;
    float fastIncrement = 0.0f;
    float level = 0.0f;
    float levelCoefficient = 0.0f;
    SteeringRun<2> run;
    TuningParameters<numParameters> parameters { parameterSpecs };
    std::int32_t countdown = 0;
};

/** Two band-passes gliding around a ring of three vowel formant pairs; a louder
    input shifts the position by up to 0.3 of the ring. */
class Warp final : public ReactiveEngine<Warp>
{
public:
    const char* id() const override { return "warp"; }
    const char* category() const override { return "movement"; }
    void setAmount (float amount) override;

    enum ParameterIndex { qTop, morphDepth, rateHz, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

    static constexpr std::uint32_t seed = 31264u;

private:
    friend ReactiveEngine<Warp>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.4f).withGain (2.0f);
    static constexpr int numVowels = 3;

    void prepareEngine (double sampleRate);
    void steer (int i) noexcept;
    float sound (int i) noexcept;
    void finishSteering (int n) noexcept;

    BandPass filterA;
    BandPass filterB;
    DcBlocker dcBlocker;
    LevelNormalizer normalizer;
    std::array<float, numVowels> firstFormantHz { 800.0f, 350.0f, 325.0f };
    std::array<float, numVowels> secondFormantHz { 1150.0f, 2200.0f, 700.0f };
    float level = 0.0f;
    float levelCoefficient = 0.0f;
    float phase = 0.0f;
    float increment = 0.0f;
    float resonance = 4.0f;
    float morph = 0.5f;
    float offset = 0.1f;
    float levelDepth = 0.3f;
    SteeringRun<2> run;
    TuningParameters<numParameters> parameters { parameterSpecs };
    std::int32_t countdown = 0;
};
} // namespace fennick
