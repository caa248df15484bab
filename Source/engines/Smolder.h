#pragma once

#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"

#include <array>
#include <cstdint>

namespace fennick
{
/** Free-running tone engine: a cluster of ten fixed sine partials between 388
    and 1317 Hz whose loudness each drifts on its own, slowly, between 2 % and
    100 % of its gain. */
class Smolder final : public Candidate
{
public:
    ~Smolder() override = default;

    const char* id() const override { return "smolder"; }
    const char* category() const override { return "movement"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;

    /** Written by prepare; the engine never draws from its own generator. */
    static constexpr std::uint32_t seed = 0x5BAD8955u;
    static constexpr int numPartials = 10;

private:
    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    std::array<float, numPartials> phase {};          // radians
    std::array<float, numPartials> phaseIncrement {}; // radians per sample
    std::array<float, numPartials> partialGain {};
    std::array<Drift, numPartials> drifts {};
    DcBlocker dcBlocker;
    float driftRate = 0.1f; // Hz
};
} // namespace fennick
