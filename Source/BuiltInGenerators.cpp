/*
 * Synthesises noise textures such as pink noise, random clicks, filtered noise, wavering tones and
 * short sine pings, one sample at a time through next() or, for many of them, a block at a time
 * through process(). Where a generator has prepare(), it turns times and frequencies into
 * per-sample coefficients, so it has to run before samples are made and again when the rate
 * changes. Both routes advance the same member state and take their random draws in the same
 * order, so they can be mixed. Block versions work on local copies, write them back, and leave
 * sines and tanh to vector passes. Three generators also let next() use vector passes by
 * foreseeing a run of steps, and they compare the foreseen inputs bit by bit with the live ones
 * before using a result.
 */
#include "BuiltInGenerators.h"

#include "InlineRandom.h"

#include "dsp/VectorSin.h"
#include "dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
/** Upper limit for any generator filter's centre, as a fraction of the rate. */
constexpr float maxCentreShare = 0.45f;

// Maps a draw from [0, 1) to [-1, 1), so 0.75 becomes 0.5.
float bipolar (juce::Random& random) noexcept { return 2.0f * random.nextFloat() - 1.0f; }

/** One-pole smoothing coefficient for a cutoff in Hz. */
float onePoleCoefficient (float cutoffHz, float rate) noexcept
{
    // Used as y += (x - y) * coefficient. For 800 Hz at 48000 Hz the exponent is -0.105, which
    // gives about 0.099. The result stays below 1 for any positive cutoff, so the smoother cannot
    // overshoot.
    return 1.0f - std::exp (-twoPi * cutoffHz / rate);
}

/** Decay per sample that falls to 1/e in the given time. */
float decayPerSample (float seconds, float rate) noexcept
{
    // For 0.005 s at 48000 Hz this is exp (-1/240), about 0.9958; 240 multiplications by it leave
    // 0.368 of the start.
    return std::exp (-1.0f / (seconds * rate));
}

// Truncates, so 0.0034 s at 48000 Hz (163.2) gives 163, and a short time at a low rate can give 0.
// Results used as a range for nextInt() are therefore raised to at least 1 by the callers.
int samplesIn (float seconds, float rate) noexcept { return (int) (seconds * rate); }

/** What a lookahead falls back to when a step's argument was not foreseen; kept
    out of the steps' loops. */
[[gnu::noinline, gnu::cold]] float unforeseenSine (float x) noexcept { return std::sin (x); }
[[gnu::noinline, gnu::cold]] float unforeseenTanh (float x) noexcept { return std::tanh (x); }

/** Bit equality, which tells -0 from 0 and matches a NaN with itself. */
bool sameBits (float a, float b) noexcept
{
    // Copying the bytes reads the bits without the aliasing violation that a pointer cast would
    // be.
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

/** Makes count samples in runs no longer than the generator's lookahead, then
    drops what it foresaw: a later single step must foresee afresh. */
template <typename Generator, typename Run>
void processInLookaheadRuns (Generator& generator, float* output, int count, Run&& run) noexcept
{
    for (int done = 0; done < count;)
    {
        // The run functions keep their intermediate values in local arrays sized from
        // Lookahead::length, so a longer run would write past them.
        const auto n = std::min (count - done, (int) Generator::Lookahead::length);
        run (output + done, n);
        done += n;
    }

    // The runs advance the generator's state without moving through the lookahead. Equal position
    // and size make the next single step see an exhausted run and foresee again.
    generator.ahead.position = generator.ahead.size = 0;
}
} // namespace

//==============================================================================
float PinkGenerator::next (juce::Random& random) noexcept
{
    // One white draw feeds six one-pole filters whose poles are spread from 0.99886, which holds
    // the slowest movements, down to -0.7616. Their sum falls off gradually with frequency, where
    // one filter alone would have a single corner.
    const auto w = bipolar (random);
    b[0] = 0.99886f * b[0] + 0.0555179f * w;
    b[1] = 0.99332f * b[1] + 0.0750759f * w;
    b[2] = 0.969f * b[2] + 0.153852f * w;
    b[3] = 0.8665f * b[3] + 0.3104856f * w;
    b[4] = 0.55f * b[4] + 0.5329522f * w;
    b[5] = -0.7616f * b[5] - 0.016898f * w;
    // b[6] still holds the scaled draw of the previous step here and is replaced only afterwards;
    // updating it first would turn the delayed term into a second undelayed one.
    const auto out = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w) * 0.11f;
    b[6] = 0.115926f * w;
    return out;
}

// Block form of next() with the same expressions in the same order, so equal draws give equal
// floats. The filter states live in locals during the loop.
void PinkGenerator::process (juce::Random& channelRandom, float* output, int count) noexcept
{
    InlineRandom random (channelRandom);
    auto b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4], b5 = b[5], b6 = b[6];

    for (int i = 0; i < count; ++i)
    {
        const auto w = 2.0f * random.nextFloat() - 1.0f;
        b0 = 0.99886f * b0 + 0.0555179f * w;
        b1 = 0.99332f * b1 + 0.0750759f * w;
        b2 = 0.969f * b2 + 0.153852f * w;
        b3 = 0.8665f * b3 + 0.3104856f * w;
        b4 = 0.55f * b4 + 0.5329522f * w;
        b5 = -0.7616f * b5 - 0.016898f * w;
        output[i] = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362f * w) * 0.11f;
        b6 = 0.115926f * w;
    }

    // Without this write-back the next block or single step would start from the old filter states
    // and the output would jump.
    b = { b0, b1, b2, b3, b4, b5, b6 };
}

//==============================================================================
namespace
{
constexpr float geigerImpulseSeconds = 0.005f;
// The click rate is 40 * 300^brightness: 40 per second at 0, about 693 at 0.5 and 12000 at 1.
constexpr float geigerBaseRateHz = 40.0f, geigerRateSpan = 300.0f;
constexpr float geigerMinRateHz = 20.0f, geigerMaxRateHz = 16000.0f;
// The low-pass cutoff runs from 2500 Hz at brightness 0 to 2500 * 6.8 = 17000 Hz at 1.
constexpr float geigerBaseCutoffHz = 2500.0f, geigerCutoffSpan = 6.8f, geigerMinCutoffHz = 500.0f;
// White crackle is mixed in only above brightness 0.85: 0.925 gives a share of about one half, and
// 1 gives crackle alone.
constexpr float geigerCrackleStart = 0.85f, geigerCrackleWidth = 0.15f;
constexpr float geigerDrive = 1.2f;
} // namespace

void GeigerGenerator::prepare (double sampleRate) noexcept
{
    // The rate has to be set first, since both the decay and setBrightness() divide by it or
    // multiply with it.
    rate = (float) sampleRate;
    impulseDecay = decayPerSample (geigerImpulseSeconds, rate);
    setBrightness();
    reset();
}

void GeigerGenerator::reset() noexcept
{
    // The lookahead needs no clearing here. Each shaped value depends only on the low-pass value
    // stored beside it, and next() compares that value with the live one before using it.
    impulse = 0.0f;
    lowPass1 = 0.0f;
    lowPass2 = 0.0f;
}

