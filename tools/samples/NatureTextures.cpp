// Textures of places: water, rain, streets, rooms full of people.

#include "Scatter.h"
#include "Textures.h"
#include "Voices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace SampleLibrary
{
namespace
{
/** Noise whose level swells and fades slowly, as wind or distant traffic does. */
std::function<double()> swellingNoise (Rng rng, double lowCutHz, double highCutHz, double rate, int colour, double swellSeconds, double depth)
{
    // The fork order is part of the sound: the noise takes the first fork of this function's own
    // copy of the generator and the drift the second, so swapping the two lines changes the result
    // for a given seed.
    auto noise = filteredNoise (rng.fork(), lowCutHz, highCutHz, rate, colour);
    // The returned function holds this generator as well as the drift, so the object passed to
    // Drift by reference lives as long as the function does. Copies of the function share one
    // drift through the pointers.
    auto driftRng = std::make_shared<Rng> (rng.fork());
    auto drift = std::make_shared<Drift> (*driftRng, swellSeconds * rate);
    // The swell multiplies the noise around a level of 1: at depth 0.5, a drift value of -1 halves
    // it and a value of 1 raises it to 1.5.
    return [noise, driftRng, drift, depth]() mutable { return noise() * (1.0 + depth * drift->next()); };
}

/** A passing car: a band of tyre and engine noise that rises, sweeps down a
    little as it passes (Doppler) and fades. */
std::vector<double> passingCar (double rate, double seconds, Rng& rng)
{
    std::vector<double> out ((size_t) std::lround (seconds * rate));
    auto noise = filteredNoise (rng.fork(), 60.0, 9000.0, rate, 1);
    Biquad band;
    // This is the pitch at the moment of passing; the sweep runs from 1.25 to 0.75 times it, so a
    // centre of 600 Hz falls from 750 Hz to 450 Hz.
    const auto centre = rng.range (300.0, 900.0);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto t = (double) i / (double) out.size();
        if (i % 64 == 0)
            band.design (Biquad::Shape::bandPass, centre * (1.25 - 0.5 * t), 0.8, rate);
        // The cubed half sine starts at zero and ends close to it, so the car enters and leaves
        // without a click. Cubing keeps it quiet for longer at both ends: a quarter of the way in,
        // the level is only about 0.35.
        const auto hump = std::pow (std::sin (pi * t), 3.0);
        out[i] = band.process (noise()) * hump * 3.0;
    }
    return out;
}

/** A car horn: two detuned buzzy tones. */
std::vector<double> horn (double rate, Rng& rng)
{
    std::vector<double> out ((size_t) std::lround (rng.range (0.2, 0.6) * rate));
    const auto hz = rng.range (330.0, 480.0);
    Biquad body (Biquad::Shape::lowPass, 2500.0, 0.7, rate);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto t = (double) i / rate;
        // The level ramps up over 10 ms and down over the last 20 ms. The shortest horn lasts 0.2
        // s, so the two ramps never meet.
        const auto edge = std::min ({ 1.0, t / 0.01, ((double) out.size() - (double) i) / (0.02 * rate) });
        // The tanh flattens each sine into a nearly square wave, which gives the buzz. The ratio
        // of 1.26 puts the second tone about a major third above the first.
        const auto tone = std::tanh (3.0 * std::sin (twoPi * hz * t)) + std::tanh (3.0 * std::sin (twoPi * hz * 1.26 * t));
        out[i] = body.process (tone) * edge * 0.5;
    }
    return out;
}

/** A short song phrase: a few chirps in a row. */
void birdPhrase (Canvas& canvas, int64_t at, double gain)
{
    auto& rng = canvas.rng;
    const auto base = rng.range (2200.0, 5000.0);
    const auto notes = 2 + (int) (rng.nextBits() % 5);
    // One position is drawn for the whole phrase, so that its notes come from the same bird.
    const auto p = canvas.pan (rng);
    auto offset = at;
    for (int k = 0; k < notes; ++k)
    {
        const auto seconds = rng.range (0.03, 0.12);
        const auto from = base * rng.range (0.8, 1.2);
        canvas.addEvent (offset, chirp (canvas.rate(), from, from * rng.range (0.6, 1.7), seconds), gain, p);
        // The next note starts after this one's full length plus a gap of 20 to 80 ms, so a 0.1 s
        // note with a 0.05 s gap moves the offset by 7200 samples at 48 kHz.
        offset += (int64_t) ((seconds + rng.range (0.02, 0.08)) * canvas.rate());
    }
}

