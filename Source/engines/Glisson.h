#pragma once

#include "Candidate.h"
#include "GlideGrains.h"

#include <cstdint>

namespace fennick
{
/** Free-running granular engine: sparse glides of 5 to 30 ms, each a gliding sine
    grain between 200 and 8000 Hz. Grains start at random times, at most one per sample. */
class Glisson final : public Candidate
{
public:
    Glisson();
    ~Glisson() override = default;

    const char* id() const override { return "glisson"; }
    const char* category() const override { return "granular"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t spawnSeed = 6362448u;
    static constexpr std::uint32_t triggerSeed = 6362449u;

private:
    struct Sound; // its constants, beside the code
    GlideGrainCloud<Sound> cloud;
};
} // namespace fennick