void GeigerGenerator::setBrightness() noexcept
{
    const auto b = brightness;
    clickRateHz = juce::jlimit (geigerMinRateHz, geigerMaxRateHz, geigerBaseRateHz * std::pow (geigerRateSpan, b));
    // Chance of a click in any one sample: 693 clicks per second at 48000 Hz give about 0.0144.
    // The limit to 1 matters at low rates, where the click rate can exceed the sample rate.
    clickProbability = juce::jlimit (0.0f, 1.0f, clickRateHz / rate);

    auto cutoff = geigerBaseCutoffHz * std::pow (geigerCutoffSpan, b);
    // The upper limit keeps the cutoff below half the rate: at 22050 Hz the 17000 Hz of full
    // brightness becomes about 9922 Hz.
    cutoff = cutoff < geigerMinCutoffHz ? geigerMinCutoffHz : std::min (cutoff, maxCentreShare * rate);
    filterCoef = onePoleCoefficient (cutoff, rate);

    crackleShare = juce::jlimit (0.0f, 1.0f, (b - geigerCrackleStart) / geigerCrackleWidth);
}

float GeigerGenerator::next (juce::Random& random) noexcept
{
    // A click takes a second draw for its signed height and replaces the old impulse instead of
    // adding to it, so dense clicks cannot pile up beyond the range -1 to 1.
    if (random.nextFloat() < clickProbability)
        impulse = bipolar (random);

    // The value is taken before the decay, so a click's first sample enters the filters at full
    // height.
    const auto x = impulse;
    impulse *= impulseDecay;
    lowPass1 += (x - lowPass1) * filterCoef;
    // The second stage follows the first stage's new value, not the one from the step before;
    // processRun() and foresee() have to keep that order to reach the same bits.
    lowPass2 += (lowPass1 - lowPass2) * filterCoef;

    // A click makes the live low-pass value leave the foreseen path, which shows up here as
    // differing bits. foresee() then starts again from the current state and puts this very step
    // at position 0.
    if (ahead.position >= ahead.size || ! sameBits (ahead.lowPasses[(size_t) ahead.position], lowPass2))
        foresee();

    auto y = ahead.shaped[(size_t) ahead.position++];

    // The crackle draw comes last in the step and is skipped when the share is 0, so the share
    // decides how many draws a step consumes.
    if (crackleShare > 0.0f)
        y = y + (bipolar (random) - y) * crackleShare;

    return y;
}

void GeigerGenerator::process (juce::Random& random, float* output, int count) noexcept
{
    processInLookaheadRuns (*this, output, count, [&] (float* runOutput, int n) { processRun (random, runOutput, n); });
}

void GeigerGenerator::processRun (juce::Random& channelRandom, float* output, int count) noexcept
{
    // The draws and the filters first, then the tanh of the run, then the crackle,
    // whose draws were taken in their steps' places.
    alignas (16) float crackles[Lookahead::length];
    // Read once, so the loop that fills crackles and the pass that reads it agree. With a share of
    // 0 the array stays unwritten and must not be read.
    const auto share = crackleShare;

    {
        InlineRandom random (channelRandom);
        auto pulse = impulse, first = lowPass1, second = lowPass2;
        const auto decay = impulseDecay, coef = filterCoef;
        // The count lets the loop test the draw itself in place of next()'s comparison of a float
        // with clickProbability.
        const auto clicks = clickDraws.countFor (clickProbability);

        for (int j = 0; j < count; ++j)
        {
            if (random.nextDrawBelow (clicks))
                pulse = 2.0f * random.nextFloat() - 1.0f;

            const auto x = pulse;
            pulse *= decay;
            first += (x - first) * coef;
            second += (first - second) * coef;
            // The output buffer holds the low-pass values until the tanh pass overwrites them in
            // place.
            output[j] = second;

            if (share > 0.0f)
                crackles[j] = 2.0f * random.nextFloat() - 1.0f;
        }

        // The state is stored before any shaping, because neither the tanh nor the crackle feeds
        // back into the filters.
        impulse = pulse;
        lowPass1 = first;
        lowPass2 = second;
    }

    VectorTanh::processScaled (output, output, geigerDrive, count);

    if (share > 0.0f)
        for (int j = 0; j < count; ++j)
            output[j] = output[j] + (crackles[j] - output[j]) * share;
}

void GeigerGenerator::foresee() noexcept
{
    // The filter steps next() takes while no click comes.
    auto pulse = impulse, first = lowPass1, second = lowPass2;
    // next() calls this after it has stepped the filters, so the present lowPass2 is already the
    // value for position 0 and the loop only has to produce the steps after it. The members stay
    // untouched: they advance one step at a time in next().
    ahead.lowPasses[0] = second;

    for (size_t j = 1; j < (size_t) Lookahead::length; ++j)
    {
        const auto x = pulse;
        pulse *= impulseDecay;
        first += (x - first) * filterCoef;
        second += (first - second) * filterCoef;
        ahead.lowPasses[j] = second;
    }

    // Shapes the whole run in one vector pass, so next() only reads a finished value until a click
    // or the end of the run.
    VectorTanh::processScaled (ahead.lowPasses.data(), ahead.shaped.data(), geigerDrive, Lookahead::length);
    ahead.position = 0;
    ahead.size = Lookahead::length;
}

//==============================================================================
namespace
{
// One seed per channel, so two channels place their pulses differently; a channel other than 0
// takes the second seed.
constexpr juce::int64 velvetSeeds[] { 0x3c6ef372fe94f82a, 0x1fe68f0af33cb97a };
// Pulses per second are 500 * 16^brightness, from 500 up to 8000.
constexpr float velvetBaseDensity = 500.0f, velvetDensitySpan = 16.0f;
constexpr float velvetPulseMagnitude = 0.95f;
} // namespace

void VelvetGenerator::prepare (double sampleRate, int channel) noexcept
{
    rate = (float) sampleRate;
    // Seeding at every prepare() makes the pulse pattern repeat exactly after each one.
    random.setSeed (velvetSeeds[channel == 0 ? 0 : 1]);
    // The period has to be known before the first pulse can be placed within it.
    updatePeriod();
    counter = 0;
    pulsePosition = random.nextInt (period);
    pulseValue = nextPulse();
}

void VelvetGenerator::setDensity (float newBrightness) noexcept
{
    // The counter and the pulse already placed stay as they are. If the period shrinks from 96 to
    // 48 while a pulse waits at position 80, the cycle ends at 48 and that pulse is never played.
    brightness = juce::jlimit (0.0f, 1.0f, newBrightness);
    updatePeriod();
}

void VelvetGenerator::updatePeriod() noexcept
{
    density = velvetBaseDensity * std::pow (velvetDensitySpan, brightness);
    // Adding 0.5 rounds to the nearest sample: at 48000 Hz the period is 96 samples at brightness
    // 0 and 6 at brightness 1. The minimum of 1 keeps the range valid for nextInt().
    period = std::max (1, (int) (rate / density + 0.5f));
}

float VelvetGenerator::nextPulse() noexcept
{
    // Positive and negative pulses are equally likely, so the pulse train averages out to zero.
    return random.nextFloat() < 0.5f ? -velvetPulseMagnitude : velvetPulseMagnitude;
}

float VelvetGenerator::next() noexcept
{
    // Each cycle has one pulse position and is zero elsewhere, which spaces the pulses irregularly
    // while keeping their density steady.
    const auto out = counter == pulsePosition ? pulseValue : 0.0f;

    // ">=" rather than "==": a shorter period set mid-cycle must still end the cycle.
    if (++counter >= period)
    {
        counter = 0;
        // The position is drawn from the current period, so a density set during the last cycle
        // takes full effect here. The position is drawn before the sign, as in prepare().
        pulsePosition = random.nextInt (period);
        pulseValue = nextPulse();
    }

    return out;
}

