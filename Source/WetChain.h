#pragma once

#include "BiquadCoefficients.h"

#include <array>
#include <cmath>

#include <xmmintrin.h>

/** The filters and dynamics that shape the wet signal at the host rate, after
    the texture core and before the mix. Plain per-sample DSP on up to two
    channels; the processor owns the state records and decides per block which
    stage runs, so a stage that is switched off keeps its state untouched.

    Every function works in place on a WetChain::Block and never allocates. */
namespace WetChain
{
constexpr int maxChannels = 2;

/** Cache value that no real cutoff or gain equals, so the next use recomputes. */
constexpr float unsetCache = 1.0e30f;

/** Transposed direct form II state, [channel][s1, s2]. */
using BiquadState = float[maxChannels][2];

/** A biquad whose coefficients are recomputed only when their input (a cutoff
    or a gain) changes. */
struct CachedBiquad
{
    BiquadCoefficients coefficients;
    float cachedInput = unsetCache;
    BiquadState state {};
};

/** A biquad with coefficients fixed at prepare time. */
struct FixedBiquad
{
    BiquadCoefficients coefficients;
    BiquadState state {};
};

/** The wet signal of one block: the first numChannels (at most two) channels
    of numSamples samples each. */
struct Block
{
    float* const* channels;
    int numChannels;
    int numSamples;
};

// The three designs hold a frequency at or above Nyquist just below it, so that
// every section they return is stable at any host rate.

/** Peaking equaliser of the Audio EQ Cookbook, computed in single precision. */
BiquadCoefficients computePeakingCoefficients (float frequency, float q, float gainDb, float sampleRate) noexcept;
/** Second-order high-pass with Q 0.707 for the carrier's lows. */
BiquadCoefficients computeHighPassCoefficients (float cutoff, float sampleRate) noexcept;
/** Second-order low-pass with Q 0.707 for the carrier's highs. */
BiquadCoefficients computeLowPassCoefficients (float cutoff, float sampleRate) noexcept;

/** Runs one biquad over the block with one state pair per channel. */
void runBiquad (const BiquadCoefficients& coefficients, BiquadState& state, const Block& block) noexcept;

/** Gentle tanh saturation with unit slope at zero: x -> tanh (1.4 x) / 1.4. */
void saturate (const Block& block) noexcept;

/** First-order spectral tilt around 250 Hz, tilt in -1..1: positive raises the
    highs and lowers the lows, negative the reverse. State: one low-pass per channel. */
void applyTiltShelf (float tilt, float sampleRate, float (&state)[maxChannels], const Block& block) noexcept;

/** Trapezoidal state-variable low-pass that darkens the signal as darkness goes
    from 0 (about 18 kHz) to 1 (700 Hz). State: two integrators per channel. */
void applyDarkeningLowPass (float darkness, float sampleRate, float (&state)[maxChannels][2], const Block& block) noexcept;

/** One-pole DC blocker, y = x - x1 + 0.995 y1. State: [channel][x1, y1]. */
void applyDcBlocker (float (&state)[maxChannels][2], const Block& block) noexcept;

struct CompressorSettings
{
    float thresholdDb;
    float ratio;
    float attackMs;
    float releaseMs;
};

/** Whether the compressor does anything with these settings. */
bool compressorIsActive (const CompressorSettings& settings) noexcept;

/** Unlinked per-channel peak compressor with make-up gain of half the threshold's
    reduction. envelope holds each channel's level follower. */
void applyCompressor (const CompressorSettings& settings, float sampleRate, float (&envelope)[maxChannels],
                      const Block& block) noexcept;

/** Mid/side width on the first two channels: 0 mono, 1 unchanged, 2 doubled side. */
void applyWidth (float width, const Block& block) noexcept;

/** Both channels of a sample in the two low lanes of a vector. */
using SampleLanes = float __attribute__ ((vector_size (16)));

/** applyCompressor and then applyWidth one stereo sample at a time, so that a
    caller can run them in the pass of a later stage: the same operations give
    the same bits. Set up per block; save() hands the envelopes back. */
class CompressorAndWidth
{
public:
    /** Without an active compressor only the width runs. */
    CompressorAndWidth (const CompressorSettings& settings, bool compressorActive, float sampleRate,
                        float (&envelope)[maxChannels], float width) noexcept;

