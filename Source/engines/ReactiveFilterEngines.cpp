/*
 * Turns white noise into five band-passed sounds whose centre, resonance or gain follow the
 * input's envelope and onsets. For a run of samples, steer advances the slow state and notes where
 * new filter designs are due, finishSteering computes those designs together, and sound adopts
 * them at their own samples while filtering fresh noise. The steps meet only in the run scratch,
 * so finishSteering must come after the last steer of a run and before its first sound. setAmount
 * turns the amount and the tuning parameters into the targets that steering reads, and needs the
 * sample rate stored first.
 */
#include "ReactiveFilterEngines.h"

#include "BranchFreeChoice.h"
#include "Constants.h"
#include "PhaseWrap.h"
#include "Random.h"
#include "RunSines.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
/** 1 - exp(-1 / (seconds x rate)): a one-pole follower with that time constant. */
float followCoefficient (float seconds, float rate) noexcept
{
    // At 0.04 s and 48000 Hz this is 1 - exp(-1/1920), about 0.00052, so a follower covers some
    // 63% of a step in 1920 samples.
    return 1.0f - std::exp (-1.0f / (seconds * rate));
}

constexpr float levelFollowSeconds = 0.04f;
// The product is clamped to 1 where it is used, so drive is full from a level of about 0.22;
// levelToLfo saturates at 0.25.
constexpr float levelToDrive = 4.5f;
constexpr float levelToLfo = 4.0f;
} // namespace

//==============================================================================
namespace
{
constexpr float snapStartBaseHz = 2000.0f;
constexpr float secondsPerMs = 0.001f;
constexpr float snapRestingResonance = 2.5f;
constexpr float resonanceCurve = 0.7f;
constexpr float snapGainFloor = 0.6f;
constexpr float snapGainRange = 0.4f;
} // namespace

// The rows must stay in the order of ParameterIndex, because setAmount reads the values by those
// indices.
const std::array<ParameterSpec, Snap::numParameters> Snap::parameterSpecs { {
    { "sweepHz", 6000.0f, 24000.0f, 500.0f, 24000.0f },
    { "Qtop", 5.0f, 40.0f, 0.5f, 40.0f },
    { "decayMs", 30.0f, 800.0f, 5.0f, 45.0f },
} };

// Clears only the running state. startHz, the decay and the resonance come from setAmount, which
// the frame calls afterwards; run needs no clearing because finishSteering leaves dueCount at
// zero.
void Snap::prepareEngine (double newSampleRate)
{
    prepareBandPass (filter, newSampleRate);
    envelope = 0.0f;
    countdown = 0;
}

// The start frequency moves geometrically with the amount and the decay time linearly. With the
// sweep at 24000 Hz and the decay at 45 ms, amount 0 gives 2000 Hz and 800 ms, 0.5 gives about
// 6928 Hz and 422.5 ms, and 1 gives 24000 Hz and 45 ms.
void Snap::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    const auto r = (float) sampleRate;
    startHz = snapStartBaseHz * std::pow (parameters[sweepHz] / snapStartBaseHz, amount);
    const auto decayTimeMs = maxDecayMs - (maxDecayMs - parameters[decayMs]) * amount;
    decayCoefficient = std::exp (-1.0f / (decayTimeMs * secondsPerMs * r));
    filter.setResonance (snapRestingResonance
                         + (parameters[qTop] - snapRestingResonance) * std::pow (amount, resonanceCurve));
}

void Snap::steer (int i) noexcept
{
    if (follower.onset)
    {
        envelope = 1.0f;
        // Restarting the countdown with the envelope ties the design schedule to the onset instead
        // of to wherever the previous interval stood.
        countdown = 0;
    }

    // The decay also applies on the onset sample itself, so the envelope heard there is already
    // one step below 1.
    envelope *= decayCoefficient;

    // The envelope is stored under the sample index i, and finishSteering reads it back through
    // due. Siren and Warp pack their values by due position instead, so the two layouts must not
    // be mixed.
    if (run.noteDue (i, bandPassUpdateDue (countdown)))
        run.first[(size_t) i] = envelope;

    run.gain[(size_t) i] = snapGainFloor + snapGainRange * envelope;
}

void Snap::finishSteering (int) noexcept
{
    for (int k = 0; k < run.dueCount; ++k)
    {
        const auto i = (size_t) run.due[(size_t) k];
        // Interpolates on a log scale: envelope 1 gives startHz, 0 gives floorHz, and 0.5 with
        // startHz at 24000 gives sqrt(280 x 24000), about 2592 Hz.
        const auto centre = floorHz * std::pow (startHz / floorHz, run.first[i]);
        run.designs[i][0] = filter.designFor (clampCentreFrequency (centre, (float) sampleRate), filter.getResonance());
    }
    // Without this reset the next run would append after the old entries, redo their designs and
    // finally write past the end of due.
    run.dueCount = 0;
}

