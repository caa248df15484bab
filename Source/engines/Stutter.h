#pragma once

#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fennick
{
/** Input-reactive replay engine: on every input onset it captures the most recent
    grain of its own noise and repeats it several times under a sine-squared
    window; between bursts it plays band-passed noise. The input only steers the
    onset follower and never reaches the output. */
class Stutter final : public Candidate
{
public:
    ~Stutter() override = default;

    const char* id() const override { return "stutter"; }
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

    static constexpr std::uint32_t seed = 356359u;
    enum ParameterIndex { reps, grainMsParameter, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

private:
    void captureGrain() noexcept;

    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;
    OnsetFollower follower;

    DcBlocker dcBlocker;
    LevelNormalizer normalizer;
    BandPass filter;
    std::vector<float> history; // ring of the engine's own noise
    std::vector<float> grain;   // the captured grain, same size as the history
    std::int32_t writeIndex = 0;
    std::int32_t grainLength = 1;
    std::int32_t grainIndex = 0;
    std::int32_t repeatsLeft = 0;
    bool playing = false;
    std::int32_t repeats = 6;
    float grainMs = 50.0f;

    TuningParameters<numParameters> parameters { parameterSpecs };
};
} // namespace fennick