//==============================================================================
namespace
{
constexpr float vinylCrackleMinSeconds = 0.022f, vinylCrackleRandomSeconds = 0.023f;
constexpr float vinylPopMinSeconds = 0.227f, vinylPopRandomSeconds = 0.453f;
constexpr float vinylHissSplitHz = 800.0f, vinylRumbleHz = 45.0f;
constexpr float vinylCrackleDecaySeconds = 0.006f, vinylPopDecaySeconds = 0.03f;
} // namespace

void VinylGenerator::prepare (double sampleRate) noexcept
{
    const auto rate = (float) sampleRate;
    // The intervals are kept as a fixed minimum plus a random part; step() draws the random part
    // anew for every sample.
    crackleMinInterval = samplesIn (vinylCrackleMinSeconds, rate);
    // nextInt() needs a range of at least 1, which truncation could miss at a very low rate.
    crackleRandomRange = std::max (1, samplesIn (vinylCrackleRandomSeconds, rate));
    popMinInterval = samplesIn (vinylPopMinSeconds, rate);
    popRandomRange = std::max (1, samplesIn (vinylPopRandomSeconds, rate));
    hissLowPassCoef = onePoleCoefficient (vinylHissSplitHz, rate);
    rumbleCoef = onePoleCoefficient (vinylRumbleHz, rate);
    crackleDecay = decayPerSample (vinylCrackleDecaySeconds, rate);
    popDecay = decayPerSample (vinylPopDecaySeconds, rate);
    reset();
}

void VinylGenerator::reset() noexcept
{
    // Clearing the counters also means that the first crackle and pop come no sooner than their
    // minimum intervals.
    hiss0 = hiss1 = hiss2 = 0.0f;
    crackleCounter = 0;
    crackle = 0.0f;
    popCounter = 0;
    pop = 0.0f;
    hissLowPass = 0.0f;
    rumble = 0.0f;
}

namespace
{
// The drive acts before the tanh and the gain after it, so the output stays within 1.11 either
// way.
constexpr float vinylDrive = 0.9f, vinylOutputGain = 1.11f;
} // namespace

float VinylGenerator::next (juce::Random& channelRandom) noexcept
{
    // Shares step() with process(), so both consume the same draws; only the saturation is done
    // singly here.
    InlineRandom random (channelRandom);
    return std::tanh (step (random) * vinylDrive) * vinylOutputGain;
}

void VinylGenerator::process (juce::Random& channelRandom, float* output, int count) noexcept
{
    {
        InlineRandom random (channelRandom);
        for (int i = 0; i < count; ++i)
            output[i] = step (random);
    }

    // The saturation feeds nothing back, so a run takes it in one pass.
    VectorTanh::processScaled (output, output, vinylDrive, count);
    // The gain follows the tanh as in next(); applied earlier, it would change the amount of
    // saturation instead of the level.
    for (int i = 0; i < count; ++i)
        output[i] *= vinylOutputGain;
}

float VinylGenerator::step (InlineRandom& random) noexcept
{
    // The same white value drives both the pink hiss and the rumble, so it is drawn once per step.
    const auto w = 2.0f * (random.nextFloat() - 0.5f);
    crackleCounter += 1;

    // Paul Kellet's economy pink filter.
    hiss0 = 0.99765f * hiss0 + 0.099046f * w;
    hiss1 = 0.963f * hiss1 + 0.2965164f * w;
    hiss2 = 0.57f * hiss2 + 1.0526913f * w;
    const auto p = (hiss0 + hiss1 + hiss2 + 0.1848f * w) * 0.25f;

    hissLowPass += (p - hissLowPass) * hissLowPassCoef;
    // The pink noise minus its part below about 800 Hz is the high band. Highs thus get 0.85 +
    // 0.55 = 1.4 and lows only 0.55, which brightens the hiss.
    const auto hiss = (p - hissLowPass) * 0.85f + p * 0.55f;

    // A one-pole low-pass at 45 Hz leaves only the slow movement of the white noise; the mix below
    // raises it by 6 * 0.08 = 0.48.
    rumble += (w - rumble) * rumbleCoef;

    // The random part is redrawn for every sample, so the chance of firing grows as the counter
    // rises. With a minimum of 1056 and a range of 1104 the gap is 1057 to 2160 samples. The draw
    // is taken even when the counter is too low to fire, and skipping it would shift all later
    // draws.
    if (crackleCounter > crackleMinInterval + random.nextInt (crackleRandomRange))
    {
        crackleCounter = 0;
        // The height lies between -0.3 and 0.3 and replaces what was left of the previous crackle.
        crackle = (random.nextFloat() - 0.5f) * 0.6f;
    }

    popCounter += 1;
    // The decay also applies in the step that sets a new crackle, so its first sample is already
    // one decay step down.
    crackle = crackle * crackleDecay;

    // Works like the crackle test but with a minimum and range roughly ten to twenty times longer,
    // and a slower decay. Its draw comes after the crackle's, and that order fixes the sequence.
    if (popCounter > popMinInterval + random.nextInt (popRandomRange))
    {
        popCounter = 0;
        pop = (random.nextFloat() - 0.5f) * 0.9f;
    }

    pop = pop * popDecay;

    // Only the sum is returned; the callers apply the saturation, singly or over a whole run.
    return rumble * 6.0f * 0.08f + hiss * 0.7f + crackle + pop;
}

//==============================================================================
namespace
{
// The word length is 16 - 13 * brightness bits, from 16 bits down to 3.
constexpr float crushFinestBits = 16.0f, crushBitSpan = 13.0f;
constexpr float crushMaxHoldSamples = 32.0f;
constexpr float crushHeadroom = 0.97f;
} // namespace

void CrushGenerator::prepare() noexcept
{
    updateGrid();
    // A counter of 0 makes the first next() draw a value at once instead of playing the held zero.
    holdCounter = 0;
    heldValue = 0.0f;
}

void CrushGenerator::setAmount (float newBrightness) noexcept
{
    brightness = juce::jlimit (0.0f, 1.0f, newBrightness);
    // A changed hold length takes effect at the next draw, since a hold already running keeps its
    // counter.
    updateGrid();
}

void CrushGenerator::updateGrid() noexcept
{
    // Levels per polarity are half of 2^bits: 32768 at brightness 0 and 4 at brightness 1. The
    // lower limit keeps the division in next() away from zero.
    levels = std::max (1.0f, 0.5f * std::pow (2.0f, crushFinestBits - crushBitSpan * brightness));
    // The hold grows as 32^brightness, rounded: 1 sample at 0, 6 at 0.5 (from 5.66) and 32 at 1.
    holdLength = std::max (1, (int) (std::pow (crushMaxHoldSamples, brightness) + 0.5f));
}

float CrushGenerator::next (juce::Random& random) noexcept
{
    if (holdCounter <= 0)
    {
        // Snaps the noise to the grid. With 4 levels a draw of 0.3 becomes 1.2, rounds to 1 and
        // returns as 0.25, or 0.2425 after the headroom.
        const auto step = std::round (bipolar (random) * levels); // halves away from zero
        heldValue = step / levels * crushHeadroom;
        // Set to the full length and lowered in the same step, so a hold of 6 plays the value for
        // exactly 6 samples including this one.
        holdCounter = holdLength;
    }

    holdCounter -= 1;
    return heldValue;
}

//==============================================================================
namespace
{
constexpr std::array<float, 3> voiceFormantHz { 730.0f, 1090.0f, 2440.0f };
constexpr std::array<float, 3> voiceFormantGain { 1.0f, 0.5f, 0.25f };
// Moves the second channel's three centres up by 5 percent, for example 730 Hz to 766.5 Hz, so the
// channels differ even in filter tuning.
constexpr float voiceSecondChannelShift = 1.05f;
constexpr float narrowResonance = 12.0f;
} // namespace

