#pragma once

#include "BiquadCoefficients.h"
#include "InlineRandom.h"
#include "dsp/TptFilter.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

/* The carriers generated inside the texture core, one sample per call at the
   core rate. Each record holds one channel's state. Records without a random
   source of their own draw from the channel's shared source, which the caller
   passes in; Velvet and Sizzle own theirs and reseed it with a fixed value in
   every prepare, so their sequences restart identically.

   A generator advances only when it is asked for a sample. Setters and the
   per-sample steps run on the audio thread and never allocate; prepare runs
   while audio is stopped. */

/** Refined pink-noise filter over white noise (carrier "Pink"). */
struct PinkGenerator
{
    std::array<float, 7> b {};

    void prepare() noexcept { reset(); }
    void reset() noexcept { b.fill (0.0f); }
    float next (juce::Random& random) noexcept;
    /** count samples, exactly as count calls of next give them. */
    void process (juce::Random& random, float* output, int count) noexcept;
};

/** Random clicks through two one-pole low-passes; brightness raises the click
    rate, opens the filter and near the top blends toward white noise. */
struct GeigerGenerator
{
    float rate = 44100.0f;
    float brightness = 0.5f;
    float clickRateHz = 0.0f;
    float clickProbability = 0.0f;
    float impulseDecay = 0.0f;
    float impulse = 0.0f;
    float filterCoef = 0.0f;
    float lowPass1 = 0.0f;
    float lowPass2 = 0.0f;
    float crackleShare = 0.0f;

    /** The coming filter outputs foreseen as if no click came, and their tanh
       made a run at a time through the exact block tanh. A step uses a foreseen
       tanh only when its own filter output has exactly the foreseen bits, so the
       output is what per-sample std::tanh gives; a click makes it foresee anew. */
    struct Lookahead
    {
        static constexpr int length = 32;
        std::array<float, length> lowPasses {}, shaped {};
        int position = 0, size = 0;
    };

    Lookahead ahead {};
    InlineRandomLimit<false> clickDraws;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    /** Applies the stored brightness, which the caller sets first. */
    void setBrightness() noexcept;
    float next (juce::Random& random) noexcept;
    /** count samples, exactly as count calls of next give them. */
    void process (juce::Random& random, float* output, int count) noexcept;

private:
    /** Up to one lookahead length of samples at once. */
    void processRun (juce::Random& random, float* output, int count) noexcept;
    /** A new run from this step's filter state. */
    void foresee() noexcept;
};

/** Velvet noise: one pulse of +-0.95 at a random place in every period. */
struct VelvetGenerator
{
    juce::Random random;
    float rate = 44100.0f;
    float brightness = 0.5f;
    float density = 0.0f;
    int period = 1;
    int counter = 0;
    int pulsePosition = 0;
    float pulseValue = 0.0f;

    void prepare (double sampleRate, int channel) noexcept;
    /** Brightness 0..1 sets 500 to 8000 pulses per second. */
    void setDensity (float newBrightness) noexcept;
    float next() noexcept;

private:
    void updatePeriod() noexcept;
    float nextPulse() noexcept;
};

/** Record hiss, rumble, crackles and pops. */
struct VinylGenerator
{
    float hiss0 = 0.0f, hiss1 = 0.0f, hiss2 = 0.0f;
    int crackleCounter = 0;
    float crackle = 0.0f;
    int popCounter = 0;
    float pop = 0.0f;
    float hissLowPass = 0.0f;
    float rumble = 0.0f;
    float hissLowPassCoef = 0.0f;
    float rumbleCoef = 0.0f;
    float crackleDecay = 0.0f;
    float popDecay = 0.0f;
    int crackleMinInterval = 0, crackleRandomRange = 1, popMinInterval = 0, popRandomRange = 1;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    float next (juce::Random& random) noexcept;
    /** count samples, exactly as count calls of next give them. */
    void process (juce::Random& random, float* output, int count) noexcept;

private:
    /** One step of the state; returns what the saturation is applied to. */
    float step (InlineRandom& random) noexcept;
};

/** Sample-and-hold noise on a coarse grid; brightness lengthens the hold and
    lowers the number of levels. */
struct CrushGenerator
{
    float brightness = 0.5f;
    float levels = 1.0f;
    int holdLength = 1;
    int holdCounter = 0;
    float heldValue = 0.0f;

    void prepare() noexcept;
    void setAmount (float newBrightness) noexcept;
    float next (juce::Random& random) noexcept;

private:
    void updateGrid() noexcept;
};

/** juce::dsp::StateVariableTPTFilter's band-pass with its float steps in their
    order, made inline so a run keeps the state in registers. */
struct TptBandPass
{
    float g = 0.0f, h = 0.0f, r2 = 0.0f, s1 = 0.0f, s2 = 0.0f;

    /** The coefficients as the JUCE filter derives them; the state stays. */
    void setCutoff (double sampleRate, float cutoffHz, float resonance) noexcept;
    void reset() noexcept { s1 = s2 = 0.0f; }

    float process (float input) noexcept { return tpt::step (input, g, g + r2, h, s1, s2).band; }
};

/** White noise through three vowel formants; the second channel's formants
    sit 5 % higher. */
struct VoiceGenerator
{
    std::array<TptBandPass, 3> formants;

