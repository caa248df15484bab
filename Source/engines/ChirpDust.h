#pragma once

#include "Candidate.h"
#include "GlideGrains.h"

#include <cstdint>

namespace fennick
{
/** Free-running granular engine: dense clicks of 1 to 5 ms, each a gliding sine
    grain between 300 and 6000 Hz. Grains start at random times, at most one per sample. */
class ChirpDust final : public Candidate
{
public:
    ChirpDust();
    ~ChirpDust() override = default;

    const char* id() const override { return "chirp-dust"; }
    const char* category() const override { return "granular"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t spawnSeed = 50202u;
    static constexpr std::uint32_t triggerSeed = 50203u;

private:
    struct Sound; // its constants, beside the code
    GlideGrainCloud<Sound> cloud;
};
} // namespace fennick
