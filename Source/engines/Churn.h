#pragma once

#include "Machinery.h"
#include "ReactiveEngine.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fennick
{
/** Input-reactive replay engine: on every input onset and on every tick of its
    own chop clock it cuts a random recent slice of its noise and loops it under a
    sine-squared window, mixed with the running noise. The input only steers the
    onset follower and never reaches the output. */
class Churn final : public ReactiveEngine<Churn>
{
public:
    const char* id() const override { return "churn"; }
    const char* category() const override { return "movement"; }

    void setAmount (float newAmount) override;

    static constexpr std::uint32_t seed = 50315u;
    enum ParameterIndex { chopHz, sliceMs, mixParameter, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

private:
    friend ReactiveEngine<Churn>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.34f);

    void prepareEngine (double newSampleRate);
    void steer (int i) noexcept;
    void finishSteering (int n) noexcept;
    float sound (int i) noexcept { return mixed[(size_t) i]; }
    void cutSlice() noexcept;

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
    // A run's noise, window angles and slice samples (angle 0 and sample 0
    // before the first cut); its windows are taken together.
    std::array<float, reactiveRunLength> noiseRun {};
    std::array<float, reactiveRunLength> windowAngles {};
    std::array<float, reactiveRunLength> sliceRun {};
    std::array<bool, reactiveRunLength> playingRun {};
    std::array<float, reactiveRunLength> mixed {};
};
} // namespace fennick
