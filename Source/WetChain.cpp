#include "WetChain.h"

#include "dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>

namespace WetChain
{
namespace
{
constexpr float twoPi = 6.2831853f;
constexpr float pi = 3.14159265f;

// The carrier filters divide by this literal rather than by sqrt (2): their Q is 0.707.
constexpr float carrierFilterQDivisor = 1.414f;

constexpr float saturationDrive = 1.4f;

constexpr float tiltSplitHz = 250.0f;
constexpr float tiltBoostDepth = 0.85f;
constexpr float tiltCutDepth = 0.7f;

constexpr float darkeningLowestHz = 700.0f;
constexpr float darkeningSpan = 25.714285f; // 700 Hz x this = 18 kHz
constexpr float darkeningNyquistShare = 0.45f;
constexpr float darkeningDamping = 1.4142135f;

constexpr float dcBlockerPole = 0.995f;

constexpr float compressorMinRatio = 1.05f;
constexpr float compressorMaxThresholdDb = -0.5f;
constexpr float secondsPerMs = 0.001f;

// A second-order design at or above the Nyquist frequency has a negative alpha and
// poles outside the unit circle: at low host rates the 5 kHz peaks, and a low-pass
// set (or ramping) above half the rate, would blow up the wet signal for good.
// Their design frequency is therefore held just below Nyquist.
constexpr float maxDesignFrequencyShare = 0.49f;

float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }

float designAngle (float frequency, float sampleRate) noexcept
{
    return twoPi * std::min (frequency, maxDesignFrequencyShare * sampleRate) / sampleRate;
}
} // namespace

BiquadCoefficients computePeakingCoefficients (float frequency, float q, float gainDb, float sampleRate) noexcept
{
    const float a = std::pow (10.0f, gainDb / 40.0f);
    const float w0 = designAngle (frequency, sampleRate);
    const float alpha = std::sin (w0) / (2.0f * q);
    const float cosW0 = std::cos (w0);
    const float a0 = 1.0f + alpha / a;

    BiquadCoefficients c;
    c.b0 = (1.0f + alpha * a) / a0;
    c.b1 = -2.0f * cosW0 / a0;
    c.b2 = (1.0f - alpha * a) / a0;
    c.a1 = -2.0f * cosW0 / a0;
    c.a2 = (1.0f - alpha / a) / a0;
    return c;
}

BiquadCoefficients computeHighPassCoefficients (float cutoff, float sampleRate) noexcept
{
    const float w0 = designAngle (cutoff, sampleRate);
    const float alpha = std::sin (w0) / carrierFilterQDivisor;
    const float cosW0 = std::cos (w0);
    const float a0 = 1.0f + alpha;

    BiquadCoefficients c;
    c.b0 = (1.0f + cosW0) / 2.0f / a0;
    c.b1 = -(1.0f + cosW0) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0f * cosW0 / a0;
    c.a2 = (1.0f - alpha) / a0;
    return c;
}

BiquadCoefficients computeLowPassCoefficients (float cutoff, float sampleRate) noexcept
{
    const float w0 = designAngle (cutoff, sampleRate);
    const float alpha = std::sin (w0) / carrierFilterQDivisor;
    const float cosW0 = std::cos (w0);
    const float a0 = 1.0f + alpha;

    BiquadCoefficients c;
    c.b0 = (1.0f - cosW0) / 2.0f / a0;
    c.b1 = (1.0f - cosW0) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0f * cosW0 / a0;
    c.a2 = (1.0f - alpha) / a0;
    return c;
}

