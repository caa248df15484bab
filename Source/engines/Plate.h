#pragma once

#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"

#include <array>
#include <cstdint>

namespace fennick
{
/** Free-running delay-network engine: noise rings eight band-pass modes on a
    golden-ratio series, each followed by a comb tuned to the mode's own period;
    all modes move together by +-2 % at a slow rate. */
class Plate final : public Candidate
{
public:
    ~Plate() override = default;

    const char* id() const override { return "plate"; }
    const char* category() const override { return "modal"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t seed = 0x3C1B613Fu;
    static constexpr int numModes = 8;
    /** Ring length of every comb; comb periods are held within 2 .. 2046 samples. */
    static constexpr int combLength = 2048;
    static constexpr int combStride = combLength + 16;

    /** The modes' coefficients at one tuning: band-pass tangents and gains (the
        state-variable design) and the comb periods. */
    struct Tuning
    {
        alignas (32) std::array<float, numModes> g {}, h {}, period {};
    };

private:
    /** The tuning for a frequency factor; designed again only when the factor moved. */
    const Tuning& tuningFor (float factor);
    /** Designs count tunings, one for each frequency factor. */
    void design (const float* factors, Tuning* tunings, int count);

    /** The most samples processBlock makes at once. */
    static constexpr int maximumRun = 64;
    float frequencyFactor (float lfoSine) const noexcept;

    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    // The modes' state-variable band-passes: the state of each, and the current tuning.
    std::array<float, numModes> s1 {}, s2 {};
    Tuning tuning;
    float tunedFactor = 0.0f;
    bool tuned = false;
    // The combs' rings one after another, a cache line apart beyond their length so
    // that a sample's eight writes fall in different cache sets.
    std::array<float, numModes * combStride> combs {};
    std::array<std::int32_t, numModes> writeIndex {};
    std::array<float, numModes> baseFrequency {};
    std::array<float, numModes> modeGain {};
    float lfoPhase = 0.0f;
    float lfoRate = 0.05f;
};
} // namespace fennick