float Snap::sound (int i) noexcept
{
    // Steering has already run ahead to the end of the run, so a design waits in its slot until
    // the sound reaches that sample; between updates the filter keeps its last one.
    if (run.redesign[(size_t) i])
        filter.use (run.designs[(size_t) i][0]);

    return filter.processSample (0, random::bipolar (state)) * run.gain[(size_t) i];
}

//==============================================================================
namespace
{
constexpr float wahUpSeconds = 0.01f;
constexpr float wahDownSeconds = 0.15f;
constexpr float wahRestingResonance = 1.6f;
constexpr float wahSweepExponentBase = 0.35f;
constexpr float wahSweepExponentRange = 0.65f;
constexpr float wahGainFloor = 0.7f;
constexpr float wahGainRange = 0.3f;
} // namespace

const std::array<ParameterSpec, Wah::numParameters> Wah::parameterSpecs { {
    { "Qtop", 2.0f, 30.0f, 0.5f, 11.0f },
    { "sweepX", 5.0f, 40.0f, 1.0f, 20.0f },
} };

void Wah::prepareEngine (double newSampleRate)
{
    prepareBandPass (filter, newSampleRate);
    level = 0.0f;
    countdown = 0;
    const auto r = (float) newSampleRate;
    upCoefficient = followCoefficient (wahUpSeconds, r);
    downCoefficient = followCoefficient (wahDownSeconds, r);
}

void Wah::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    resonance = wahRestingResonance + (parameters[qTop] - wahRestingResonance) * (amount * amount);
    filter.setResonance (resonance);
    topHz = baseHz * std::pow (parameters[sweepX], wahSweepExponentBase + wahSweepExponentRange * amount);
}

void Wah::steer (int i) noexcept
{
    const auto fast = follower.fast;
    // A second follower on top of the onset follower's fast output, with 10 ms for rising and 150
    // ms for falling, so the filter opens quickly and closes slowly.
    level += (fast - level) * chooseIfGreater (fast, level, upCoefficient, downCoefficient);
    const auto p = std::clamp (levelToDrive * level, 0.0f, 1.0f);

    if (run.noteDue (i, bandPassUpdateDue (countdown)))
        run.first[(size_t) i] = p;

    run.gain[(size_t) i] = wahGainFloor + wahGainRange * p;
}

void Wah::finishSteering (int) noexcept
{
    for (int k = 0; k < run.dueCount; ++k)
    {
        const auto i = (size_t) run.due[(size_t) k];
        // Equal steps of p are equal musical intervals: with topHz at 6000, p = 0.5 lands on
        // sqrt(300 x 6000), about 1342 Hz.
        const auto centre = baseHz * std::pow (topHz / baseHz, run.first[i]);
        run.designs[i][0] = filter.designFor (clampCentreFrequency (centre, (float) sampleRate), filter.getResonance());
    }
    run.dueCount = 0;
}

float Wah::sound (int i) noexcept
{
    if (run.redesign[(size_t) i])
        filter.use (run.designs[(size_t) i][0]);

    return filter.processSample (0, random::bipolar (state)) * run.gain[(size_t) i];
}

//==============================================================================
namespace
{
// The drift has its own seed and state, so its wander takes no draws from the noise that sound
// filters.
constexpr std::uint32_t resonorDriftSeed = 0x4d24afaau;
constexpr float resonorDriftKeep = 0.9997f;
constexpr double resonorDriftHz = 0.09;
constexpr float resonorMinimumPeak = 2.0f;
constexpr float resonorRestingResonance = 1.5f;
constexpr float resonorLowestResonance = 0.1f;
} // namespace

const std::array<ParameterSpec, Resonor::numParameters> Resonor::parameterSpecs { {
    { "qMax", 2.0f, 40.0f, 1.0f, 22.0f },
    { "driftFd", 0.0f, 1.0f, 0.05f, 0.55f },
} };

void Resonor::prepareEngine (double newSampleRate)
{
    drift = {};
    drift.setUp (newSampleRate, resonorDriftSeed, resonorDriftKeep, resonorDriftHz);
    prepareBandPass (filter, newSampleRate);
    level = 0.0f;
    countdown = 0;
    levelCoefficient = followCoefficient (levelFollowSeconds, (float) newSampleRate);
}

// More amount sharpens the peak but narrows the drift range: with driftFd at 0.55, topHz falls
// from 2000 Hz at amount 0 to 700 + 1300 x 0.45 = 1285 Hz at 1. The filter's resonance is not set
// here because finishSteering derives it from the level for each design.
void Resonor::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    baseResonance = resonorMinimumPeak + (parameters[qMax] - resonorMinimumPeak) * std::pow (amount, resonanceCurve);
    driftWidth = std::clamp (1.0f - amount * parameters[driftFd], 0.0f, 1.0f);
    topHz = topMinHz + (topMaxHz - topMinHz) * driftWidth;
}

