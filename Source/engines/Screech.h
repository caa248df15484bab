#pragma once

#include "BandPass.h"
#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"
#include "ModeBank.h"

#include <array>
#include <cstdint>

namespace fennick
{
/** Free-running modal engine: eight stiff-string partials excited by high-passed
    noise bursts whose level follows a chaotic logistic map, stepped every 32 to
    63 samples. */
class Screech final : public Candidate
{
public:
    ~Screech() override = default;

    const char* id() const override { return "screech"; }
    const char* category() const override { return "modal"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t seed = 0xA3F72Eu;
    static constexpr int numPartials = 8;
    /** The excitation level before the first logistic step. */
    static constexpr float startBurstLevel = 0.5f;

private:
    /** The next exciter sample: a logistic step when the burst is over, then high-passed noise. */
    float excitation() noexcept;
    void makeRun (float* output, int count) noexcept;

    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    BandPass exciter; // high-pass
    ModeBank<numPartials> modes;
    std::array<float, numPartials> partialFrequency {};
    alignas (32) float modeGain[(std::size_t) numPartials] {};
    float chaos = 0.5f;      // the logistic map's value
    float chaosRate = 3.82f; // the logistic map's parameter
    std::int32_t chaosCountdown = 0;
    float burstLevel = startBurstLevel;
};
} // namespace fennick
