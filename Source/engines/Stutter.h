#pragma once

#include "BandPass.h"
#include "Machinery.h"
#include "ReactiveEngine.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fennick
{
/** Input-reactive replay engine: on every input onset it captures the most recent
    grain of its own noise and repeats it several times under a sine-squared
    window; between bursts it plays band-passed noise. The input only steers the
    onset follower and never reaches the output. */
class Stutter final : public ReactiveEngine<Stutter>
{
public:
    const char* id() const override { return "stutter"; }
    const char* category() const override { return "movement"; }

    void setAmount (float newAmount) override;

    static constexpr std::uint32_t seed = 356359u;
    enum ParameterIndex { reps, grainMsParameter, numParameters };
    static const std::array<ParameterSpec, numParameters> parameterSpecs;

private:
    friend ReactiveEngine<Stutter>;
    static constexpr ReactiveOutputStage outputStage = ReactiveOutputStage::steeredTo (0.34f).withGain (1.4f);

    void prepareEngine (double newSampleRate);
    void steer (int i) noexcept;
    void finishSteering (int n) noexcept;
    float sound (int i) noexcept;
    void captureGrain() noexcept;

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
    // A run's noise, whether each sample replays the grain, and the window
    // angles and grain samples of those that do; the windows go together.
    std::array<float, reactiveRunLength> noiseRun {};
    std::array<bool, reactiveRunLength> playingRun {};
    std::array<float, reactiveRunLength> windowAngles {};
    std::array<float, reactiveRunLength> grainRun {};
    std::array<float, reactiveRunLength> windows {};

    TuningParameters<numParameters> parameters { parameterSpecs };
};
} // namespace fennick