namespace
{
/** Both channels in the two low lanes of one vector. */
using Pair = float __attribute__ ((vector_size (16)));

template <typename V>
V loadPair (const float* left, const float* right, int i) noexcept;
template <>
inline Pair loadPair<Pair> (const float* left, const float* right, int i) noexcept
{
    return Pair { left[i], right[i], 0.0f, 0.0f };
}
template <>
inline float loadPair<float> (const float* left, const float*, int i) noexcept { return left[i]; }
inline void storePair (float* left, float* right, int i, Pair x) noexcept
{
    left[i] = x[0];
    right[i] = x[1];
}
inline void storePair (float* left, float*, int i, float x) noexcept { left[i] = x; }

template <typename V>
V initialState (const Stage& stage, int which) noexcept;
template <>
Pair initialState<Pair> (const Stage& stage, int which) noexcept
{
    return Pair { stage.left[which], stage.right[which], 0.0f, 0.0f };
}
template <>
float initialState<float> (const Stage& stage, int which) noexcept { return stage.left[which]; }

inline void saveState (Stage& stage, int which, Pair x) noexcept
{
    stage.left[which] = x[0];
    stage.right[which] = x[1];
}
inline void saveState (Stage& stage, int which, float x) noexcept { stage.left[which] = x; }

/** How many of a stage's two state values it keeps. */
int stateCount (Stage::Kind kind) noexcept
{
    switch (kind)
    {
        case Stage::Kind::biquad:
        case Stage::Kind::dcBlocker:
        case Stage::Kind::darkening: return 2;
        case Stage::Kind::tiltShelf: return 1;
        case Stage::Kind::gain:
        case Stage::Kind::divide: return 0;
    }
    return 0;
}

/** One sample of one stage, the operations of the stage's own loop. */
template <typename V>
inline V step (const Stage& stage, V& s1, V& s2, V x) noexcept
{
    const float* k = stage.k;
    switch (stage.kind)
    {
        case Stage::Kind::biquad:
        {
            const V y = k[0] * x + s1;
            s1 = k[1] * x - k[3] * y + s2;
            s2 = k[2] * x - k[4] * y;
            return y;
        }
        case Stage::Kind::dcBlocker:
        {
            const V y = x - s1 + k[0] * s2;
            s1 = x;
            s2 = y;
            return y;
        }
        case Stage::Kind::tiltShelf:
        {
            s1 += k[0] * (x - s1);
            return k[1] * ((x - s1) * k[2] + s1 * k[3]);
        }
        case Stage::Kind::darkening:
        {
            const V u = x - s2;
            const V band = k[0] * s1 + k[1] * u;
            const V low = s2 + k[1] * s1 + k[2] * u;
            s1 = 2.0f * band - s1;
            s2 = 2.0f * low - s2;
            return low;
        }
        case Stage::Kind::gain: return x * k[0];
        case Stage::Kind::divide: return x / k[0];
    }
    return x;
}

/** Runs numStages stages with a one-sample skew between neighbours: at step t
    stage j works on sample t - j, so the stages' recursions, each waiting on its
    own previous sample, overlap instead of queueing behind one another. */
template <typename V, int numStages>
void runSkewed (Stage* stages, float* left, float* right, int numSamples) noexcept
{
    V s1[(size_t) numStages], s2[(size_t) numStages], carry[(size_t) numStages];
    for (int j = 0; j < numStages; ++j)
    {
        const int count = stateCount (stages[j].kind);
        s1[j] = count > 0 ? initialState<V> (stages[j], 0) : V {};
        s2[j] = count > 1 ? initialState<V> (stages[j], 1) : V {};
        carry[j] = V {};
    }

    const auto advance = [&] (int t, bool guarded) noexcept
    {
#pragma GCC unroll 16
        for (int j = numStages - 1; j >= 0; --j)
        {
            const int i = t - j;
            if (guarded && (i < 0 || i >= numSamples))
                continue;
            const V x = j == 0 ? loadPair<V> (left, right, i) : carry[j];
            const V y = step (stages[j], s1[j], s2[j], x);
            if (j == numStages - 1)
                storePair (left, right, i, y);
            else
                carry[j + 1] = y;
        }
    };

    const int lastStep = numSamples + numStages - 2;
    const int fullFrom = numStages - 1;
    const int fullTo = numSamples - 1; // steps at which every stage has a sample
    int t = 0;
    for (; t < std::min (fullFrom, lastStep + 1); ++t)
        advance (t, true);
    for (; t <= fullTo; ++t)
        advance (t, false);
    for (; t <= lastStep; ++t)
        advance (t, true);

    for (int j = 0; j < numStages; ++j)
    {
        const int count = stateCount (stages[j].kind);
        if (count > 0)
            saveState (stages[j], 0, s1[j]);
        if (count > 1)
            saveState (stages[j], 1, s2[j]);
    }
}

template <typename V>
void runAny (Stage* stages, int numStages, float* left, float* right, int numSamples) noexcept
{
    switch (numStages)
    {
        case 1: runSkewed<V, 1> (stages, left, right, numSamples); break;
        case 2: runSkewed<V, 2> (stages, left, right, numSamples); break;
        case 3: runSkewed<V, 3> (stages, left, right, numSamples); break;
        case 4: runSkewed<V, 4> (stages, left, right, numSamples); break;
        case 5: runSkewed<V, 5> (stages, left, right, numSamples); break;
        case 6: runSkewed<V, 6> (stages, left, right, numSamples); break;
        case 7: runSkewed<V, 7> (stages, left, right, numSamples); break;
        case 8: runSkewed<V, 8> (stages, left, right, numSamples); break;
        case 9: runSkewed<V, 9> (stages, left, right, numSamples); break;
        case 10: runSkewed<V, 10> (stages, left, right, numSamples); break;
        case 11: runSkewed<V, 11> (stages, left, right, numSamples); break;
        case 12: runSkewed<V, 12> (stages, left, right, numSamples); break;
        default: break;
    }
}
} // namespace

