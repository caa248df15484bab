#pragma once

#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"
#include "ModeBank.h"

#include <array>
#include <cstdint>

namespace fennick
{
/** Free-running modal engine: raw noise rings 24 band-pass modes in a geometric
    series (ratio 1.36 from 200 Hz, each mode drawn within -10 .. +10 %, none above
    12 kHz). Its output is not limited. */
class Halo final : public Candidate
{
public:
    ~Halo() override = default;

    const char* id() const override { return "halo"; }
    const char* category() const override { return "modal"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t seed = 8194u;
    static constexpr int numModes = 24;

private:
    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    ModeBank<numModes> modes;
    alignas (32) float modeGain[(std::size_t) ModeBank<numModes>::paddedCount] {};
};
} // namespace fennick
