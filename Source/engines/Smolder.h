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
    void processBlock (const float* input, float* output, int count) override;

    /** Written by prepare; the engine never draws from its own generator. */
    static constexpr std::uint32_t seed = 0x5BAD8955u;
    static constexpr int numPartials = 10;

private:
    /** A chunk steps all partials a sample at a time in lanes, takes every sine
        of the chunk in one call, then sums the partials per sample in order. */
    static constexpr int blockSamples = 64;
    static constexpr int vectors = 3; // of four lanes, holding the partials
    static constexpr int lanes = 4 * vectors;
    // Rows of numPartials values per sample; a row is written as a whole lane
    // set, so the buffers keep room for the last row's spill.
    static constexpr int rowValues = blockSamples * numPartials + lanes;

    void renderChunk (float* output, int n) noexcept;

    std::array<float, rowValues> phaseRows {}, sineRows {}, levelRows {}, termRows {};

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