void TptBandPass::setCutoff (double sampleRate, float cutoffHz, float resonance) noexcept
{
    // The order matters, because the normaliser is computed from the two values set before it. The
    // filter's state is not touched, so retuning does not restart it.
    g = tpt::tangent (cutoffHz, sampleRate);
    r2 = tpt::damping (resonance);
    h = tpt::normaliser (g, r2);
}

void VoiceGenerator::prepare (double sampleRate, bool secondChannel)
{
    const auto shift = secondChannel ? voiceSecondChannelShift : 1.0f;

    for (size_t i = 0; i < formants.size(); ++i)
    {
        // Clearing the state removes any ringing left from an earlier rate before the new centres
        // are set.
        formants[i].reset();
        formants[i].setCutoff (sampleRate, voiceFormantHz[i] * shift, narrowResonance);
    }
}

float VoiceGenerator::next (juce::Random& random) noexcept
{
    // One draw excites all three band-passes in parallel. The first formant is added unscaled,
    // matching its gain of 1.
    const auto w = bipolar (random);
    return formants[0].process (w) + voiceFormantGain[1] * formants[1].process (w)
           + voiceFormantGain[2] * formants[2].process (w);
}

void VoiceGenerator::process (juce::Random& channelRandom, float* output, int count) noexcept
{
    InlineRandom random (channelRandom);
    // Whole filters are copied, coefficients and state together, so the loop works on locals
    // alone.
    auto first = formants[0], second = formants[1], third = formants[2];

    for (int i = 0; i < count; ++i)
    {
        const auto w = 2.0f * random.nextFloat() - 1.0f;
        output[i] = first.process (w) + voiceFormantGain[1] * second.process (w) + voiceFormantGain[2] * third.process (w);
    }

    // Hands the advanced filter states back, so the ringing continues into the next block.
    formants = { first, second, third };
}

//==============================================================================
namespace
{
// The centre is 120 * 75^brightness, from 120 Hz to 9000 Hz.
constexpr float resonantBaseHz = 120.0f, resonantSpan = 75.0f, resonantMinHz = 20.0f;
constexpr float resonantDrive = 0.8f;
} // namespace

void ResonantGenerator::prepare (double newSampleRate)
{
    // Both forms are kept: the coefficients are computed from the double, the centre's limit from
    // the float.
    sampleRate = newSampleRate;
    rate = (float) newSampleRate;
    filter.reset();
    setBrightness();
}

void ResonantGenerator::setBrightness() noexcept
{
    auto centre = resonantBaseHz * std::pow (resonantSpan, brightness);
    // The upper limit acts at low rates: at 16000 Hz the 9000 Hz of full brightness is held to
    // 7200 Hz, below half the rate.
    centre = centre < resonantMinHz ? resonantMinHz : std::min (centre, maxCentreShare * rate);
    filter.setCutoff (sampleRate, centre, narrowResonance);
}

float ResonantGenerator::next (juce::Random& random) noexcept
{
    // The tanh bounds the output, since a narrow band-pass can ring up on noise.
    return std::tanh (resonantDrive * filter.process (bipolar (random)));
}

void ResonantGenerator::process (juce::Random& channelRandom, float* output, int count) noexcept
{
    {
        InlineRandom random (channelRandom);
        auto band = filter;

        for (int i = 0; i < count; ++i)
            output[i] = band.process (2.0f * random.nextFloat() - 1.0f);

        // Stored before the tanh pass, which works on the output alone and does not affect the
        // filter.
        filter = band;
    }

    VectorTanh::processScaled (output, output, resonantDrive, count);
}

//==============================================================================
namespace
{
constexpr float radioSweepHz = 0.07f, radioWarble1Hz = 0.13f, radioWarble2Hz = 0.21f;
constexpr float radioFadeEventsPerSecond = 22.051031f;
constexpr float radioBurstsPerSecond = 0.16666667f;
constexpr float radioBurstMinSeconds = 0.08f, radioBurstRandomSeconds = 0.07f;
constexpr float radioCrackleMinSeconds = 0.0034f, radioCrackleRandomSeconds = 0.0091f;
constexpr float radioRestingCentreHz = 2000.0f, radioQ = 1.8f, radioMinCentreHz = 50.0f;
// The sweep is exponential in the triangle value: 800 Hz at 0 and 800 * exp (1.475), about 3497
// Hz, at 1.
constexpr float radioSweepBaseHz = 800.0f, radioSweepLogSpan = 1.475f;
// The band-pass follows the sweep every this many samples; a power of two, so the
// counter can wrap without changing the pattern.
constexpr int radioRetuneInterval = 64;
constexpr float radioTone1Hz = 1100.0f, radioTone1Depth = 220.0f;
constexpr float radioTone2Hz = 1850.0f, radioTone2Depth = 140.0f;
constexpr float radioTone1Gain = 0.22f, radioTone2Gain = 0.14f;
constexpr float radioToneFloor = 0.4f, radioToneSwing = 0.6f;
constexpr float radioFadeFloor = 0.3f, radioFadeSpan = 0.7f, radioFadeRecovery = 0.0005f;
constexpr float radioDropoutGain = 0.08f, radioDropoutSmoothing = 0.012f, radioRecoverySmoothing = 0.01f;
constexpr float radioCrackleSize = 0.5f, radioCrackleDecay = 0.9f;

void wrapPhase (float& phase) noexcept
{
    // Takes off one cycle at most, so an increment has to stay below 1. A phase of 1.0002 becomes
    // 0.0002, while exactly 1 is left as it is.
    if (phase > 1.0f)
        phase -= 1.0f;
}
} // namespace

void RadioGenerator::prepare (double sampleRate) noexcept
{
    rate = (float) sampleRate;
    sweepIncrement = radioSweepHz / rate;
    warbleIncrement1 = radioWarble1Hz / rate;
    warbleIncrement2 = radioWarble2Hz / rate;
    // A uniform draw exceeds 1 - p with chance p. At 48000 Hz p is about 0.00046, so a fade starts
    // roughly 22 times a second.
    fadeThreshold = 1.0f - radioFadeEventsPerSecond / rate;
    burstProbability = radioBurstsPerSecond / rate;
    burstMinLength = samplesIn (radioBurstMinSeconds, rate);
    burstRandomLength = std::max (1, samplesIn (radioBurstRandomSeconds, rate));
    crackleMinInterval = samplesIn (radioCrackleMinSeconds, rate);
    crackleRandomRange = std::max (1, samplesIn (radioCrackleRandomSeconds, rate));
    // Needs the rate set above. This tuning lasts only until the first step after reset(), where
    // the sample counter of 0 retunes the filter to the sweep.
    setBandPass (radioRestingCentreHz, radioQ);
    reset();
}

void RadioGenerator::reset() noexcept
{
    z1 = z2 = 0.0f;
    sampleCounter = 0;
    sweepPhase = 0.0f;
    tonePhase1 = tonePhase2 = 0.0f;
    warblePhase1 = warblePhase2 = 0.0f;
    fadeLevel = 1.0f;
    burstCountdown = 0;
    burstGain = 1.0f;
    crackleCounter = 0;
    crackle = 0.0f;
    // Drops the foreseen run, which belonged to the phases from before the reset.
    ahead.position = ahead.size = 0;
}