void Resonor::steer (int i) noexcept
{
    level += (follower.fast - level) * levelCoefficient;
    // The drift must advance on every sample, not just the due ones, or its speed would depend on
    // how often designs are made.
    const auto d = drift.next();

    if (run.noteDue (i, bandPassUpdateDue (countdown)))
    {
        run.first[(size_t) i] = d;
        run.second[(size_t) i] = level;
    }
}

void Resonor::finishSteering (int) noexcept
{
    for (int k = 0; k < run.dueCount; ++k)
    {
        const auto i = (size_t) run.due[(size_t) k];
        const auto centre = lowHz * std::pow (topHz / lowHz, run.first[i]);
        const auto drive = std::clamp (levelToDrive * run.second[i], 0.0f, 1.0f);
        // With baseResonance at 22, a level of 0.1 gives a drive of 0.45 and a q of 1.5 + 20.5 x
        // 0.45, about 10.7.
        const auto q = std::max (resonorLowestResonance,
                                 resonorRestingResonance + (baseResonance - resonorRestingResonance) * drive);
        run.designs[i][0] = filter.designFor (clampCentreFrequency (centre, (float) sampleRate), q);
    }
    run.dueCount = 0;
}

float Resonor::sound (int i) noexcept
{
    if (run.redesign[(size_t) i])
        filter.use (run.designs[(size_t) i][0]);

    return filter.processSample (0, random::bipolar (state));
}

//==============================================================================
namespace
{
constexpr float sirenMinimumSpread = 0.15f;
constexpr float sirenMinimumPeak = 2.0f;
constexpr float sirenMinimumLfoHz = 1.2f;
constexpr float sirenFastLfoFactor = 1.5f;
constexpr float pairMix = 0.5f;
} // namespace

const std::array<ParameterSpec, Siren::numParameters> Siren::parameterSpecs { {
    { "Qtop", 3.0f, 25.0f, 0.5f, 10.0f },
    { "spread", 0.5f, 3.5f, 0.1f, 1.5f },
    { "rateHz", 1.5f, 12.0f, 0.5f, 5.0f },
} };

void Siren::prepareEngine (double newSampleRate)
{
    prepareBandPass (filterA, newSampleRate);
    prepareBandPass (filterB, newSampleRate);
    phase = 0.0f;
    level = 0.0f;
    countdown = 0;
    levelCoefficient = followCoefficient (levelFollowSeconds, (float) newSampleRate);
}

// The increments are in cycles per sample. The fast one is added in proportion to the level, so at
// rateHz 5 and full amount the LFO runs at 5 Hz in silence and 12.5 Hz when loud.
void Siren::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    const auto r = (float) sampleRate;
    spread = sirenMinimumSpread + (parameters[spreadOctaves] - sirenMinimumSpread) * amount;
    resonance = sirenMinimumPeak + (parameters[qTop] - sirenMinimumPeak) * std::pow (amount, resonanceCurve);
    const auto lfoHz = sirenMinimumLfoHz + (parameters[rateHz] - sirenMinimumLfoHz) * amount;
    baseIncrement = lfoHz / r;
    fastIncrement = sirenFastLfoFactor * lfoHz / r;
}

void Siren::steer (int i) noexcept
{
    level += (follower.fast - level) * levelCoefficient;
    phase = phase + std::clamp (levelToLfo * level, 0.0f, 1.0f) * fastIncrement + baseIncrement;
    // One subtraction is enough, since the fastest LFO, 12 Hz x 2.5 = 30 Hz, advances far less
    // than a cycle per sample at audio rates.
    if (phase >= 1.0f)
        phase -= 1.0f;

    // noteDue has already raised dueCount, so the slot of this sample is dueCount - 1.
    if (run.noteDue (i, bandPassUpdateDue (countdown)))
        run.first[(size_t) run.dueCount - 1] = twoPi * phase;
}

void Siren::finishSteering (int) noexcept
{
    // first holds the LFO angles of the due samples in order, so their sines go together.
    std::array<float, reactiveRunLength> sines;
    sinesOf (run.first.data(), sines.data(), run.dueCount);

    const auto r = (float) sampleRate;
    for (int k = 0; k < run.dueCount; ++k)
    {
        const auto s = sines[(size_t) k];
        auto& designs = run.designs[(size_t) run.due[(size_t) k]];
        // The opposite signs mirror the two centres: with a spread of 1.5 octaves and s = 1 they
        // stand at about 1980 Hz and 247 Hz, and at s = 0 both meet at 700 Hz.
        designs[0] = filterA.designFor (clampCentreFrequency (centreHz * std::exp2 (spread * s), r), resonance);
        designs[1] = filterB.designFor (clampCentreFrequency (centreHz * std::exp2 (-spread * s), r), resonance);
    }
    run.dueCount = 0;
}