    SampleLanes process (SampleLanes x) noexcept;
    void save() noexcept;

private:
    bool compress;
    float threshold = 1.0f, attackCoef = 0.0f, releaseCoef = 0.0f, exponent = 0.0f, makeUp = 1.0f;
    float width;
    float (&envelopes)[maxChannels];
    SampleLanes env;
};

/** Multiplies every sample of the block by a linear gain. */
void applyGain (float gain, const Block& block) noexcept;

/** One per-channel stage of a cascade that runs in a single pass over the block.
    Its state lives with its owner; left and right point at each channel's two
    state values (a channel beyond the block's is never touched). */
struct Stage
{
    enum class Kind
    {
        biquad,     // k: b0 b1 b2 a1 a2, state s1 s2
        dcBlocker,  // k: pole, state x1 y1
        tiltShelf,  // k: 1 - pole, norm, 1 + depth, 1 - depth; state lp
        darkening,  // k: a1 a2 a3; state ic1 ic2
        gain,       // k: gain
        divide      // k: divisor
    };

    Kind kind = Kind::gain;
    float k[5] {};
    float* left = nullptr;
    float* right = nullptr;
};

constexpr int maxStages = 12;

/** A list of stages run as one pass: each sample goes through every stage in
    turn, giving exactly what running the stages one after another over the
    block gives. */
struct Cascade
{
    Stage stages[maxStages];
    int numStages = 0;

    void add (const Stage& stage) noexcept { stages[numStages++] = stage; }
    bool full() const noexcept { return numStages == maxStages; }
    /** Runs the stages over the block and empties the list. */
    void run (const Block& block) noexcept;
};

Stage biquadStage (const BiquadCoefficients& coefficients, BiquadState& state) noexcept;
/** The stage of saturate that follows its tanh: the division by the drive. */
Stage saturationScaleStage() noexcept;
/** tanh (1.4 x) of the block, the first half of saturate. */
void saturationCurve (const Block& block) noexcept;
Stage tiltShelfStage (float tilt, float sampleRate, float (&state)[maxChannels]) noexcept;
Stage darkeningLowPassStage (float darkness, float sampleRate, float (&state)[maxChannels][2]) noexcept;
Stage dcBlockerStage (float (&state)[maxChannels][2]) noexcept;
Stage gainStage (float gain) noexcept;
inline SampleLanes CompressorAndWidth::process (SampleLanes x) noexcept
{
    using Mask = int __attribute__ ((vector_size (16)));
    if (compress)
    {
        const SampleLanes level = (SampleLanes) ((Mask) x & Mask { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
        const Mask attacking = level > env;
        const SampleLanes coefficient = (SampleLanes) (((Mask) (SampleLanes {} + attackCoef) & attacking)
                                                       | ((Mask) (SampleLanes {} + releaseCoef) & ~attacking));
        env += (level - env) * coefficient;

        SampleLanes gain = SampleLanes {} + 1.0f;
        const Mask over = env > threshold;
        if ((_mm_movemask_ps ((__m128) over) & 3) != 0)
            for (int lane = 0; lane < 2; ++lane)
                if (over[lane])
                    gain[lane] = std::pow (env[lane] / threshold, exponent);
        x = x * gain * makeUp;
    }

    // applyWidth's operations on { left, left } and { right, right }.
    const SampleLanes left = __builtin_shuffle (x, Mask { 0, 0, 0, 0 });
    const SampleLanes right = __builtin_shuffle (x, Mask { 1, 1, 1, 1 });
    const SampleLanes mid = 0.5f * (left + right);
    const SampleLanes side = width * 0.5f * (left - right);
    return __builtin_shuffle (mid + side, mid - side, Mask { 0, 4, 0, 4 });
}
} // namespace WetChain