void Cascade::run (const Block& block) noexcept
{
    if (numStages > 0 && block.numSamples > 0)
    {
        if (block.numChannels >= maxChannels)
        {
            runAny<Pair> (stages, numStages, block.channels[0], block.channels[1], block.numSamples);
        }
        else if (block.numChannels == 1)
        {
            runAny<float> (stages, numStages, block.channels[0], nullptr, block.numSamples);
        }
    }
    numStages = 0;
}

Stage biquadStage (const BiquadCoefficients& c, BiquadState& state) noexcept
{
    Stage stage;
    stage.kind = Stage::Kind::biquad;
    stage.k[0] = c.b0;
    stage.k[1] = c.b1;
    stage.k[2] = c.b2;
    stage.k[3] = c.a1;
    stage.k[4] = c.a2;
    stage.left = state[0];
    stage.right = state[1];
    return stage;
}

Stage saturationScaleStage() noexcept
{
    Stage stage;
    stage.kind = Stage::Kind::divide;
    stage.k[0] = saturationDrive;
    return stage;
}

void saturationCurve (const Block& block) noexcept
{
    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
        VectorTanh::processScaled (block.channels[ch], block.channels[ch], saturationDrive, block.numSamples);
}

Stage tiltShelfStage (float tilt, float sampleRate, float (&state)[maxChannels]) noexcept
{
    const float w = tilt * std::abs (tilt);
    const float depth = w > 0.0f ? tiltBoostDepth * w : tiltCutDepth * w;
    const float k = std::exp (-twoPi * tiltSplitHz / sampleRate);
    const float norm = 1.0f / std::sqrt (1.0f + depth * depth);

    Stage stage;
    stage.kind = Stage::Kind::tiltShelf;
    stage.k[0] = 1.0f - k;
    stage.k[1] = norm;
    stage.k[2] = 1.0f + depth;
    stage.k[3] = 1.0f - depth;
    stage.left = &state[0];
    stage.right = &state[1];
    return stage;
}