/** One talker of a murmuring crowd: a voiced buzz through two formants that
    glide from syllable to syllable, in phrases with pauses. */
std::function<double()> talker (Rng rng, double rate, double murmurHz)
{
    // The voice's state sits behind a shared pointer, so a copy of the returned function continues
    // the same voice instead of starting a second one.
    struct State
    {
        Rng rng;
        double rate;
        double pitch, phase = 0.0;
        // With these values the second call already begins a new syllable, and since phraseLeft is
        // 0 it is a pause. Each talker therefore starts silent.
        double syllable = 0.0, syllableLength = 1.0;
        double f1 = 500.0, f2 = 1500.0, f1Target = 500.0, f2Target = 1500.0;
        double loudness = 0.0, loudnessTarget = 0.0;
        int phraseLeft = 0;
        int counter = 0;
        Biquad formant1, formant2, muffle;
        State (Rng r, double fs, double murmur) : rng (r), rate (fs), pitch (r.range (95.0, 240.0))
        {
            muffle.design (Biquad::Shape::lowPass, murmur, 0.7, fs);
        }
    };
    auto s = std::make_shared<State> (rng, rate, murmurHz);

    return [s]
    {
        auto& v = *s;
        if (v.syllable >= v.syllableLength)
        {
            // Next syllable: new vowel targets, or a pause between phrases.
            v.syllable = 0.0;
            v.syllableLength = v.rng.range (0.12, 0.28) * v.rate;
            // A pause sets the count to between 3 and 11, and each later syllable takes one off,
            // so a count of 3 gives exactly three voiced syllables before the next pause.
            if (v.phraseLeft-- <= 0)
            {
                v.phraseLeft = 3 + (int) (v.rng.nextBits() % 9);
                v.loudnessTarget = 0.0;
                // A pause lasts one to four times a syllable's length. The formant targets stay as
                // they were, as nothing new is spoken.
                v.syllableLength *= v.rng.range (1.0, 4.0);
            }
            else
            {
                v.loudnessTarget = v.rng.range (0.4, 1.0);
                v.f1Target = v.rng.range (300.0, 850.0);
                v.f2Target = v.rng.range (900.0, 2400.0);
            }
        }
        v.syllable += 1.0;

        // One-pole smoothing with a 30 ms time constant: the formants and the loudness cover about
        // 63% of the way to their targets in that time. Without it, syllables and pauses would
        // begin with a jump.
        const auto glide = 1.0 - std::exp (-1.0 / (0.03 * v.rate));
        v.f1 += (v.f1Target - v.f1) * glide;
        v.f2 += (v.f2Target - v.f2) * glide;
        v.loudness += (v.loudnessTarget - v.loudness) * glide;
        // The formants move slowly enough to redesign their filters only every 32 samples. The
        // counter starts at 0, so both are designed before they process their first sample.
        if (v.counter++ % 32 == 0)
        {
            v.formant1.design (Biquad::Shape::bandPass, v.f1, 6.0, v.rate);
            v.formant2.design (Biquad::Shape::bandPass, v.f2, 8.0, v.rate);
        }

        // Intonation: the pitch falls a little over each syllable.
        const auto hz = v.pitch * (1.1 - 0.2 * v.syllable / v.syllableLength);
        // The phase is accumulated rather than computed from time, because the pitch changes with
        // every sample and would otherwise make the wave jump. Removing the whole part keeps it
        // from 0 up to 1, as the sawtooth below needs.
        v.phase += hz / v.rate;
        v.phase -= std::floor (v.phase);
        const auto buzz = 2.0 * v.phase - 1.0 + v.rng.bipolar() * 0.15;
        const auto voiced = v.formant1.process (buzz) * 1.0 + v.formant2.process (buzz) * 0.6;
        // Loudness is applied after the filters, which keep running through the pauses.
        return v.muffle.process (voiced) * v.loudness * 2.0;
    };
}