float Siren::sound (int i) noexcept
{
    if (run.redesign[(size_t) i])
    {
        filterA.use (run.designs[(size_t) i][0]);
        filterB.use (run.designs[(size_t) i][1]);
    }

    // Both filters take the same draw. Drawing once for each would change the noise sequence and
    // make the two bands independent.
    const auto w = random::bipolar (state);
    return pairMix * (filterA.processSample (0, w) + filterB.processSample (0, w));
}

//==============================================================================
namespace
{
constexpr float warpMinimumPeak = 3.0f;
constexpr float warpMinimumMorph = 0.1f;
constexpr float warpMorphSwing = 0.5f;
} // namespace

const std::array<ParameterSpec, Warp::numParameters> Warp::parameterSpecs { {
    { "Qtop", 3.0f, 30.0f, 0.5f, 12.0f },
    { "morph", 0.2f, 1.0f, 0.05f, 0.85f },
    { "rateHz", 0.03f, 1.2f, 0.01f, 0.15f },
} };

void Warp::prepareEngine (double newSampleRate)
{
    prepareBandPass (filterA, newSampleRate);
    prepareBandPass (filterB, newSampleRate);
    level = 0.0f;
    phase = 0.0f;
    countdown = 0;
    levelCoefficient = followCoefficient (levelFollowSeconds, (float) newSampleRate);
}

// The amount deepens the morph and sharpens the resonance, while the LFO rate depends on rateHz
// alone.
void Warp::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    resonance = warpMinimumPeak + (parameters[qTop] - warpMinimumPeak) * std::pow (amount, resonanceCurve);
    morph = warpMinimumMorph + (parameters[morphDepth] - warpMinimumMorph) * amount;
    increment = parameters[rateHz] / (float) sampleRate;
}

void Warp::steer (int n) noexcept
{
    level += (follower.fast - level) * levelCoefficient;
    advanceCycles (phase, increment);

    if (run.noteDue (n, bandPassUpdateDue (countdown)))
    {
        // first and second hold the due samples' LFO angles and levels in
        // order, so their sines go together.
        run.first[(size_t) run.dueCount - 1] = twoPi * phase;
        run.second[(size_t) run.dueCount - 1] = level;
    }
}

void Warp::finishSteering (int) noexcept
{
    std::array<float, reactiveRunLength> sines;
    sinesOf (run.first.data(), sines.data(), run.dueCount);

    for (int k = 0; k < run.dueCount; ++k)
    {
        const auto s = sines[(size_t) k];
        const auto dueLevel = run.second[(size_t) k];
        // Position on the ring of vowels: 0 -> 1 -> 2 -> back to 0.
        auto g = warpMorphSwing * morph * s + offset + levelDepth * std::clamp (levelToLfo * dueLevel, 0.0f, 1.0f);
        // Subtracting the floor wraps negative positions too. With morph 0.85, s = -1 and silence,
        // g is -0.425 + 0.1 = -0.325, which wraps to 0.675 and scales to 2.025: vowel 2, moved
        // 0.025 of the way to vowel 0, with f1 near 337 Hz and f2 near 711 Hz.
        g = (float) numVowels * (g - std::floor (g));
        // A tiny negative g can round to exactly 1 after the wrap and so to 3 here; the modulo
        // turns that into vowel 0 and keeps the index inside the formant arrays.
        const auto i = ((int) g) % numVowels;
        const auto j = (i + 1) % numVowels;
        const auto t = g - std::floor (g);
        const auto f1 = firstFormantHz[(size_t) i] + (firstFormantHz[(size_t) j] - firstFormantHz[(size_t) i]) * t;
        const auto f2 = secondFormantHz[(size_t) i] + (secondFormantHz[(size_t) j] - secondFormantHz[(size_t) i]) * t;
        const auto r = (float) sampleRate;
        auto& designs = run.designs[(size_t) run.due[(size_t) k]];
        designs[0] = filterA.designFor (clampCentreFrequency (f1, r), resonance);
        designs[1] = filterB.designFor (clampCentreFrequency (f2, r), resonance);
    }
    run.dueCount = 0;
}

float Warp::sound (int i) noexcept
{
    if (run.redesign[(size_t) i])
    {
        filterA.use (run.designs[(size_t) i][0]);
        filterB.use (run.designs[(size_t) i][1]);
    }

    const auto w = random::bipolar (state);
    return pairMix * (filterA.processSample (0, w) + filterB.processSample (0, w));
}
} // namespace fennick