Stage darkeningLowPassStage (float darkness, float sampleRate, float (&state)[maxChannels][2]) noexcept
{
    const float cutoff = std::min (darkeningNyquistShare * sampleRate,
                                   darkeningLowestHz * std::pow (darkeningSpan, 1.0f - darkness * darkness));
    const float g = std::tan (pi * cutoff / sampleRate);
    const float a1 = 1.0f / (1.0f + g * (g + darkeningDamping));
    const float a2 = g * a1;
    const float a3 = g * a2;

    Stage stage;
    stage.kind = Stage::Kind::darkening;
    stage.k[0] = a1;
    stage.k[1] = a2;
    stage.k[2] = a3;
    stage.left = state[0];
    stage.right = state[1];
    return stage;
}

Stage dcBlockerStage (float (&state)[maxChannels][2]) noexcept
{
    Stage stage;
    stage.kind = Stage::Kind::dcBlocker;
    stage.k[0] = dcBlockerPole;
    stage.left = state[0];
    stage.right = state[1];
    return stage;
}

Stage gainStage (float gain) noexcept
{
    Stage stage;
    stage.kind = Stage::Kind::gain;
    stage.k[0] = gain;
    return stage;
}

namespace
{
void runAlone (const Stage& stage, const Block& block) noexcept
{
    Cascade cascade;
    cascade.add (stage);
    cascade.run (block);
}
} // namespace

void runBiquad (const BiquadCoefficients& c, BiquadState& state, const Block& block) noexcept
{
    runAlone (biquadStage (c, state), block);
}

void saturate (const Block& block) noexcept
{
    saturationCurve (block);
    runAlone (saturationScaleStage(), block);
}

void applyTiltShelf (float tilt, float sampleRate, float (&state)[maxChannels], const Block& block) noexcept
{
    runAlone (tiltShelfStage (tilt, sampleRate, state), block);
}

void applyDarkeningLowPass (float darkness, float sampleRate, float (&state)[maxChannels][2], const Block& block) noexcept
{
    runAlone (darkeningLowPassStage (darkness, sampleRate, state), block);
}

void applyDcBlocker (float (&state)[maxChannels][2], const Block& block) noexcept
{
    runAlone (dcBlockerStage (state), block);
}

bool compressorIsActive (const CompressorSettings& settings) noexcept
{
    return settings.ratio > compressorMinRatio && settings.thresholdDb < compressorMaxThresholdDb;
}

void applyCompressor (const CompressorSettings& settings, float sampleRate, float (&envelope)[maxChannels],
                      const Block& block) noexcept
{
    const float threshold = dbToGain (settings.thresholdDb);
    const float attackCoef = 1.0f - std::exp (-1.0f / (settings.attackMs * secondsPerMs * sampleRate));
    const float releaseCoef = 1.0f - std::exp (-1.0f / (settings.releaseMs * secondsPerMs * sampleRate));
    const float slope = 1.0f - 1.0f / settings.ratio;
    const float makeUp = dbToGain (slope * std::abs (settings.thresholdDb) * 0.5f);

    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
    {
        auto* x = block.channels[ch];
        float env = envelope[ch];
        for (int i = 0; i < block.numSamples; ++i)
        {
            const float level = std::abs (x[i]);
            env += (level - env) * (level > env ? attackCoef : releaseCoef);
            // 10^(-slope * 20 log10 (env / T) / 20) is (env / T)^-slope: one pow per sample.
            const float gain = env > threshold ? std::pow (env / threshold, -slope) : 1.0f;
            x[i] = x[i] * gain * makeUp;
        }
        envelope[ch] = env;
    }
}

void applyWidth (float width, const Block& block) noexcept
{
    if (block.numChannels < 2)
        return;

    auto* left = block.channels[0];
    auto* right = block.channels[1];
    for (int i = 0; i < block.numSamples; ++i)
    {
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = width * 0.5f * (left[i] - right[i]);
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void applyGain (float gain, const Block& block) noexcept
{
    for (int ch = 0; ch < block.numChannels; ++ch)
    {
        auto* x = block.channels[ch];
        for (int i = 0; i < block.numSamples; ++i)
            x[i] *= gain;
    }
}
} // namespace WetChain