/** Early reflections of a room, added in place; they wrap like everything else. */
void addRoom (Canvas& canvas, double amount)
{
    if (amount <= 0.0)
        return;

    static constexpr std::array<double, 6> delaysSeconds { 0.011, 0.019, 0.027, 0.041, 0.057, 0.083 };
    const auto n = canvas.length();
    for (int c = 0; c < canvas.channels(); ++c)
    {
        // This must be a copy: out is the same channel and is changed below, so reading from it
        // would feed earlier reflections into later ones.
        const auto dry = canvas.audio[(size_t) c];
        auto& out = canvas.audio[(size_t) c];
        for (size_t k = 0; k < delaysSeconds.size(); ++k)
        {
            // Each side hears a different set of reflections.
            const auto delay = (int) std::lround (delaysSeconds[k] * (1.0 + 0.13 * c) * canvas.rate());
            // Each reflection is a quarter weaker than the one before and has the opposite sign:
            // an amount of 0.2 gives 0.2, -0.15, 0.1125 and so on.
            const auto gain = amount * std::pow (0.75, (double) k) * (k % 2 == 0 ? 1.0 : -1.0);
            // The read position wraps, so the loop's end echoes into its start. Reducing the delay
            // first handles delays longer than the file: with n = 1000, a delay of 1300 and i =
            // 100, the sample read is 800.
            for (int i = 0; i < n; ++i)
                out[(size_t) i] += dry[(size_t) ((i - delay % n + n) % n)] * gain;
        }
    }
}
} // namespace

void bubbles (Canvas& canvas, const BubbleStyle& style)
{
    auto& rng = canvas.rng;
    scatter (canvas, style.bubblesPerSecond, [&] (int64_t at)
             {
                 // Small bubbles ring higher and shorter.
                 const auto hz = style.lowHz * std::pow (style.highHz / style.lowHz, rng.uniform());
                 // The ring time falls with the square root of the frequency, so a bubble at four
                 // times lowHz rings half as long, before the random factor.
                 const auto decay = style.decaySeconds * std::sqrt (style.lowHz / hz) * rng.range (0.6, 1.4);
                 canvas.addEvent (at, bubble (canvas.rate(), hz, decay, rng.range (0.1, 0.6)), randomVelocity (rng), canvas.pan (rng));
             });

    if (style.water > 0.0)
        canvas.addBedPerChannel (style.water, [&] (int) { return swellingNoise (rng.fork(), 80.0, 2500.0, canvas.rate(), 1, 0.7, 0.5); });
}

// The layers draw from the canvas's one generator in turn, so reordering them or changing a
// layer's event count also changes the random values of the layers after it.
void rain (Canvas& canvas, const RainStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    scatter (canvas, style.dropsPerSecond, [&] (int64_t at)
             {
                 const auto hz = style.dropHz * std::pow (2.0, rng.bipolar());
                 // The exponent of 3 makes loud drops rarer than the default of 2 does: a uniform
                 // value of 0.5 gives a velocity of about 0.26 instead of 0.36.
                 canvas.addEvent (at, noiseBurst (rate, rng.range (0.002, 0.008), 0.0003, hz, 1.2, rng), randomVelocity (rng, 3.0), canvas.pan (rng));
             });

    // Big drops on puddles: a tick and a small bubble.
    scatter (canvas, style.bigDropsPerSecond, [&] (int64_t at)
             {
                 // The tick and its bubble share one position, so they are heard as a single drop.
                 const auto p = canvas.pan (rng);
                 canvas.addEvent (at, noiseBurst (rate, 0.004, 0.0002, 3000.0, 1.0, rng), 0.8, p);
                 canvas.addEvent (at + (int64_t) (0.002 * rate), bubble (rate, rng.range (1200.0, 3500.0), 0.03, 0.5), 0.5, p);
             });

    // The rate is fixed at 40 per second; roofTicks sets only how loud the ticks are.
    if (style.roofTicks > 0.0)
        scatter (canvas, 40.0, [&] (int64_t at) { canvas.addEvent (at, click (rate, 7000.0, rng), style.roofTicks * randomVelocity (rng), canvas.pan (rng)); });

    if (style.birdsPerSecond > 0.0)
        scatter (canvas, style.birdsPerSecond, [&] (int64_t at) { birdPhrase (canvas, at, 0.25 * randomVelocity (rng, 1.0)); });

    canvas.addBedPerChannel (style.bed, [&] (int) { return swellingNoise (rng.fork(), 200.0, style.bedHz, rate, 1, 1.5, 0.25); });

    if (style.traffic > 0.0)
        canvas.addBedPerChannel (style.traffic, [&] (int) { return swellingNoise (rng.fork(), 30.0, 250.0, rate, 2, 2.0, 0.5); });

    if (style.insects > 0.0)
    {
        // Cicada-like pulsing; frequencies fit the loop so it repeats exactly.
        const auto tone = canvas.loopFrequency (4600.0), pulse = canvas.loopFrequency (31.0);
        for (int c = 0; c < canvas.channels(); ++c)
            for (int i = 0; i < canvas.length(); ++i)
            {
                const auto t = (double) i / rate;
                // The fourth power narrows the pulses, taking a half-open gate down to about 0.06.
                // Adding the channel number to the phase offsets the pulsing by one radian between
                // neighbouring channels, while the tone itself stays in step.
                const auto gate = std::pow (0.5 + 0.5 * std::sin (twoPi * pulse * t + c), 4.0);
                canvas.audio[(size_t) c][(size_t) i] += style.insects * gate * std::sin (twoPi * tone * t);
            }
    }
}