void RadioGenerator::setBandPass (float centreHz, float q) noexcept
{
    // The lower limit is applied last, so 50 Hz wins if the rate is so low that the upper limit
    // falls below it.
    const auto f = std::max (std::min (centreHz, maxCentreShare * rate), radioMinCentreHz);
    const auto w0 = twoPi * f / rate;
    const auto alpha = std::sin (w0) / (2.0f * q);
    const auto norm = 1.0f + alpha;
    // Every coefficient is divided by 1 + alpha so that the recursion needs no division. For 2000
    // Hz and a Q of 1.8 at 48000 Hz alpha is about 0.0719, giving b0 = 0.0671, a1 = -1.802 and a2
    // = 0.866. Opposite b0 and b2 with b1 = 0 block both DC and half the rate.
    bandPass.b0 = alpha / norm;
    bandPass.b1 = 0.0f;
    bandPass.b2 = -alpha / norm;
    bandPass.a1 = -2.0f * std::cos (w0) / norm;
    bandPass.a2 = (1.0f - alpha) / norm;
}

float RadioGenerator::next (juce::Random& channelRandom) noexcept
{
    InlineRandom random (channelRandom);

    sweepPhase += sweepIncrement;
    wrapPhase (sweepPhase);
    // Folds the rising phase into a triangle: 1 at phase 0, 0 at 0.5 and 1 again at the end, so
    // wrapping causes no jump.
    const auto tri = std::abs (2.0f * sweepPhase - 1.0f);

    // Retuning costs an exp, a sine and a cosine, so it is done in one step of 64; the sweep is
    // slow enough that its phase barely moves in between.
    if (sampleCounter == 0)
        setBandPass (radioSweepBaseHz * std::exp (radioSweepLogSpan * tri), radioQ);

    sampleCounter = (sampleCounter + 1) % radioRetuneInterval;

    const auto w = 2.0f * (random.nextFloat() - 0.5f);
    const auto y = bandPass.b0 * w + z1;
    // z1 has to be updated first, because it takes z2's value from the previous step.
    z1 = bandPass.b1 * w - bandPass.a1 * y + z2;
    z2 = bandPass.b2 * w - bandPass.a2 * y;

    warblePhase1 += warbleIncrement1;
    wrapPhase (warblePhase1);
    warblePhase2 += warbleIncrement2;
    wrapPhase (warblePhase2);
    const auto warbleArgument1 = twoPi * warblePhase1;
    const auto warbleArgument2 = twoPi * warblePhase2;

    // A foreseen step is used only if both warble arguments and both tone phases match the live
    // ones bit for bit. foresee() expects this point in the step: warbles already advanced, tones
    // not yet.
    if (ahead.position >= ahead.size || ! sameBits (ahead.warbleArguments[0][(size_t) ahead.position], warbleArgument1)
        || ! sameBits (ahead.warbleArguments[1][(size_t) ahead.position], warbleArgument2)
        || ! sameBits (ahead.toneStarts[0][(size_t) ahead.position], tonePhase1)
        || ! sameBits (ahead.toneStarts[1][(size_t) ahead.position], tonePhase2))
        foresee();

    const auto step = (size_t) ahead.position;
    ahead.position += 1;

    // The warble sines bend the tones: the first moves between 880 and 1320 Hz, the second between
    // 1710 and 1990 Hz.
    const auto f1 = radioTone1Hz + radioTone1Depth * ahead.warbleSines[0][step];
    const auto f2 = radioTone2Hz + radioTone2Depth * ahead.warbleSines[1][step];
    tonePhase1 += f1 / rate;
    wrapPhase (tonePhase1);
    tonePhase2 += f2 / rate;
    wrapPhase (tonePhase2);
    const auto toneArgument1 = twoPi * tonePhase1;
    const auto toneArgument2 = twoPi * tonePhase2;
    // The argument is compared once more after the phase has advanced, so a sine from the
    // lookahead is used only for exactly this argument.
    const auto tone1 = sameBits (ahead.toneArguments[0][step], toneArgument1) ? ahead.toneSines[0][step] : unforeseenSine (toneArgument1);
    const auto tone2 = sameBits (ahead.toneArguments[1][step], toneArgument2) ? ahead.toneSines[1][step] : unforeseenSine (toneArgument2);

    // The sweep crossfades the tones against each other: at tri = 1 the first is weighted 0.4 and
    // the second 1, and at tri = 0 it is the other way round.
    const auto tones = radioTone1Gain * (radioToneFloor + radioToneSwing * (1.0f - tri)) * tone1
                       + radioTone2Gain * (radioToneFloor + radioToneSwing * tri) * tone2;

    if (random.nextFloat() > fadeThreshold)
        fadeLevel = radioFadeFloor + radioFadeSpan * random.nextFloat();

    fadeLevel += (1.0f - fadeLevel) * radioFadeRecovery;

    // While a burst counts down, the gain first heads for 0.08 and, for the last half of the
    // minimum length, back to 1. With a minimum of 3840 samples and a countdown starting at 5000,
    // the turn comes at 1920.
    if (burstCountdown > 0)
    {
        burstCountdown -= 1;
        const auto target = burstCountdown > burstMinLength / 2 ? radioDropoutGain : 1.0f;
        burstGain += (target - burstGain) * radioDropoutSmoothing;
    }
    else
    {
        burstGain += (1.0f - burstGain) * radioRecoverySmoothing;

        // The draw for a new burst is taken only between bursts, so bursts never overlap and the
        // number of draws per step depends on this state.
        if (random.nextFloat() < burstProbability)
            burstCountdown = random.nextInt (burstRandomLength) + burstMinLength;
    }

    crackleCounter += 1;

    // The random part is redrawn every sample, as in the vinyl crackle. With a minimum of 163 and
    // a range of 436 the gap is 164 to 599 samples.
    if (crackleCounter > crackleMinInterval + random.nextInt (crackleRandomRange))
    {
        crackleCounter = 0;
        crackle = (random.nextFloat() - 0.5f) * radioCrackleSize;
    }

    crackle = crackle * radioCrackleDecay;

    // Fades and bursts scale everything together, tones, noise and crackle alike, as a weak
    // reception would.
    return (tones + y + crackle) * fadeLevel * burstGain;
}

void RadioGenerator::process (juce::Random& random, float* output, int count) noexcept
{
    processInLookaheadRuns (*this, output, count, [&] (float* runOutput, int n) { processRun (random, runOutput, n); });
}

