#pragma once

#include "Candidate.h"
#include "DcBlocker.h"
#include "EngineDefaults.h"
#include "LevelNormalizer.h"
#include "OnsetFollower.h"

#include <cstdint>

namespace fennick
{
/** The frame the input-reactive engines share, between Candidate and each engine.

    It holds the members every reactive engine begins with, in this order: its
    random state, its rate, its amount and its onset follower. It runs prepare and
    process in the order all of them follow, and answers the tuning-parameter
    interface from the engine's own parameters. It is a CRTP base, so the engine's
    steps are called directly and process stays the only virtual call per sample.

    prepare: store the rate, write the seed, prepare the follower, the engine's
    own set-up, clear and tune the DC blocker, set up the normaliser, and finally
    re-apply the stored amount. process: the follower, the engine's own generator
    (which the follower's outputs only steer), the DC blocker, the output gain and
    the normaliser, whose result is the output.

    The engine makes these reachable to the frame (by friendship):
    - static constexpr std::uint32_t seed: written into the state by construction and prepare;
    - static constexpr float normalizerTarget: the RMS level its output is steered to;
    - parameters (TuningParameters), dcBlocker (DcBlocker) and normalizer (LevelNormalizer);
    - void prepareEngine (double sampleRate): its own set-up: clears its running
      state, sizes its buffers and computes its rate-dependent coefficients;
    - float generate() noexcept: one sample of its own generator, before the DC blocker.
    It may hide dcCutoffHz, normalizerTimeMs and outputGain below with its own. */
template <typename Engine>
class ReactiveEngine : public Candidate
{
public:
    void prepare (double newSampleRate) override
    {
        sampleRate = newSampleRate;
        state = Engine::seed;
        follower.prepare (newSampleRate);

        auto& engine = self();
        engine.prepareEngine (newSampleRate);
        engine.dcBlocker = {};
        engine.dcBlocker.setCutoff (newSampleRate, Engine::dcCutoffHz);
        engine.normalizer.setUp (newSampleRate, Engine::normalizerTarget, Engine::normalizerTimeMs);
        setAmount (amount);
    }

    float process (float input) override
    {
        follower.process (input);

        auto& engine = self();
        const auto y = engine.generate();
        return engine.normalizer.process (Engine::outputGain * engine.dcBlocker.process (y));
    }

    int paramCount() const override { return self().parameters.size(); }
    const char* paramName (int index) const override { return self().parameters.name (index); }
    float getParam (int index) const override { return self().parameters.get (index); }

    /** Stores the value clamped to the parameter's range and re-applies the amount. */
    void setParam (int index, float value) override
    {
        self().parameters.set (index, value);
        setAmount (amount);
    }

    void paramRange (int index, float& minimum, float& maximum, float& step) const override
    {
        self().parameters.range (index, minimum, maximum, step);
    }

protected:
    ReactiveEngine() noexcept : state (Engine::seed) {}

    // The defaults an engine may hide with its own constants.
    static constexpr float dcCutoffHz = DcBlocker::defaultCutoffHz;
    static constexpr float normalizerTimeMs = LevelNormalizer::defaultTimeMs;
    static constexpr float outputGain = 1.0f;

    std::uint32_t state;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;
    OnsetFollower follower;

private:
    Engine& self() noexcept { return static_cast<Engine&> (*this); }
    const Engine& self() const noexcept { return static_cast<const Engine&> (*this); }
};
} // namespace fennick
