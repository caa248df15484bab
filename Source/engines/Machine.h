#pragma once

#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"

#include <array>
#include <cstdint>

namespace fennick
{
/** Free-running delay-network engine: a feedback delay network of up to eight
    damped lines (20 to 164 ms) mixed by an 8 x 8 Walsh-Hadamard matrix; the amount
    sets how many lines take part. */
class Machine final : public Candidate
{
public:
    ~Machine() override = default;

    const char* id() const override { return "machine"; }
    const char* category() const override { return "modal"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    static constexpr std::uint32_t seed = 0xB44E29u;
    static constexpr int numLines = 8;
    /** Ring length of every line; delays are held within 2 .. 8191 samples. */
    static constexpr int lineLength = 8192;
    static constexpr std::array<float, numLines> delaySeconds { 0.0197f, 0.0313f, 0.0471f, 0.0617f,
                                                                 0.0839f, 0.1073f, 0.1371f, 0.1639f };

    static constexpr std::int32_t minimumLines = 2;

    /** The delay of one line in samples at a rate: its time rounded to whole
        samples, held within 2 .. 8191 (long lines meet that ceiling at high rates). */
    static std::int32_t delayLengthAt (double sampleRate, int line) noexcept;

private:
    void makeRun (float* output, int count) noexcept;
    template <int m>
    void runLines (float* output, int count) noexcept;

    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    std::array<std::array<float, lineLength>, numLines> lines {};
    std::array<std::int32_t, numLines> writeIndex {};
    std::array<std::int32_t, numLines> delayLength {}; // samples
    std::array<float, numLines> dampState {};
    std::int32_t activeLines = minimumLines;
    float loopDamping = 0.0f;
    float mixScale = 0.0f;
};
} // namespace fennick