void RadioGenerator::processRun (juce::Random& channelRandom, float* output, int count) noexcept
{
    // The steps of next() split in passes: everything random with the sweep, the
    // band-pass and the warble phases; the warble sines; the tone phases, which
    // follow the warbles; the tone sines; the mix. Each value takes next()'s float
    // steps in next()'s order. The second warble and tone sit at [count + j].
    constexpr int length = Lookahead::length;
    alignas (16) float tris[length], filtered[length], crackles[length], fades[length], gains[length];
    alignas (16) float warbleArguments[2 * length], warbleSines[2 * length], toneArguments[2 * length], toneSines[2 * length];
    // The second half of each paired array starts at n and not at length, so the two halves are
    // adjacent and one vector call over 2 * count values covers both.
    const auto n = (size_t) count;

    {
        InlineRandom random (channelRandom);
        auto sweep = sweepPhase;
        auto counter = sampleCounter;
        // Local copies of the coefficients, which have to be refreshed whenever setBandPass()
        // writes the members.
        auto b0 = bandPass.b0, b1 = bandPass.b1, b2 = bandPass.b2, a1 = bandPass.a1, a2 = bandPass.a2;
        auto s1 = z1, s2 = z2;
        auto warble1 = warblePhase1, warble2 = warblePhase2;
        auto fade = fadeLevel;
        auto countdown = burstCountdown;
        auto gain = burstGain;
        auto crackleCount = crackleCounter;
        auto crack = crackle;
        const auto sweepStep = sweepIncrement, warbleStep1 = warbleIncrement1, warbleStep2 = warbleIncrement2;
        // Drawn values below these counts give floats at most fadeThreshold and below burstProbability.
        const auto fadesAtMost = fadeDraws.countFor (fadeThreshold), burstsBelow = burstDraws.countFor (burstProbability);
        const auto burstShortest = burstMinLength, burstSpread = burstRandomLength;
        const auto crackleShortest = crackleMinInterval, crackleSpread = crackleRandomRange;

        for (size_t j = 0; j < n; ++j)
        {
            sweep += sweepStep;
            wrapPhase (sweep);
            const auto tri = std::abs (2.0f * sweep - 1.0f);
            tris[j] = tri;

            if (counter == 0)
            {
                setBandPass (radioSweepBaseHz * std::exp (radioSweepLogSpan * tri), radioQ);
                // Without this reload the loop would keep filtering with the tuning from before
                // the sweep moved.
                b0 = bandPass.b0, b1 = bandPass.b1, b2 = bandPass.b2, a1 = bandPass.a1, a2 = bandPass.a2;
            }

            counter = (counter + 1) % radioRetuneInterval;

            const auto w = 2.0f * (random.nextFloat() - 0.5f);
            const auto y = b0 * w + s1;
            s1 = b1 * w - a1 * y + s2;
            s2 = b2 * w - a2 * y;
            filtered[j] = y;

            warble1 += warbleStep1;
            wrapPhase (warble1);
            warble2 += warbleStep2;
            wrapPhase (warble2);
            warbleArguments[j] = twoPi * warble1;
            warbleArguments[n + j] = twoPi * warble2;

            // next() tests for a float above the threshold, so the test for at most the threshold
            // is negated here.
            if (! random.nextDrawBelow (fadesAtMost))
                fade = radioFadeFloor + radioFadeSpan * random.nextFloat();

            fade += (1.0f - fade) * radioFadeRecovery;
            fades[j] = fade;

            if (countdown > 0)
            {
                countdown -= 1;
                const auto target = countdown > burstShortest / 2 ? radioDropoutGain : 1.0f;
                gain += (target - gain) * radioDropoutSmoothing;
            }
            else
            {
                gain += (1.0f - gain) * radioRecoverySmoothing;

                if (random.nextDrawBelow (burstsBelow))
                    countdown = random.nextInt (burstSpread) + burstShortest;
            }

            // Stored after the burst logic, so the step that starts a burst still has the gain
            // next() would use.
            gains[j] = gain;
            crackleCount += 1;

            if (crackleCount > crackleShortest + random.nextInt (crackleSpread))
            {
                crackleCount = 0;
                crack = (random.nextFloat() - 0.5f) * radioCrackleSize;
            }

            crack = crack * radioCrackleDecay;
            crackles[j] = crack;
        }

        // The tone phases are missing from this write-back, as they can advance only once the
        // warble sines are known.
        sweepPhase = sweep;
        sampleCounter = counter;
        z1 = s1;
        z2 = s2;
        warblePhase1 = warble1;
        warblePhase2 = warble2;
        fadeLevel = fade;
        burstCountdown = countdown;
        burstGain = gain;
        crackleCounter = crackleCount;
        crackle = crack;
    }

    VectorSin::process (warbleArguments, warbleSines, 2 * count);

    auto tone1 = tonePhase1, tone2 = tonePhase2;
    const auto r = rate;

    // The steps first, in one pass of their own, so the phases' chains wait on no division.
    alignas (16) float toneSteps[2 * length];

    for (size_t j = 0; j < n; ++j)
    {
        // Frequency divided by rate gives the phase step in cycles, for example 1100 / 48000 =
        // 0.0229.
        toneSteps[j] = (radioTone1Hz + radioTone1Depth * warbleSines[j]) / r;
        toneSteps[n + j] = (radioTone2Hz + radioTone2Depth * warbleSines[n + j]) / r;
    }

    for (size_t j = 0; j < n; ++j)
    {
        // Each phase builds on the one before it, with a wrap after every step. Summing the steps
        // in another order would round differently and leave next()'s path.
        tone1 += toneSteps[j];
        wrapPhase (tone1);
        tone2 += toneSteps[n + j];
        wrapPhase (tone2);
        toneArguments[j] = twoPi * tone1;
        toneArguments[n + j] = twoPi * tone2;
    }

    tonePhase1 = tone1;
    tonePhase2 = tone2;
    VectorSin::process (toneArguments, toneSines, 2 * count);

    for (size_t j = 0; j < n; ++j)
    {
        const auto tri = tris[j];
        // The triangle value saved from the first pass gives both tones the weights that belong to
        // their own step.
        const auto tones = radioTone1Gain * (radioToneFloor + radioToneSwing * (1.0f - tri)) * toneSines[j]
                           + radioTone2Gain * (radioToneFloor + radioToneSwing * tri) * toneSines[n + j];
        output[j] = (tones + filtered[j] + crackles[j]) * fades[j] * gains[j];
    }
}

void RadioGenerator::foresee() noexcept
{
    constexpr int length = Lookahead::length;

    // The same float steps next() takes.
    auto warble1 = warblePhase1, warble2 = warblePhase2;

    for (size_t j = 0; j < (size_t) length; ++j)
    {
        // Step 0 takes the warble phases as they are, because next() has already advanced them for
        // the present sample.
        if (j > 0)
        {
            warble1 += warbleIncrement1;
            wrapPhase (warble1);
            warble2 += warbleIncrement2;
            wrapPhase (warble2);
        }

        ahead.warbleArguments[0][j] = twoPi * warble1;
        ahead.warbleArguments[1][j] = twoPi * warble2;
    }

    // One call covers both warbles, which relies on the second row lying directly after the first.
    VectorSin::process (ahead.warbleArguments[0].data(), ahead.warbleSines[0].data(), 2 * length);

    auto tone1 = tonePhase1, tone2 = tonePhase2;

    for (size_t j = 0; j < (size_t) length; ++j)
    {
        // Holds the phase before its step, which next() compares on entry; toneArguments below
        // holds the angle after the step, the one whose sine is used.
        ahead.toneStarts[0][j] = tone1;
        ahead.toneStarts[1][j] = tone2;
        const auto f1 = radioTone1Hz + radioTone1Depth * ahead.warbleSines[0][j];
        const auto f2 = radioTone2Hz + radioTone2Depth * ahead.warbleSines[1][j];
        tone1 += f1 / rate;
        wrapPhase (tone1);
        tone2 += f2 / rate;
        wrapPhase (tone2);
        ahead.toneArguments[0][j] = twoPi * tone1;
        ahead.toneArguments[1][j] = twoPi * tone2;
    }

    VectorSin::process (ahead.toneArguments[0].data(), ahead.toneSines[0].data(), 2 * length);
    ahead.position = 0;
    ahead.size = length;
}

