#pragma once

#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"
#include "ModeBank.h"
#include "ResonatorFilters.h"

#include <array>
#include <cstdint>

namespace fennick
{
/** Free-running modal engine: high-passed noise rings six gong modes, each a pair
    of band-passes detuned +-0.7 .. 1.3 % so that they beat; a level normaliser
    holds the output near an RMS of 0.32. */
class Gong final : public Candidate
{
public:
    ~Gong() override = default;

    const char* id() const override { return "gong"; }
    const char* category() const override { return "modal"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t seed = 0xA7C34Eu;
    static constexpr int numModes = 6;
    static constexpr std::array<float, numModes> modeRatios { 1.0f, 1.593f, 2.918f, 3.393f, 4.557f, 4.884f };
    /** Each pair's members sit this fraction above and below the mode. */
    static constexpr std::array<float, numModes> pairDetune { 0.0083f, 0.0107f, 0.0071f, 0.0129f, 0.0091f, 0.0117f };

private:
    void makeRun (float* output, int count) noexcept;

    /** Lanes of the bank: the lower member of mode i at i, the upper at
        upperLane + i, and the exciter's high-pass beside the lower members. */
    static constexpr int upperLane = modeLaneCount;
    static constexpr int exciterLane = numModes;

    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    ModeBank<upperLane + numModes> modes;
    alignas (32) float modeGain[(std::size_t) modeLaneCount] {};
    alignas (32) float modeWeight[(std::size_t) modeLaneCount] {};
    LevelNormalizer normalizer;
};
} // namespace fennick
