/*
 * Generates five kinds of noise, one float sample at a time, without reading the input pointer.
 * Each prepare seeds and resets its engine, then ends by calling setAmount with the stored amount,
 * because most of the derived values depend on the sample rate as well. setAmount clamps to 0..1
 * and leaves the running noise state alone, so it can be called between samples. next and
 * processBlock advance the same recurrences; the block versions work on local buffers or a local
 * copy of the state that is written back at the end.
 */
#include "NoiseEngines.h"

#include "Constants.h"
#include "Random.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
/** Coefficient of a one-pole smoother with its corner at cutoffHz. */
float onePoleCoefficient (float cutoffHz, float rate) noexcept
{
    // The floor of 1 Hz keeps the exponent below zero, so the smoother still moves for a zero or
    // negative cutoff. At 44100 Hz a 60 Hz corner gives about 0.9915.
    return std::exp (-twoPi * std::max (cutoffHz, 1.0f) / rate);
}

// Updates state in place and returns it. The two weights sum to one, so a constant input passes at
// unity gain, and subtracting the result from x leaves a high-pass.
float onePole (float& state, float coefficient, float x) noexcept
{
    state = (1.0f - coefficient) * x + coefficient * state;
    return state;
}
} // namespace

//==============================================================================
namespace
{
constexpr std::uint32_t gendySeed1 = 48759u;
constexpr std::uint32_t gendySeed2 = 39987u;
constexpr float gendyFrequency1 = 140.0f;
constexpr float gendyFrequency2 = 163.0f;
constexpr float gendyMinimumStep = 0.1f;
constexpr float gendyOutputGain = 0.4f;
} // namespace

void Gendy::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    wave1.prepare (newSampleRate, gendySeed1, gendyFrequency1);
    wave2.prepare (newSampleRate, gendySeed2, gendyFrequency2);
    setAmount (amount);
}

void Gendy::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    // The corners keep moving at amount 0, where the step is 0.1; an amount of 0.8 gives 0.1 + 0.9
    // * 0.8 = 0.82.
    const auto step = std::clamp (gendyMinimumStep + (1.0f - gendyMinimumStep) * amount, 0.0f, 1.0f);
    wave1.stepSize = step;
    wave2.stepSize = step;
}

float Gendy::next()
{
    return gendyOutputGain * (wave1.next() + wave2.next());
}

void Gendy::processBlock (const float*, float* output, int count)
{
    // The fixed stack buffers serve a block of any length: a count of 150 runs as 64, 64 and 22
    // samples.
    constexpr int chunk = 64;
    float one[chunk], two[chunk];
    for (int done = 0; done < count; done += chunk)
    {
        const auto n = std::min (chunk, count - done);
        wave1.run (one, n);
        wave2.run (two, n);
        for (int i = 0; i < n; ++i)
            output[done + i] = gendyOutputGain * (one[i] + two[i]);
    }
}

//==============================================================================
namespace
{
constexpr std::uint32_t rumbleSeed = 0x3c4d5e6fu;
constexpr float rumbleLeak = 0.998f;
constexpr float rumbleDrive = 18.0f;
constexpr float rumbleHighPassHz = 20.0f;
constexpr float rumbleLowPassHz = 800.0f;
constexpr float rumbleLowPassMinHz = 60.0f;
constexpr float rumbleLowPassRangeHz = 540.0f;
constexpr float rumbleBlendMax = 0.85f;
constexpr float rumbleBlendRange = 0.55f;
constexpr float rumbleOutputGain = 0.7f;
} // namespace

void Rumble::prepare (double newSampleRate)
{
    state = rumbleSeed;
    brown = 0.0f;
    sampleRate = newSampleRate;
    const auto r = (float) newSampleRate;
    highPassCoefficient = std::exp (-twoPi * rumbleHighPassHz / r);
    highPassState = 0.0f;
    lowPassCoefficient = std::exp (-twoPi * rumbleLowPassHz / r);
    lowPassState = 0.0f;
    setAmount (amount);
}

void Rumble::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    // A higher amount opens the low-pass and lowers its share: 0 gives 60 Hz and 0.85, 0.5 gives
    // 330 Hz and 0.575, 1 gives 600 Hz and 0.3.
    lowPassCoefficient = onePoleCoefficient (rumbleLowPassMinHz + rumbleLowPassRangeHz * amount, (float) sampleRate);
    blend = rumbleBlendMax - rumbleBlendRange * amount;
}