void water (Canvas& canvas, const WaterStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    canvas.addBedPerChannel (style.roar, [&] (int) { return swellingNoise (rng.fork(), 40.0, style.roarHz, rate, 1, 0.9, 0.3); });
    canvas.addBedPerChannel (style.spray, [&] (int) { return swellingNoise (rng.fork(), 3000.0, 14000.0, rate, 0, 0.4, 0.4); });

    // The babble of a stream: narrow bands of noise that wobble quickly.
    for (int k = 0; k < 4; ++k)
    {
        // The four centres are 0.8 octaves apart: 350, about 609, 1061 and 1847 Hz.
        const auto centre = 350.0 * std::pow (2.0, k * 0.8);
        canvas.addBedPerChannel (style.babble * 0.5, [&] (int)
                                 {
                                     // The fast, deep swell is applied to wide noise before the
                                     // band filter, and each call forks its own generator, so
                                     // bands and channels wobble independently.
                                     auto noise = swellingNoise (rng.fork(), 20.0, 20000.0, rate, 0, 0.08, 0.9);
                                     auto band = std::make_shared<Biquad> (Biquad::Shape::bandPass, centre, 4.0, rate);
                                     return [noise, band]() mutable { return band->process (noise()) * 3.0; };
                                 });
    }

    scatter (canvas, style.gurglesPerSecond, [&] (int64_t at)
             { canvas.addEvent (at, bubble (rate, rng.range (180.0, 900.0), rng.range (0.02, 0.08), rng.range (0.3, 1.0)), 0.4 * randomVelocity (rng), canvas.pan (rng)); });
}

