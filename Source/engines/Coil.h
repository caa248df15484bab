#pragma once

#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fennick
{
/** Free-running delay-network engine: four short independent delay lines in
    square-root ratios (1, sqrt 2, sqrt 3, sqrt 5) with a 35 Hz high-pass in each
    loop and a loop gain that drifts by +-6 % but never exceeds 0.87; a level
    normaliser holds the output near an RMS of 0.35. */
class Coil final : public Candidate
{
public:
    ~Coil() override = default;

    const char* id() const override { return "coil"; }
    const char* category() const override { return "modal"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t seed = 0xC07F5Au;
    static constexpr int numLines = 4;
    /** Every line's delay as a multiple of the shortest. */
    static constexpr std::array<float, numLines> delayRatios { 1.0f, 1.41421f, 1.73205f, 2.23607f };
    /** The loop gain never exceeds this, whatever the drift. */
    static constexpr float maximumLoopGain = 0.87f;

    /** Samples in each line at a rate: room for the longest delay (8 ms x sqrt 5)
        plus 2.5 % wander and a small margin. */
    static std::int32_t bufferLengthAt (double sampleRate) noexcept;

private:
    void makeRun (float* output, int count) noexcept;

    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    std::array<std::vector<float>, numLines> lines;
    std::int32_t bufferLength = 0;
    std::array<std::int32_t, numLines> writeIndex {};
    std::array<DcBlocker, numLines> loopFilter {}; // 35 Hz high-pass inside each loop
    DcBlocker dcBlocker;
    std::array<Drift, numLines> drifts {};
    LevelNormalizer normalizer;
    std::array<float, numLines> delayMs {};
    float feedback = 0.6f;
};
} // namespace fennick