//==============================================================================
namespace
{
constexpr juce::int64 sizzleSeeds[] { (juce::int64) 0xf1bbcdcbfa53e0a8ULL, (juce::int64) 0xd5336963eefba1f8ULL };
// Pings per second are 200 * 20^brightness, from 200 up to 4000.
constexpr float sizzleBaseRateHz = 200.0f, sizzleRateSpan = 20.0f;
// A ping's decay time shortens from 3 ms at brightness 0 to 1 ms at 1.
constexpr float sizzleLongestDecaySeconds = 0.003f, sizzleDecayShortening = 0.002f;
// A ping starts at 1 and takes about 9.2 decay times to fall to this level, some 28 ms at the
// longest decay. Below it the ping stands still.
constexpr float sizzleAudibleAmplitude = 0.0001f;
constexpr float sizzleDrive = 0.5f;
} // namespace

void SizzleGenerator::prepare (double sampleRate, int channel) noexcept
{
    rate = (float) sampleRate;
    // A fixed seed per channel, so every prepare() restarts the same sequence while the two
    // channels differ.
    random.setSeed (sizzleSeeds[channel == 0 ? 0 : 1]);
    update();
    pings.fill ({});
    nextPing = 0;
    ahead.position = ahead.size = 0;
}

void SizzleGenerator::setBrightness (float newBrightness) noexcept
{
    brightness = juce::jlimit (0.0f, 1.0f, newBrightness);
    // Running pings keep the decay they started with; the new decay time applies to later ones.
    update();
}

void SizzleGenerator::update() noexcept
{
    pingRateHz = sizzleBaseRateHz * std::pow (sizzleRateSpan, brightness);
    pingProbability = juce::jlimit (0.0f, 1.0f, pingRateHz / rate);
    decaySeconds = sizzleLongestDecaySeconds - sizzleDecayShortening * brightness;
}

float SizzleGenerator::next() noexcept
{
    if (random.nextFloat() < pingProbability)
    {
        // The draw is an exponent, so equal pitch ratios are equally likely. A draw of 0.5 gives
        // the geometric mean of the two limits.
        const auto frequency = minFrequency * std::pow (maxFrequency / minFrequency, random.nextFloat());
        // Slots are taken in turn, so a new ping replaces the oldest one even if that is still
        // sounding.
        auto& ping = pings[(size_t) nextPing];
        ping.phase = 0.0f;
        ping.amplitude = 1.0f;
        ping.phaseIncrement = twoPi * frequency / rate;
        ping.decay = decayPerSample (decaySeconds, rate);

        // The rest of the run changes by this ping alone.
        if (ahead.position < ahead.size)
        {
            // Only this slot's phases, amplitudes and sines are redone, from the current step on;
            // the sums need all pings again. The order is fixed, since the sums read the new
            // sines.
            foreseePing ((size_t) nextPing, ahead.position);
            VectorSin::process (ahead.phases[(size_t) nextPing].data() + ahead.position,
                                ahead.sines[(size_t) nextPing].data() + ahead.position, ahead.size - ahead.position);
            foreseeSums (ahead.position);
        }

        nextPing = (nextPing + 1) % numPings;
    }

    // Comes after a possible new ping, so that a fresh run already includes it.
    if (! lookaheadCovers())
        foresee();

    const auto step = (size_t) ahead.position;
    float sum = 0.0f;

    for (size_t k = 0; k < (size_t) numPings; ++k)
    {
        auto& ping = pings[k];

        if (ping.amplitude > sizzleAudibleAmplitude)
        {
            // Sine and amplitude are used before they advance, so a new ping starts at phase 0.
            // The phase is not wrapped; it stops growing once the ping falls silent.
            const auto sine = sameBits (ahead.phases[k][step], ping.phase) ? ahead.sines[k][step] : unforeseenSine (ping.phase);
            sum += sine * ping.amplitude;
            ping.phase += ping.phaseIncrement;
            ping.amplitude *= ping.decay;
        }
    }

    ahead.position += 1;
    // The shaped value is valid only for the sum it was made from, so the sum rebuilt here from
    // the live pings is compared first.
    return sameBits (ahead.sums[step], sum) ? ahead.shaped[step] : unforeseenTanh (sizzleDrive * sum);
}

void SizzleGenerator::process (float* output, int count) noexcept
{
    processInLookaheadRuns (*this, output, count, [&] (float* runOutput, int n) { processRun (runOutput, n); });
}