void ambience (Canvas& canvas, const AmbienceStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    canvas.addBedPerChannel (style.rumble, [&] (int) { return swellingNoise (rng.fork(), 25.0, 300.0, rate, 2, 2.5, 0.4); });

    if (style.wind > 0.0)
        canvas.addBedPerChannel (style.wind, [&] (int) { return swellingNoise (rng.fork(), 100.0, 900.0, rate, 1, 1.2, 0.8); });
    if (style.hiss > 0.0)
        canvas.addBedPerChannel (style.hiss, [&] (int) { return swellingNoise (rng.fork(), 2500.0, 12000.0, rate, 1, 0.6, 0.5); });

    // Scatter rounds the event count to a whole number, so a low rate can give none: 0.1 cars per
    // second over 4 s is 0.4, which becomes 0. A rate of zero needs no check for the same reason.
    scatter (canvas, style.carsPerSecond, [&] (int64_t at) { canvas.addEvent (at, passingCar (rate, rng.range (2.0, 4.0), rng), rng.range (0.3, 0.8), canvas.pan (rng)); });
    scatter (canvas, style.hornsPerSecond, [&] (int64_t at) { canvas.addEvent (at, horn (rate, rng), 0.25, canvas.pan (rng)); });
    scatter (canvas, style.birdsPerSecond, [&] (int64_t at) { birdPhrase (canvas, at, 0.3 * randomVelocity (rng, 1.0)); });

    // The level applies to each of the four talkers and is not divided among them as it is in
    // babble.
    if (style.voices > 0.0)
        for (int k = 0; k < 4; ++k)
            canvas.addPannedBed (style.voices, canvas.pan (rng), talker (rng.fork(), rate, 2500.0));

    if (style.trainClacks > 0.0)
    {
        // Wheels over rail joints: pairs of dull strikes at a steady pace.
        const auto joint = modalHit (rate, { { 110.0, 0.15, 1.0 }, { 260.0, 0.08, 0.6 }, { 610.0, 0.05, 0.4 } }, 0.006, rng);
        // The 0.9 s pace is adjusted so that whole pairs fill the loop and the gap across its seam
        // matches the others: 4 s gives 4 pairs, 1 s apart. At least one pair is kept for short
        // files.
        const auto pairs = std::max (1, (int) std::lround (canvas.seconds() / 0.9));
        const auto spacing = (double) canvas.length() / pairs;
        for (int k = 0; k < pairs; ++k)
        {
            const auto at = (int64_t) (k * spacing);
            canvas.addEvent (at, joint, style.trainClacks, 0.4);
            canvas.addEvent (at + (int64_t) (0.14 * rate), joint, style.trainClacks * 0.8, 0.6);
        }
    }

    if (style.squeal > 0.0)
    {
        // Both frequencies fit the loop, and so does the sevenfold wobble used below, being a
        // whole multiple. With the wobble at 0.5 Hz, that modulation runs at 3.5 Hz and bends the
        // tone by about 10.5 Hz either way.
        const auto hz = canvas.loopFrequency (2700.0), wobble = canvas.loopFrequency (0.5);
        for (int c = 0; c < canvas.channels(); ++c)
            for (int i = 0; i < canvas.length(); ++i)
            {
                const auto t = (double) i / rate;
                const auto swell = std::pow (0.5 + 0.5 * std::sin (twoPi * wobble * t), 6.0);
                canvas.audio[(size_t) c][(size_t) i] += style.squeal * swell * std::sin (twoPi * hz * t + 3.0 * std::sin (twoPi * wobble * 7.0 * t));
            }
    }
}

void babble (Canvas& canvas, const BabbleStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    // Independent voices add in power, so dividing by the square root of their number keeps the
    // crowd's level roughly constant: 16 talkers get 0.25 each. With no talkers the loop, and so
    // the division, is skipped.
    for (int k = 0; k < style.talkers; ++k)
        canvas.addPannedBed (1.0 / std::sqrt ((double) style.talkers), canvas.pan (rng), talker (rng.fork(), rate, style.murmurHz));

    // Glasses and cutlery.
    scatter (canvas, style.clinksPerSecond, [&] (int64_t at)
             {
                 const auto modes = metalModes (rng.range (1800.0, 3200.0), 0.8, 0.35, 5, rng);
                 canvas.addEvent (at, modalHit (rate, modes, 0.0005, rng), 0.15 * randomVelocity (rng), canvas.pan (rng));
             });

    // Laughter: a burst of short voiced "ha" pulses.
    scatter (canvas, style.laughsPerSecond, [&] (int64_t at)
             {
                 // Position and pitch are drawn once per laugh, so that its five pulses, 0.17 s
                 // apart, belong to one person.
                 const auto p = canvas.pan (rng);
                 const auto pitch = rng.range (180.0, 320.0);
                 for (int k = 0; k < 5; ++k)
                     canvas.addEvent (at + (int64_t) (k * 0.17 * rate), noiseBurst (rate, 0.12, 0.02, pitch * 4.0, 3.0, rng), 0.3, p);
             });

    // The room comes last because it reflects only what is already on the canvas; a layer added
    // after it would stay dry.
    addRoom (canvas, style.room);
}
} // namespace SampleLibrary
