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
/** Free-running modal engine: high-passed noise rings twelve inharmonic band-pass
    modes of a glassy bar, each shimmering slowly in pitch by +-1.5 %. */
class Crystal final : public Candidate
{
public:
    ~Crystal() override = default;

    const char* id() const override { return "crystal"; }
    const char* category() const override { return "modal"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t seed = 0xC8A1F3u;
    static constexpr int numModes = 12;
    /** The bar's mode ratios; each mode draws its own base, so the bank is not an exact series. */
    static constexpr std::array<float, numModes> modeRatios { 1.0f, 2.756f, 5.404f, 8.693f, 13.44f, 17.81f,
                                                               22.35f, 27.11f, 32.45f, 38.02f, 44.25f, 51.08f };

private:
    /** Moves every mode's shimmer on by one update interval and retunes it. */
    void retune() noexcept;
    void makeRun (float* output, int count) noexcept;

    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    HighPass exciter;
    ModeBank<numModes> modes;
    std::array<float, numModes> baseFrequency {};
    std::array<float, numModes> shimmerPhase {}; // radians
    std::array<float, numModes> shimmerRate {};  // Hz
    alignas (32) float modeGain[(std::size_t) ModeBank<numModes>::paddedCount] {};
    std::int32_t updateCountdown = 0;
};
} // namespace fennick