float Rumble::next()
{
    // As the complement of the leak, this makes brown a weighted average that stays within the
    // range of the noise fed in. The averaging leaves it small, hence the large drive afterwards.
    constexpr float inflow = 1.0f - rumbleLeak;
    brown = brown * rumbleLeak + random::bipolar (state) * inflow;
    const auto x = rumbleDrive * brown;
    const auto h = x - onePole (highPassState, highPassCoefficient, x);
    // Called for its effect on lowPassState, which the blend below reads.
    onePole (lowPassState, lowPassCoefficient, h);
    return rumbleOutputGain * ((1.0f - blend) * h + blend * lowPassState);
}

void Rumble::processBlock (const float*, float* output, int count)
{
    auto engine = *this; // a local copy keeps the state in registers across the run
    // The qualified call bypasses virtual dispatch, so the compiler can inline the step into the
    // loop.
    for (int i = 0; i < count; ++i)
        output[i] = engine.Rumble::next();
    *this = engine;
}

//==============================================================================
namespace
{
constexpr std::uint32_t turbulenceSeed = 31409u;
constexpr std::uint32_t turbulenceDriftSeed = 0x4ca2231du;
constexpr float turbulenceDriftKeep = 0.9995f;
constexpr float turbulenceDriftBaseHz = 0.05f;
constexpr float turbulenceDriftSpan = 30.0f;
constexpr float turbulenceDriftMinHz = 0.0001f;
constexpr float turbulenceHighPassHz = 25.0f;
constexpr std::int32_t turbulenceUpdateInterval = 8;
constexpr float turbulenceLowPassBaseHz = 200.0f;
constexpr float turbulenceLowPassSpan = 45.0f;
constexpr float turbulenceSlowLeak = 0.995f;
constexpr float turbulenceSlowInflow = 0.05f;
constexpr float turbulenceSlowGain = 1.5f;
constexpr float turbulenceOutputGain = 0.8f;

// Exponential in the amount: 0 gives 0.05 Hz, 0.5 about 0.27 Hz and 1 gives 1.5 Hz.
double turbulenceDriftFrequency (float amount) noexcept
{
    return std::max (turbulenceDriftBaseHz * std::pow (turbulenceDriftSpan, amount), turbulenceDriftMinHz);
}
} // namespace

void Turbulence::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // A new engine starts with clear filters; starting a fresh voice here too makes a
    // repeated prepare start over exactly like a fresh engine.
    voice = {};
    voice.state = turbulenceSeed;
    // Clearing the voice put its rate back to the default, so it must be set before step derives a
    // cutoff from it.
    voice.rate = (float) newSampleRate;
    voice.drift.setUp (newSampleRate, turbulenceDriftSeed, turbulenceDriftKeep, turbulenceDriftFrequency (amount));
    voice.highPassCoefficient = std::exp (-twoPi * turbulenceHighPassHz / (float) newSampleRate);
    setAmount (amount);
}

void Turbulence::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    voice.drift.setFrequency (turbulenceDriftFrequency (amount));
}

// Remembers d so that step can skip the pow and exp while the drift stands still. The cutoff is
// exponential in d: 0 gives 200 Hz, 0.5 about 1342 Hz and 1 gives 9000 Hz.
void Turbulence::Voice::updateCoefficient (float d) noexcept
{
    coefficientDrift = d;
    const auto cutoff = turbulenceLowPassBaseHz * std::pow (turbulenceLowPassSpan, d);
    lowPassCoefficient = onePoleCoefficient (cutoff, rate);
}

inline float Turbulence::Voice::step() noexcept
{
    const auto d = drift.next();

    --coefficientCountdown;
    // The countdown starts at 0, so the first sample of a fresh voice gets a coefficient at once;
    // after that the drift is checked every eighth sample, although it advances on each one.
    if (coefficientCountdown <= 0)
    {
        coefficientCountdown = turbulenceUpdateInterval;
        // A settled drift repeats its value for long stretches, and with it the coefficient.
        if (! (d == coefficientDrift))
            updateCoefficient (d);
    }

    const auto w = random::bipolar (state);
    onePole (lowPassState, lowPassCoefficient, w);
    // Fed by the same w as the low-pass. Inflow and leak do not sum to one here: a constant input
    // would settle at 0.05 / 0.005 = 10 times its value.
    slow = turbulenceSlowLeak * slow + turbulenceSlowInflow * w;
    const auto y = turbulenceSlowGain * slow + lowPassState;
    // The high-pass acts on the sum, taking the slow path's lingering offset out of the output.
    return turbulenceOutputGain * (y - onePole (highPassState, highPassCoefficient, y));
}

float Turbulence::next() { return voice.step(); }

