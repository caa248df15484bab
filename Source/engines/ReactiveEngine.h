#pragma once

#include "Candidate.h"
#include "DcBlocker.h"
#include "EngineDefaults.h"
#include "LevelNormalizer.h"
#include "OnsetFollower.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace fennick
{
/** The output stage of an input-reactive engine, after its own generator: a DC
    blocker, a fixed gain and a level normaliser steering toward targetRms. Each
    engine states its own; unnamed settings keep these defaults. */
struct ReactiveOutputStage
{
    float targetRms = 0.0f;
    float gain = 1.0f;
    float dcCutoffHz = DcBlocker::defaultCutoffHz;
    float normalizerTimeMs = LevelNormalizer::defaultTimeMs;

    static constexpr ReactiveOutputStage steeredTo (float rms) noexcept
    {
        ReactiveOutputStage stage;
        stage.targetRms = rms;
        return stage;
    }
    constexpr ReactiveOutputStage withGain (float newGain) const noexcept { return with (&ReactiveOutputStage::gain, newGain); }
    constexpr ReactiveOutputStage withDcCutoff (float hz) const noexcept { return with (&ReactiveOutputStage::dcCutoffHz, hz); }
    constexpr ReactiveOutputStage withNormalizerTime (float ms) const noexcept
    {
        return with (&ReactiveOutputStage::normalizerTimeMs, ms);
    }

private:
    constexpr ReactiveOutputStage with (float ReactiveOutputStage::*setting, float value) const noexcept
    {
        auto stage = *this;
        stage.*setting = value;
        return stage;
    }
};

/** The longest run a reactive engine makes at once in processBlock; engines
    size their per-run scratch by it. */
constexpr int reactiveRunLength = LevelNormalizer::longestBlock;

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

    The engine makes these reachable to the frame (by friendship); the frame's
    constructor checks each of them at compile time:
    - static constexpr std::uint32_t seed: written into the state by construction and prepare;
    - static constexpr ReactiveOutputStage outputStage: its level target, gain,
      DC cutoff and normaliser time;
    - parameters (TuningParameters), dcBlocker (DcBlocker) and normalizer (LevelNormalizer);
    - void prepareEngine (double sampleRate): its own set-up: clears its running
      state, sizes its buffers and computes its rate-dependent coefficients;
    - its generator, before the DC blocker, in two parts: void steer (int i)
      noexcept follows the input and notes what sample i of a run needs (filter
      designs, gains, angles), float sound (int i) noexcept makes the sample from
      that and its own noise. The two parts share no state but the run's scratch,
      so processBlock runs all the steering of a run before all of its sound. */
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
        engine.dcBlocker.setCutoff (newSampleRate, Engine::outputStage.dcCutoffHz);
        engine.normalizer.setUp (newSampleRate, Engine::outputStage.targetRms, Engine::outputStage.normalizerTimeMs);
        setAmount (amount);
    }

    float process (float input) override
    {
        follower.process (input);

        auto& engine = self();
        const auto y = engine.generate();
        return engine.normalizer.process (Engine::outputStage.gain * engine.dcBlocker.process (y));
    }

    /** The same samples as process, a chunk at a time: the follower and the
        steering of the whole chunk, then its sound, the DC blocker and the normaliser's
        mean square run sample by sample with their state in locals, then the
        normaliser finds the chunk's gains four at a time. */
    __attribute__ ((flatten)) void processBlock (const float* input, float* output, int count) override
    {
        auto& engine = self();
        float shaped[blockChunk];
        float squares[blockChunk];

        for (int start = 0; start < count; start += blockChunk)
        {
            const auto n = std::min (blockChunk, count - start);

            // The generators read only these three of the follower's outputs.
            auto running = follower;
            auto dc = engine.dcBlocker;
            auto m = engine.normalizer.meanSquare;
            // The steering runs ahead over the whole run, so the filter designs
            // it makes are ready before the audio needs them.
            for (int i = 0; i < n; ++i)
            {
                running.template process<Engine::followsBothSteps> (input[start + i]);
                follower.fast = running.fast;
                follower.excitation = running.excitation;
                follower.onset = running.onset;
                engine.steer (i);
            }
            engine.finishSteering (n);
            for (int i = 0; i < n; ++i)
            {
                const auto x = Engine::outputStage.gain * dc.process (engine.sound (i));
                shaped[i] = x;
                squares[i] = m = engine.normalizer.nextMeanSquare (m, x);
            }
            follower = running;
            engine.dcBlocker = dc;
            engine.normalizer.meanSquare = m;

            engine.normalizer.applyGains (shaped, squares, output + start, n);
        }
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
    ReactiveEngine() noexcept : state (Engine::seed)
    {
        // Engine is complete here, so its side of the contract can be checked.
        static_assert (std::is_same_v<std::remove_cv_t<decltype (Engine::seed)>, std::uint32_t>,
                       "a reactive engine declares static constexpr std::uint32_t seed");
        static_assert (std::is_same_v<std::remove_cv_t<decltype (Engine::outputStage)>, ReactiveOutputStage>,
                       "a reactive engine declares static constexpr ReactiveOutputStage outputStage");
        static_assert (Engine::outputStage.targetRms > 0.0f, "a reactive engine's output stage names its target level");
        static_assert (std::is_same_v<decltype (std::declval<Engine&>().dcBlocker), DcBlocker>,
                       "a reactive engine holds DcBlocker dcBlocker");
        static_assert (std::is_same_v<decltype (std::declval<Engine&>().normalizer), LevelNormalizer>,
                       "a reactive engine holds LevelNormalizer normalizer");
        static_assert (std::is_same_v<decltype (std::declval<const Engine&>().parameters.size()), int>,
                       "a reactive engine holds its TuningParameters as parameters");
        static_assert (std::is_same_v<decltype (std::declval<Engine&>().steer (0)), void>
                           && noexcept (std::declval<Engine&>().steer (0)),
                       "a reactive engine defines void steer (int i) noexcept");
        static_assert (std::is_same_v<decltype (std::declval<Engine&>().sound (0)), float>
                           && noexcept (std::declval<Engine&>().sound (0)),
                       "a reactive engine defines float sound (int i) noexcept");
        static_assert (std::is_same_v<decltype (std::declval<Engine&>().prepareEngine (1.0)), void>,
                       "a reactive engine defines void prepareEngine (double sampleRate)");
    }

    /** Whether the run follows the input with OnsetFollower::process<true>;
        the same bits either way, a matter of speed only. */
    static constexpr bool followsBothSteps = false;
    /** Runs between the steering and the sound of a run of n samples, for what
        is cheaper made for the whole run at once; generate() calls it with 1. */
    void finishSteering (int n) noexcept { (void) n; }

    /** One sample of the generator, as a run of one: steer (0),
        finishSteering (1), then sound (0). */
    float generate() noexcept
    {
        auto& engine = self();
        engine.steer (0);
        engine.finishSteering (1);
        return engine.sound (0);
    }

    std::uint32_t state;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;
    OnsetFollower follower;

private:
    static constexpr int blockChunk = LevelNormalizer::longestBlock;

    Engine& self() noexcept { return static_cast<Engine&> (*this); }
    const Engine& self() const noexcept { return static_cast<const Engine&> (*this); }
};
} // namespace fennick
