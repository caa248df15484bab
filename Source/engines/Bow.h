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
/** Free-running tone engine: three band-pass modes of a bowed body, excited by
    high-passed noise whose strength follows a drifting bow pressure, while each
    mode's pitch wanders by +-3 %; a level normaliser holds the output near an
    RMS of 0.3. */
class Bow final : public Candidate
{
public:
    ~Bow() override = default;

    const char* id() const override { return "bow"; }
    const char* category() const override { return "modal"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t seed = 0x51B7A3u;
    static constexpr int numModes = 3;

private:
    /** Retunes every mode to its wandered pitch. */
    void retune() noexcept;
    void makeRun (float* output, int count) noexcept;

    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    ModeBank<numModes> modes;
    HighPass exciter;
    std::array<float, numModes> baseFrequency {};
    std::array<Drift, numModes + 1> drifts {}; // the bow pressure, then each mode's pitch
    std::array<float, numModes> modeFactor {};
    std::int32_t updateCountdown = 0;
    DcBlocker dcBlocker;
    LevelNormalizer normalizer;
};
} // namespace fennick