void Turbulence::processBlock (const float*, float* output, int count)
{
    auto local = voice;
    for (int i = 0; i < count; ++i)
        output[i] = local.step();
    voice = local;
}

//==============================================================================
namespace
{
constexpr std::uint32_t flintSeed = 16145u;
constexpr float flintHoldBaseHz = 300.0f;
constexpr float flintHoldSpan = 40.0f;
constexpr int flintMinimumBits = 4;
constexpr float flintBitRange = 6.0f;
constexpr float flintLowPassMinHz = 1500.0f;
constexpr float flintLowPassRangeHz = 12000.0f;
constexpr float flintJitterMin = 0.9f;
constexpr float flintJitterRange = 0.2f;
constexpr float flintOutputGain = 1.3f;
} // namespace

void Flint::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    held = 0.0f;
    countdown = 0;
    state = flintSeed;
    lowPassState = 0.0f;
    setAmount (amount);
}

void Flint::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    const auto holdRateHz = flintHoldBaseHz * std::pow (flintHoldSpan, amount);
    // At 44100 Hz an amount of 0.5 gives a rate of about 1897 Hz and a hold of 23 samples. The
    // minimum of 1 covers low sample rates.
    holdBase = std::max (1, (int) (sampleRate / (double) holdRateHz));
    // The cast truncates toward zero, so this adds the whole part of 6 * amount: 0.5 gives 7 bits,
    // 1 gives 10.
    levelBits = flintMinimumBits - (int) (-flintBitRange * amount);
    lowPassCoefficient = onePoleCoefficient (flintLowPassMinHz + flintLowPassRangeHz * amount, (float) sampleRate);
}

float Flint::next()
{
    --countdown;
    if (countdown <= 0)
    {
        // The draws share one generator, so their order (size, sign, hold time) is part of the
        // sequence a seed produces.
        const auto u = random::uniform (state);
        const auto s = random::bipolar (state);
        const auto sign = s >= 0.0f ? 1.0f : -1.0f;
        const auto steps = std::ldexp (1.0f, levelBits);
        // Squaring u favours small values, and rounding turns the smallest into silence. With 7
        // bits, u = 0.3 gives 0.09 * 128 = 11.52, rounded to 12 / 128 = 0.09375.
        held = std::round (u * u * sign * steps) / steps;
        const auto v = random::uniform (state);
        // A holdBase of 23 yields 20 to 25 samples for v from 0 to 1; a base of 1 can truncate to
        // 0, which the minimum lifts back to 1.
        countdown = std::max (1, (int) ((flintJitterMin + flintJitterRange * v) * (float) holdBase));
    }

    return flintOutputGain * onePole (lowPassState, lowPassCoefficient, held);
}

void Flint::processBlock (const float*, float* output, int count)
{
    auto engine = *this; // a local copy keeps the state in registers across the run
    for (int i = 0; i < count; ++i)
        output[i] = engine.Flint::next();
    *this = engine;
}

//==============================================================================
namespace
{
constexpr std::uint32_t crunchSeed = 56836u;
constexpr float crunchHoldRange = 31.0f;
constexpr float crunchLevelsScale = 0.5f;
constexpr float crunchMaximumBits = 10.0f;
constexpr float crunchBitRange = 4.0f;
constexpr float crunchOutputGain = 0.8f;
} // namespace

void Crunch::prepare (double)
{
    countdown = 0;
    held = 0.0f;
    state = crunchSeed;
    setAmount (amount);
}

void Crunch::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    // Truncation makes this one plus the whole part of 31 * amount: 0 gives 1 sample, 0.5 gives 16
    // and 1 gives 32. A hold already running keeps its old length.
    holdSamples = 1 - (int) (-crunchHoldRange * amount);
    // Steps per unit of amplitude, falling from 512 at amount 0 through 128 at 0.5 to 32 at 1.
    levels = crunchLevelsScale * std::pow (2.0f, crunchMaximumBits - crunchBitRange * amount);
}

float Crunch::next()
{
    // Tested before the decrement, so a value lasts exactly holdSamples calls, and the first call
    // after prepare draws a new one.
    if (countdown <= 0)
    {
        // With 128 levels, 0.3 becomes 38.4, rounds to 38 and is held as 0.296875.
        held = std::round (random::bipolar (state) * levels) / levels;
        countdown = holdSamples;
    }

    --countdown;
    return crunchOutputGain * held;
}

void Crunch::processBlock (const float*, float* output, int count)
{
    auto engine = *this; // a local copy keeps the state in registers across the run
    for (int i = 0; i < count; ++i)
        output[i] = engine.Crunch::next();
    *this = engine;
}
} // namespace fennick
