#pragma once

#include "Candidate.h"
#include "EngineDefaults.h"
#include "Machinery.h"

#include <array>
#include <cstdint>

namespace fennick
{
/** Free-running delay-network engine: one noise stream feeds sixteen damped comb
    filters pitched on a golden-ratio series from 70.19 Hz (half a golden step
    apart), each wobbling +-1 % at its own slow rate. */
class CombForest final : public Candidate
{
public:
    ~CombForest() override = default;

    const char* id() const override { return "comb-forest"; }
    const char* category() const override { return "modal"; }

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

    /** factors[j] = std::sin (phases[j]) * 0.01f + 1.0f, the lines' wobble of their
        delays, for samples rows of lfos phases (phases[t * lfos + i] is LFO i's phase
        at sample t); cheapest where each LFO moves little along the run. Phases and
        factors must not overlap. */
    static void wobbleFactors (const float* phases, float* factors, int lfos, int samples) noexcept;

    static constexpr std::uint32_t seed = 0x81A15AF3u;
    static constexpr int numLines = 16;
    /** Ring length of every line; delays are held within 2 .. 4094 samples of it. */
    static constexpr int lineLength = 4096;
    static constexpr int lineStride = lineLength + 16;

private:
    std::uint32_t state = seed;
    double sampleRate = placeholderSampleRate;
    float amount = defaultAmount;

    // The lines' rings one after another, a cache line apart beyond their length so
    // that the lines' streams fall in different cache sets.
    std::array<float, numLines * lineStride> rings {};
    std::array<std::int32_t, numLines> writeIndex {};
    std::array<float, numLines> delayLength {}; // samples
    std::array<float, numLines> feedback {};
    std::array<float, numLines> dampState {};
    std::array<float, numLines> lfoPhase {}; // radians
    std::array<float, numLines> lfoRate {};  // Hz
    // Where each LFO's sine bracket starts: a phase with its sine and cosine.
    std::array<float, numLines> basePhase {}, baseSine {}, baseCosine {};
    bool hasBase = false;
    /** The most samples a run of the lines makes at once: no shorter than any line's
        delay can become, so that a run reads only what earlier runs wrote. */
    int longestRun = 1;
    float loopDamping = 0.0f;
    float outputScale = 0.0f;
};
} // namespace fennick