    void prepare (double sampleRate, bool secondChannel);
    float next (juce::Random& random) noexcept;
    /** count samples, exactly as count calls of next give them. */
    void process (juce::Random& random, float* output, int count) noexcept;
};

/** White noise through one narrow band-pass whose centre follows brightness. */
struct ResonantGenerator
{
    TptBandPass filter;
    double sampleRate = 44100.0;
    float rate = 44100.0f;
    float brightness = 0.5f;

    void prepare (double newSampleRate);
    /** Applies the stored brightness, which the caller sets first. */
    void setBrightness() noexcept;
    float next (juce::Random& random) noexcept;
    /** count samples, exactly as count calls of next give them. */
    void process (juce::Random& random, float* output, int count) noexcept;
};

/** A detuned receiver: swept band-pass noise, two warbling tones, slow fades,
    dropouts and crackle. */
struct RadioGenerator
{
    float rate = 44100.0f;
    BiquadCoefficients bandPass;
    float z1 = 0.0f, z2 = 0.0f;
    int sampleCounter = 0;
    float sweepPhase = 0.0f;
    float sweepIncrement = 0.0f;
    float tonePhase1 = 0.0f, tonePhase2 = 0.0f;
    float warblePhase1 = 0.0f, warblePhase2 = 0.0f;
    float warbleIncrement1 = 0.0f, warbleIncrement2 = 0.0f;
    float fadeLevel = 1.0f;
    float fadeThreshold = 1.0f;
    int burstCountdown = 0;
    int burstMinLength = 0;
    int burstRandomLength = 1;
    float burstProbability = 0.0f;
    float burstGain = 1.0f;
    int crackleCounter = 0;
    int crackleMinInterval = 0;
    int crackleRandomRange = 1;
    float crackle = 0.0f;

    /** The tones' coming arguments foreseen from their phases (which nothing
       random touches) and their sines, made a run at a time through the exact
       block sine. A step uses a foreseen sine only when its own argument has
       exactly the foreseen bits, so the output is what per-sample std::sin gives. */
    struct Lookahead
    {
        static constexpr int length = 64;
        // [0][j] and [1][j]: the first and second warble or tone at step j.
        std::array<std::array<float, length>, 2> warbleArguments {}, warbleSines {}, toneStarts {}, toneArguments {}, toneSines {};
        int position = 0, size = 0;
    };

    Lookahead ahead {};
    InlineRandomLimit<true> fadeDraws;
    InlineRandomLimit<false> burstDraws;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    /** Band-pass with 0 dB peak at centreHz (kept between 50 Hz and 0.45 x rate). */
    void setBandPass (float centreHz, float q) noexcept;
    float next (juce::Random& random) noexcept;
    /** count samples, exactly as count calls of next give them. */
    void process (juce::Random& random, float* output, int count) noexcept;

private:
    /** Up to one lookahead length of samples at once. */
    void processRun (juce::Random& random, float* output, int count) noexcept;
    /** A new run from this step, whose warble phases have just advanced. */
    void foresee() noexcept;
};

/** Short high sine pings, at most six sounding at once. */
struct SizzleGenerator
{
    struct Ping
    {
        float phase = 0.0f;
        float phaseIncrement = 0.0f;
        float amplitude = 0.0f;
        float decay = 0.0f;
    };

    static constexpr int numPings = 6;

    /** The coming samples foreseen from the pings as they are, assuming no new
       ping starts: each sounding ping's phases and their sines, and the sums
       with their tanh, made a run at a time through the exact block functions.
       A step uses a foreseen value only when its own argument has exactly the
       foreseen bits, so the output is what per-sample std::sin and std::tanh
       give whatever happens; a new ping makes the next step foresee anew. */
    struct Lookahead
    {
        static constexpr int length = 64;
        std::array<std::array<float, length>, numPings> phases {}, sines {}, amplitudes {};
        std::array<float, length> sums {}, shaped {};
        int position = 0, size = 0;
    };

    std::array<Ping, numPings> pings {};
    Lookahead ahead {};
    InlineRandomLimit<false> pingDraws;
    int nextPing = 0;
    juce::Random random;
    float rate = 44100.0f;
    float brightness = 0.5f;
    float pingRateHz = 0.0f;
    float pingProbability = 0.0f;
    float decaySeconds = 0.0f;
    float minFrequency = 3500.0f;
    float maxFrequency = 12000.0f;

    void prepare (double sampleRate, int channel) noexcept;
    /** Brightness 0..1 sets 200 to 4000 pings per second and shortens them. */
    void setBrightness (float newBrightness) noexcept;
    /** Re-applies the stored brightness. */
    void update() noexcept;
    float next() noexcept;
    /** count samples, exactly as count calls of next give them. */
    void process (float* output, int count) noexcept;

private:
    /** Up to one lookahead length of samples at once. */
    void processRun (float* output, int count) noexcept;
    /** Whether the lookahead holds this step's phase for every sounding ping. */
    bool lookaheadCovers() const noexcept;
    /** A new run from this step on. */
    void foresee() noexcept;
    /** Ping k's phases, sines and amplitudes from step `from` to the run's end. */
    void foreseePing (size_t k, int from) noexcept;
    /** The sums and their tanh from step `from` to the run's end. */
    void foreseeSums (int from) noexcept;
};

/** White noise in -1..1 (carrier "White"). */
inline float nextWhiteSample (juce::Random& random) noexcept
{
    return 2.0f * random.nextFloat() - 1.0f;
}
