#pragma once

#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fennick
{
/** Input-reactive replay engine: on every input onset and on every tick of its
    own chop clock it cuts a random recent slice of its noise and loops it under a
    sine-squared window, mixed with the running noise. The input only steers the
    onset follower and never reaches the output. */
class Churn final : public Candidate
{
public:
    ~Churn() override = default;

    const char* id() const override { return "churn"; }
    const char* category() const override { return "movement"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float process (float input) override;

    int paramCount() const override { return parameters.size(); }
    const char* paramName (int index) const override { return parameters.name (index); }
    float getParam (int index) const override { return parameters.get (index); }
    void setParam (int index, float value) override;
    void paramRange (int index, float& minimum, float& maximum, float& step) const override
    {
        parameters.range (index, minimum, maximum, step);
    }

    static constexpr std::uint32_t seed = 50315u;
    enum ParameterIndex { chopHz, sliceMs, mixParameter, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

private:
    void cutSlice() noexcept;

    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;
    OnsetFollower follower;

    DcBlocker dcBlocker;
    LevelNormalizer normalizer;
    std::vector<float> history; // ring of the engine's own noise
    std::vector<float> slice;   // the looping slice, same size as the history
    std::int32_t writeIndex = 0;
    std::int32_t sliceLength = 1;
    std::int32_t sliceIndex = 0;
    bool playing = false;
    float chopPhase = 0.0f;
    float chopIncrement = 0.0f; // chop-clock cycles per sample
    float mix = 0.5f;

    TuningParameters<numParameters> parameters { parameterSpecs };
    float maxSliceMs = 60.0f;
};
} // namespace fennick