void SizzleGenerator::processRun (float* output, int count) noexcept
{
    // The steps of next() split in passes: the draws and the pings' phases and
    // amplitudes, which no sine feeds back into; then all sines; then the sums
    // and their tanh. The pings step side by side in two vectors (0-3, 4-5 and
    // two silent lanes), where a silent ping keeps its values by selection, and
    // every four steps go to ping k's row at [k * stride]. The steps up to the
    // next multiple of four past the run are stepped without draws and dropped.
    constexpr int length = Lookahead::length;
    constexpr size_t lanes = 8;
    // Rounds up to a multiple of four, 13 becoming 16. Lookahead::length has to be a multiple of
    // four itself, or a full run would exceed the arrays.
    const auto stride = (count + 3) & ~3;
    alignas (16) float phases[numPings * length], sines[numPings * length], amplitudes[numPings * length];
    alignas (16) float sums[length];
    // The zeroed amplitudes of the unused lanes never pass the threshold, so those lanes stay
    // still.
    alignas (16) float phase[lanes] {}, amplitude[lanes] {}, increment[lanes] {}, decay[lanes] {};

    for (size_t k = 0; k < (size_t) numPings; ++k)
    {
        phase[k] = pings[k].phase;
        amplitude[k] = pings[k].amplitude;
        increment[k] = pings[k].phaseIncrement;
        decay[k] = pings[k].decay;
    }

    // The decay time cannot change within a run, so one exponential serves all pings that start in
    // it.
    const auto startDecay = decayPerSample (decaySeconds, rate);
    const auto threshold = _mm_set1_ps (sizzleAudibleAmplitude);
    auto p0 = _mm_load_ps (phase), p1 = _mm_load_ps (phase + 4);
    auto a0 = _mm_load_ps (amplitude), a1 = _mm_load_ps (amplitude + 4);
    auto i0 = _mm_load_ps (increment), i1 = _mm_load_ps (increment + 4);
    auto d0 = _mm_load_ps (decay), d1 = _mm_load_ps (decay + 4);

    const auto spill = [&]
    {
        _mm_store_ps (phase, p0);
        _mm_store_ps (phase + 4, p1);
        _mm_store_ps (amplitude, a0);
        _mm_store_ps (amplitude + 4, a1);
        _mm_store_ps (increment, i0);
        _mm_store_ps (increment + 4, i1);
        _mm_store_ps (decay, d0);
        _mm_store_ps (decay + 4, d1);
    };

    const auto select = [] (__m128 mask, __m128 ifSet, __m128 otherwise)
    { return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise)); };

    // Each step's vectors go to a row of their own first, and four rows at a time
    // turn into the pings' rows afterwards, which keeps the stepping loop in registers.
    alignas (16) float stepPhases[length * lanes], stepAmplitudes[length * lanes];

    {
        InlineRandom draws (random);
        const auto starts = pingDraws.countFor (pingProbability);

        for (int j = 0; j < stride; ++j)
        {
            if (j < count && draws.nextDrawBelow (starts))
            {
                const auto frequency = minFrequency * std::pow (maxFrequency / minFrequency, draws.nextFloat());
                // The registers hold the current state, so they are spilled before one slot is
                // edited and loaded again afterwards; skipping either would lose steps or the new
                // ping.
                spill();
                const auto k = (size_t) nextPing;
                phase[k] = 0.0f;
                amplitude[k] = 1.0f;
                increment[k] = twoPi * frequency / rate;
                decay[k] = startDecay;
                nextPing = (nextPing + 1) % numPings;
                p0 = _mm_load_ps (phase), p1 = _mm_load_ps (phase + 4);
                a0 = _mm_load_ps (amplitude), a1 = _mm_load_ps (amplitude + 4);
                i0 = _mm_load_ps (increment), i1 = _mm_load_ps (increment + 4);
                d0 = _mm_load_ps (decay), d1 = _mm_load_ps (decay + 4);
            }

            const auto row = (size_t) j * lanes;
            // Phases and amplitudes are stored before they advance, as next() uses them.
            _mm_store_ps (stepPhases + row, p0);
            _mm_store_ps (stepPhases + row + 4, p1);
            _mm_store_ps (stepAmplitudes + row, a0);
            _mm_store_ps (stepAmplitudes + row + 4, a1);
            // Both selections use the amplitude from before the decay, so a ping that crosses the
            // threshold in this step still takes its phase step.
            const auto m0 = _mm_cmpgt_ps (a0, threshold), m1 = _mm_cmpgt_ps (a1, threshold);
            p0 = select (m0, _mm_add_ps (p0, i0), p0);
            p1 = select (m1, _mm_add_ps (p1, i1), p1);
            a0 = select (m0, _mm_mul_ps (a0, d0), a0);
            a1 = select (m1, _mm_mul_ps (a1, d1), a1);

            // The state is saved right after the last real step. With a count of 13 that is at j =
            // 12, and steps 13 to 15 change only the registers.
            if (j + 1 == count)
            {
                spill();
                for (size_t k = 0; k < (size_t) numPings; ++k)
                {
                    pings[k].phase = phase[k];
                    pings[k].amplitude = amplitude[k];
                    pings[k].phaseIncrement = increment[k];
                    pings[k].decay = decay[k];
                }
            }
        }
    }

    const auto transpose = [stride] (const float* steps, float* rows, int j0)
    {
        for (size_t half = 0; half < 2; ++half)
        {
            // Each half holds four pings at one step; four such vectors, one step apart, turn into
            // four steps of one ping.
            const auto* from = steps + (size_t) j0 * lanes + half * 4;
            auto r0 = _mm_load_ps (from), r1 = _mm_load_ps (from + lanes);
            auto r2 = _mm_load_ps (from + 2 * lanes), r3 = _mm_load_ps (from + 3 * lanes);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            const __m128 pingRows[] { r0, r1, r2, r3 };

            // The limit leaves out the unused lanes, which have no row in the target arrays.
            for (size_t k = half * 4; k < std::min ((size_t) numPings, half * 4 + 4); ++k)
                _mm_store_ps (rows + k * (size_t) stride + (size_t) j0, pingRows[k - half * 4]);
        }
    };

    for (int j0 = 0; j0 < stride; j0 += 4)
    {
        transpose (stepPhases, phases, j0);
        transpose (stepAmplitudes, amplitudes, j0);
    }

    VectorSin::process (phases, sines, numPings * stride);

    // Four steps at a time, the pings added in their order, as foreseeSums adds them.
    for (int j = 0; j < stride; j += 4)
    {
        auto sum = _mm_setzero_ps();

        for (size_t k = 0; k < (size_t) numPings; ++k)
        {
            const auto at = k * (size_t) stride + (size_t) j;
            const auto a = _mm_load_ps (amplitudes + at);
            const auto term = _mm_mul_ps (_mm_load_ps (sines + at), a);
            // The mask turns a silent ping's term into +0, matching next(), which skips such a
            // ping.
            sum = _mm_add_ps (sum, _mm_and_ps (_mm_cmpgt_ps (a, threshold), term));
        }

        _mm_store_ps (sums + j, sum);
    }

    // Only count values are shaped, so the padding sums go no further.
    VectorTanh::processScaled (sums, output, sizzleDrive, count);
}

bool SizzleGenerator::lookaheadCovers() const noexcept
{
    // A new ping redoes its own steps of the run when it starts; anything else that
    // moves a phase only costs the foreseen values, which the steps check.
    return ahead.position < ahead.size;
}

void SizzleGenerator::foresee() noexcept
{
    constexpr int length = Lookahead::length;
    // Position and size are set before the sums are made, because foreseeSums() reads the size.
    ahead.position = 0;
    ahead.size = length;

    // foreseePing for all pings at once, step by step, so their chains overlap.
    std::array<float, numPings> phase, amplitude;
    for (size_t k = 0; k < (size_t) numPings; ++k)
    {
        phase[k] = pings[k].phase;
        amplitude[k] = pings[k].amplitude;
    }

    for (size_t j = 0; j < (size_t) length; ++j)
        for (size_t k = 0; k < (size_t) numPings; ++k)
        {
            // Stored before the step advances, so entry 0 is the ping's present state.
            ahead.phases[k][j] = phase[k];
            ahead.amplitudes[k][j] = amplitude[k];

            if (amplitude[k] > sizzleAudibleAmplitude)
            {
                phase[k] += pings[k].phaseIncrement;
                amplitude[k] *= pings[k].decay;
            }
        }

    // Silent pings get their sines too, so every stored sine belongs to its stored phase.
    VectorSin::process (ahead.phases[0].data(), ahead.sines[0].data(), numPings * length);
    foreseeSums (0);
}

void SizzleGenerator::foreseePing (size_t k, int from) noexcept
{
    // The same float steps next() takes.
    auto phase = pings[k].phase;
    auto amplitude = pings[k].amplitude;

    // Earlier entries have already been played and stay as they are. The sines for the new phases
    // are left to the caller.
    for (auto j = (size_t) from; j < (size_t) ahead.size; ++j)
    {
        ahead.phases[k][j] = phase;
        ahead.amplitudes[k][j] = amplitude;

        if (amplitude > sizzleAudibleAmplitude)
        {
            phase += pings[k].phaseIncrement;
            amplitude *= pings[k].decay;
        }
    }
}

void SizzleGenerator::foreseeSums (int from) noexcept
{
    // Four steps at a time, the pings added in their order. A silent ping adds
    // +0, which leaves the sum as skipping it does: the sum starts at +0 and so
    // is never -0.
    const auto threshold = _mm_set1_ps (sizzleAudibleAmplitude);
    auto j = (size_t) from;

    // The start can be any step, so the loads and stores are unaligned.
    for (; j + 4 <= (size_t) ahead.size; j += 4)
    {
        auto sum = _mm_setzero_ps();

        for (size_t k = 0; k < (size_t) numPings; ++k)
        {
            const auto amplitude = _mm_loadu_ps (ahead.amplitudes[k].data() + j);
            const auto term = _mm_mul_ps (_mm_loadu_ps (ahead.sines[k].data() + j), amplitude);
            sum = _mm_add_ps (sum, _mm_and_ps (_mm_cmpgt_ps (amplitude, threshold), term));
        }

        _mm_storeu_ps (ahead.sums.data() + j, sum);
    }

    // Finishes what is left after the groups of four: with 10 steps to go, two groups take 8 and
    // this loop the last 2, adding in the same order.
    for (; j < (size_t) ahead.size; ++j)
    {
        float sum = 0.0f;

        for (size_t k = 0; k < (size_t) numPings; ++k)
            if (ahead.amplitudes[k][j] > sizzleAudibleAmplitude)
                sum += ahead.sines[k][j] * ahead.amplitudes[k][j];

        ahead.sums[j] = sum;
    }

    VectorTanh::processScaled (ahead.sums.data() + from, ahead.shaped.data() + from, sizzleDrive, ahead.size - from);
}
