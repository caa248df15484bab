#pragma once

#include "BreakpointWave.h"
#include "Candidate.h"
#include "Drift.h"

#include <cstdint>
#include <limits>

namespace fennick
{
/** Two stochastic breakpoint waves (140 Hz and 163 Hz) summed; the amount sets
    how far their corners random-walk. Output within +-0.8. */
class Gendy final : public Candidate
{
public:
    ~Gendy() override = default;
    const char* id() const override { return "gendy"; }
    const char* category() const override { return "digital"; }
    void prepare (double sampleRate) override;
    void setAmount (float amount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

private:
    BreakpointWave wave1;
    BreakpointWave wave2;
    double sampleRate = 44100.0;
    float amount = 0.8f;
};

/** Leaky-integrated (brown) noise, high-passed at 20 Hz and blended with a
    low-passed copy whose corner and share the amount sets. */
class Rumble final : public Candidate
{
public:
    ~Rumble() override = default;
    const char* id() const override { return "rumble"; }
    const char* category() const override { return "color"; }
    void prepare (double sampleRate) override;
    void setAmount (float amount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

private:
    std::uint32_t state = 0x3c4d5e6fu;
    double sampleRate = 44100.0;
    float amount = 0.5f;
    float brown = 0.0f;
    float highPassCoefficient = 0.0f;
    float highPassState = 0.0f;
    float lowPassCoefficient = 0.0f;
    float lowPassState = 0.0f;
    float blend = 0.0f;
};

/** White noise through a low-pass whose corner wanders between 200 Hz and 9 kHz
    with a slow Drift, plus a slower noise path; the amount sets how often the
    drift picks a new target. */
class Turbulence final : public Candidate
{
public:
    ~Turbulence() override = default;
    const char* id() const override { return "turbulence"; }
    const char* category() const override { return "movement"; }
    void prepare (double sampleRate) override;
    void setAmount (float amount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

private:
    /** The running state; a run of samples steps a local copy of it. */
    struct Voice
    {
        std::uint32_t state = 31409u;
        Drift drift;
        float lowPassCoefficient = 0.0f;
        float lowPassState = 0.0f;
        float highPassCoefficient = 0.0f;
        float highPassState = 0.0f;
        float slow = 0.0f;
        std::int32_t coefficientCountdown = 0;
        // The drift value lowPassCoefficient was made from; NaN equals no value.
        float coefficientDrift = std::numeric_limits<float>::quiet_NaN();
        float rate = 44100.0f;

        float step() noexcept;
        void updateCoefficient (float d) noexcept;
    };

    double sampleRate = 44100.0;
    float amount = 0.5f;
    Voice voice;
};

/** Sparse sample-and-hold noise: quantised values, mostly small, held for a
    jittered time, then low-passed. The amount shortens the hold and refines the
    quantisation. */
class Flint final : public Candidate
{
public:
    ~Flint() override = default;
    const char* id() const override { return "flint"; }
    const char* category() const override { return "digital"; }
    void prepare (double sampleRate) override;
    void setAmount (float amount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

private:
    std::uint32_t state = 16145u;
    double sampleRate = 44100.0;
    float amount = 0.5f;
    float held = 0.0f;
    std::int32_t countdown = 0;
    std::int32_t holdBase = 64;
    std::int32_t levelBits = 6;
    float lowPassCoefficient = 0.0f;
    float lowPassState = 0.0f;
};

/** Bit-crushed sample-and-hold noise. The hold is counted in samples of the
    engine rate, so the crunch frequency scales with the rate. */
class Crunch final : public Candidate
{
public:
    ~Crunch() override = default;
    const char* id() const override { return "crunch"; }
    const char* category() const override { return "digital"; }
    void prepare (double sampleRate) override;
    void setAmount (float amount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

private:
    std::uint32_t state = 56836u;
    float amount = 0.5f;
    std::int32_t holdSamples = 1;
    std::int32_t countdown = 0;
    float held = 0.0f;
    float levels = 1024.0f;
};
} // namespace fennick
