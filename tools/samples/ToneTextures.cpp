// Textures with pitch or machinery in them: mains hum, radio noise, digital
// glitches, a choir and phased drones.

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
/** Multiplies every channel by a gain curve (applied at whatever it returns per position). */
template <typename Gain>
void shape (Canvas& canvas, Gain&& gainAt)
{
    for (int i = 0; i < canvas.length(); ++i)
    {
        // The gain is asked for once per frame and applied to all channels alike, so the balance
        // between them is kept.
        const auto g = gainAt (i);
        for (auto& channel : canvas.audio)
            channel[(size_t) i] *= g;
    }
}

/** Fades the ends of a short event so its edges do not click. */
void fadeEdges (std::vector<double>& event, size_t fadeLength)
{
    // Capping the fade at half the event keeps the two ramps from overlapping. An event of one
    // sample gives n = 0, which skips the loop and its division. With n = 24 the first and last
    // samples become 0, and sample 12 from either end is halved.
    const auto n = std::min (fadeLength, event.size() / 2);
    for (size_t i = 0; i < n; ++i)
    {
        const auto g = (double) i / (double) n;
        event[i] *= g;
        event[event.size() - 1 - i] *= g;
    }
}

// Formant centres and relative gains of a few sung vowels.
struct Vowel
{
    std::array<double, 3> hz;
    std::array<double, 3> gain;
};

Vowel vowelFor (char letter)
{
    switch (letter)
    {
        case 'a': return { { 800.0, 1150.0, 2900.0 }, { 1.0, 0.5, 0.12 } };
        case 'e': return { { 400.0, 1600.0, 2700.0 }, { 1.0, 0.35, 0.12 } };
        case 'i': return { { 300.0, 2100.0, 3000.0 }, { 1.0, 0.25, 0.1 } };
        case 'o': return { { 450.0, 800.0, 2830.0 }, { 1.0, 0.6, 0.05 } };
        // Letters without a case of their own, 'u' among them, get this darkest set.
        default:  return { { 325.0, 700.0, 2700.0 }, { 1.0, 0.3, 0.03 } };
    }
}

constexpr double singersFormantHz = 3200.0, singersFormantWidthHz = 500.0, singersFormantGain = 0.35;
// Harmonics up to here: the breathy top of a voice carries much of its presence.
constexpr double highestHarmonicHz = 10000.0;

/** Harmonic weight of a voice through a vowel's formants. */
double formantWeight (const Vowel& vowel, double hz)
{
    // A small floor, so harmonics that fall between the formants are not lost entirely.
    double weight = 0.02;
    for (size_t k = 0; k < 3; ++k)
    {
        // One bandwidth away from its centre a formant's contribution has halved. The first
        // formant of 'a' has a bandwidth of 80 + 800 * 0.06 = 128 Hz, so it adds 1.0 at 800 Hz and
        // 0.5 at 928 Hz.
        const auto bandwidth = 80.0 + vowel.hz[k] * 0.06;
        const auto d = (hz - vowel.hz[k]) / bandwidth;
        weight += vowel.gain[k] / (1.0 + d * d);
    }
    // The singer's formant: trained voices ring near 3 kHz whatever the vowel.
    const auto ring = (hz - singersFormantHz) / singersFormantWidthHz;
    return weight + singersFormantGain / (1.0 + ring * ring);
}
} // namespace

void hum (Canvas& canvas, const HumStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;
    const auto mains = canvas.loopFrequency (style.mainsHz);
    const auto wobbleHz = canvas.loopFrequency (0.7);

    for (int c = 0; c < canvas.channels(); ++c)
    {
        auto& out = canvas.audio[(size_t) c];
        for (int i = 0; i < canvas.length(); ++i)
        {
            const auto phase = twoPi * mains * (double) i / rate;
            double value = 0.0;
            for (int h = 1; h <= style.harmonics; ++h)
            {
                // With oddBoost 0.5 the third harmonic weighs 1.5 / 3^0.8 = 0.62 and the second 1
                // / 2^0.8 = 0.57, so the odd one wins although it is higher.
                const auto odd = h % 2 == 1 ? 1.0 + style.oddBoost : 1.0;
                // The offset grows with h, so a channel's whole harmonic series is shifted in time
                // by 0.3 radians of the fundamental per channel index. The wave shape stays the
                // same while the channels differ.
                value += std::sin (h * phase + 0.3 * h * c) * odd / std::pow ((double) h, 0.8);
            }
            // The buzz of a loaded transformer: a hard-clipped twice-mains tone.
            value += style.buzz * std::tanh (6.0 * std::sin (2.0 * phase)) * 0.5;
            const auto wobble = 1.0 + style.wobble * std::sin (twoPi * wobbleHz * (double) i / rate);
            out[(size_t) i] += value * wobble * 0.2;
        }
    }

    // Arcing: short clusters of sharp crackle with a hiss behind them.
    scatter (canvas, style.arcsPerSecond, [&] (int64_t at)
             {
                 const auto p = canvas.pan (rng, 0.5);
                 // A cluster has 5 to 24 clicks within 80 ms, sharing one pan position so that
                 // they read as a single arc. The 90 ms burst below starts with them and spans the
                 // cluster.
                 const auto count = 5 + (int) (rng.nextBits() % 20);
                 for (int k = 0; k < count; ++k)
                     canvas.addEvent (at + (int64_t) (rng.uniform() * 0.08 * rate), click (rate, 9000.0, rng), 0.8 * randomVelocity (rng), p);
                 canvas.addEvent (at, noiseBurst (rate, 0.09, 0.005, 6000.0, 0.7, rng), 0.3, p);
             });

    if (style.hiss > 0.0)
        canvas.addBedPerChannel (style.hiss, [&] (int) { return filteredNoise (rng.fork(), 2000.0, 12000.0, rate); });
}

void noiseBed (Canvas& canvas, const NoiseBedStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    canvas.addBedPerChannel (1.0, [&] (int)
                             {
                                 auto noise = filteredNoise (rng.fork(), style.lowCutHz, style.highCutHz, rate, style.colour);
                                 auto driftRng = std::make_shared<Rng> (rng.fork());
                                 // The drift runs on its own forked generator. Both are held by
                                 // shared pointers in the returned closure, so they outlive this
                                 // call, and copies of the closure advance one common drift. At 48
                                 // kHz and 6 Hz the drift gets a period of 8000 samples.
                                 auto drift = std::make_shared<Drift> (*driftRng, rate / style.flutterHz);
                                 const auto depth = style.flutter;
                                 return [noise, driftRng, drift, depth]() mutable { return noise() * (1.0 + depth * drift->next()); };
                             });

    if (style.whine > 0.0)
    {
        // A heterodyne whistle drifting in pitch, as between two stations.
        const auto centre = canvas.loopFrequency (1700.0), sweep = canvas.loopFrequency (0.5);
        for (int c = 0; c < canvas.channels(); ++c)
            for (int i = 0; i < canvas.length(); ++i)
            {
                const auto t = (double) i / rate;
                // Differentiating the phase gives a frequency of centre + 900 * cos (...), so the
                // whistle swings 900 Hz either way whatever the sweep rate: roughly 800 to 2600 Hz
                // around 1700. Dividing by sweep is what keeps that width fixed.
                canvas.audio[(size_t) c][(size_t) i] += style.whine * std::sin (twoPi * centre * t + 900.0 / sweep * std::sin (twoPi * sweep * t));
            }
    }

    scatter (canvas, style.crackle * 60.0, [&] (int64_t at) { canvas.addEvent (at, click (rate, 8000.0, rng), 0.8 * randomVelocity (rng), canvas.pan (rng)); });

    if (style.dropoutsPerSecond > 0.0)
    {
        // Fades out of the signal and back; the curve wraps like the audio.
        std::vector<double> gain ((size_t) canvas.length(), 1.0);
        scatter (canvas, style.dropoutsPerSecond, [&] (int64_t at)
                 {
                     const auto length = (int64_t) (rng.range (0.05, 0.4) * rate);
                     const auto depth = rng.range (0.6, 0.97);
                     for (int64_t i = 0; i < length; ++i)
                     {
                         const auto dip = std::sin (pi * (double) i / (double) length);
                         // Multiplying lets overlapping dropouts deepen each other without the
                         // gain turning negative, as the factor stays at 0.03 or above. A lone
                         // dropout of depth 0.6 reaches a gain of 0.4 at its middle.
                         gain[(size_t) ((at + i) % canvas.length())] *= 1.0 - depth * dip * dip;
                     }
                 });
        shape (canvas, [&] (int i) { return gain[(size_t) i]; });
    }
}

void glitch (Canvas& canvas, const GlitchStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;
    const auto stepSamples = canvas.beatSamples() / 4.0;
    const auto steps = canvas.hasTempo() ? canvas.beats() * 4 : (int) (canvas.seconds() * 8.0);
    const auto total = style.blips + style.crushed + style.stutters + style.chirps + style.rests;
    std::vector<double> previous;

    // stepsPerEvent has to be at least 1, or the loop would not advance.
    for (int s = 0; s < steps; s += style.stepsPerEvent)
    {
        // An event fills 35 to 100 percent of its slot, which leaves gaps of varying size. The
        // minimum of 32 samples also matters to the stutter branch, whose slices of at least 16
        // samples must fit inside the previous event.
        const auto length = (size_t) std::max (32.0, stepSamples * style.stepsPerEvent * rng.range (0.35, 1.0));
        std::vector<double> event (length, 0.0);
        // A weighted draw: the weights are subtracted in turn and the first to take pick below
        // zero wins. With the default weights the total is 4, so a draw of 0.6 gives 2.4, then
        // 1.4, 0.4 and -0.6, which selects the stutter.
        auto pick = rng.uniform() * total;
        const auto accent = s % 4 == 0 ? 1.0 : 0.7;

        if ((pick -= style.blips) < 0.0)
        {
            // pitchesHz must not be empty, because its size is the divisor here. One blip in four
            // sounds an octave higher.
            const auto hz = style.pitchesHz[(size_t) (rng.nextBits() % style.pitchesHz.size())] * (rng.chance (0.25) ? 2.0 : 1.0);
            // The envelope falls to 1 percent over the event, however long that is.
            const auto decay = std::exp (std::log (0.01) / (double) length);
            double envelope = 1.0, phase = 0.0;
            for (auto& value : event)
            {
                phase += hz / rate;
                // The phase counts cycles, so its fractional part tells which half of the square
                // wave this sample is in.
                value = (phase - std::floor (phase) < 0.5 ? 0.6 : -0.6) * envelope;
                envelope *= decay;
            }
        }
        else if ((pick -= style.crushed) < 0.0)
        {
            // Noise held and requantised: the sound of a starved converter.
            const auto levels = std::pow (2.0, style.bitDepth * rng.range (0.5, 1.0));
            // At 48 kHz a holdHz of 4000 holds a value for 8 to 48 samples. The minimum of 1 keeps
            // the modulo below from dividing by zero.
            const auto hold = std::max (1, (int) (rate / (style.holdHz * rng.range (0.25, 1.5))));
            double held = 0.0;
            for (size_t i = 0; i < length; ++i)
            {
                if (i % (size_t) hold == 0)
                    held = std::round (rng.bipolar() * levels) / levels;
                event[i] = held * 0.8;
            }
        }
        else if ((pick -= style.stutters) < 0.0 && ! previous.empty())
        {
            // The last event again, retriggered in ever shorter slices.
            const auto slice = std::max ((size_t) 16, previous.size() / (rng.chance (0.5) ? 4 : 2));
            for (size_t i = 0; i < length; ++i)
                event[i] = previous[i % slice] * 0.9;
        }
        else if ((pick -= style.chirps) < 0.0)
        {
            const auto from = rng.range (2000.0, 6000.0), to = rng.range (60.0, 400.0);
            double phase = 0.0;
            for (size_t i = 0; i < length; ++i)
            {
                const auto t = (double) i / (double) length;
                // The pitch glides by equal ratios: from 4000 to 250 Hz it passes 1000 Hz halfway.
                // Summing the phase sample by sample keeps the wave continuous while the frequency
                // changes.
                phase += twoPi * from * std::pow (to / from, t) / rate;
                event[i] = std::sin (phase + 2.0 * std::sin (phase * 0.5)) * (1.0 - t);
            }
        }
        else
        {
            // A rest leaves previous untouched, so a later stutter repeats the last event that
            // sounded.
            continue;
        }

        fadeEdges (event, (size_t) (0.0005 * rate));
        const auto at = (int64_t) std::llround (s * stepSamples);
        canvas.addEvent (at, event, accent, canvas.pan (rng, 0.8));
        // Stored after the edge fade, so a stutter's slices begin at zero when they retrigger.
        previous = event;
    }

    if (style.hum > 0.0)
    {
        // Two octaves below the first pitch, for example 55 Hz under 220 Hz.
        const auto hz = canvas.loopFrequency (style.pitchesHz.front() * 0.25);
        for (auto& channel : canvas.audio)
            for (int i = 0; i < canvas.length(); ++i)
                channel[(size_t) i] += style.hum * std::tanh (3.0 * std::sin (twoPi * hz * (double) i / rate));
    }
}

void choir (Canvas& canvas, const ChoirStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;
    const auto barSamples = canvas.beatSamples() * 4.0;
    const auto bars = std::max (1, (int) std::lround (canvas.length() / barSamples));
    const auto overlap = (size_t) (0.25 * barSamples);

    for (int bar = 0; bar < bars; ++bar)
    {
        // Chords and vowels cycle independently when there are more bars than entries. Neither
        // list may be empty, since their sizes are divisors.
        const auto& chord = style.chords[(size_t) bar % style.chords.size()];
        const auto vowel = vowelFor (style.vowels[(size_t) bar % style.vowels.size()]);
        // The extra quarter bar is the crossfade. Half of it lies before the bar line and half
        // after the next one.
        const auto length = (size_t) barSamples + overlap;
        const auto voices = (int) chord.size() * style.voicesPerNote;

        for (int v = 0; v < voices; ++v)
        {
            const auto note = chord[(size_t) (v / style.voicesPerNote)];
            // Centres the detuning on the note: three voices get -1, 0 and 1, which at 9 cents
            // means 9 cents flat, in tune and 9 cents sharp. Two voices get -0.5 and 0.5.
            const auto spread = (double) (v % style.voicesPerNote) - (style.voicesPerNote - 1) * 0.5;
            const auto hz = 440.0 * std::pow (2.0, (note - 69) / 12.0 + spread * style.detuneCents / 1200.0);
            // Separate vibrato rates and phases keep the voices from moving in step, so they sound
            // like several singers.
            const auto vibratoHz = rng.range (4.6, 5.8), vibratoPhase = rng.uniform() * twoPi;
            const auto harmonics = std::max (1, (int) (highestHarmonicHz / hz));
            std::vector<double> weights ((size_t) harmonics + 1);
            // Weights are worked out once per voice from the pitch without vibrato, which keeps
            // the formant sums out of the sample loop. Slot 0 is unused, so that the index is the
            // harmonic number.
            for (int h = 1; h <= harmonics; ++h)
                weights[(size_t) h] = formantWeight (vowel, hz * h) / std::sqrt ((double) h);

            std::vector<double> event (length, 0.0);
            double phase = rng.uniform() * twoPi;
            for (size_t i = 0; i < length; ++i)
            {
                const auto t = (double) i / rate;
                phase += twoPi * hz * (1.0 + 0.004 * std::sin (twoPi * vibratoHz * t + vibratoPhase)) / rate;
                // All harmonics of sin (h x) from one sine and cosine by the Chebyshev recurrence.
                const auto s1 = std::sin (phase), twoCos = 2.0 * std::cos (phase);
                // The recurrence is sin ((h + 1) x) = 2 cos (x) sin (h x) - sin ((h - 1) x),
                // started from sin (0) = 0. At x = 30 degrees, 1.732 * 0.5 - 0 gives 0.866, the
                // sine of 60 degrees. A 220 Hz voice gets 45 harmonics from two trigonometric
                // calls.
                double previousSine = 0.0, sine = s1, value = 0.0;
                for (int h = 1; h <= harmonics; ++h)
                {
                    value += weights[(size_t) h] * sine;
                    const auto next = twoCos * sine - previousSine;
                    previousSine = sine;
                    sine = next;
                }
                event[i] = value;
            }

            // Rise and fall over the overlap: neighbouring bars sum to a steady level.
            for (size_t i = 0; i < overlap; ++i)
            {
                const auto g = std::sin (pi * 0.5 * (double) i / (double) overlap);
                // The squared sine and the squared cosine of the neighbouring bar add up to 1,
                // apart from a one-sample offset.
                event[i] *= g * g;
                event[length - 1 - i] *= g * g;
            }

            // Starting half an overlap early centres the crossfade on the bar line, so the first
            // bar is passed a negative position. Voices with unrelated phases add by power, hence
            // the square root: 12 voices are scaled by 0.29.
            canvas.addEvent ((int64_t) (bar * barSamples) - (int64_t) (overlap / 2), event, 1.0 / std::sqrt ((double) voices), canvas.pan (rng, 0.8));
        }
    }

    if (style.breath > 0.0)
        canvas.addBedPerChannel (style.breath, [&] (int) { return filteredNoise (rng.fork(), 1500.0, 5000.0, rate, 1); });
}

void phasing (Canvas& canvas, const PhasingStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    if (style.source == 0)
        canvas.addBedPerChannel (1.0, [&] (int) { return filteredNoise (rng.fork(), 60.0, 12000.0, rate, 1); });
    else
    {
        // A bright drone up to about 8 kHz, harmonics falling off gently.
        const auto hz = canvas.loopFrequency (style.droneHz);
        const auto harmonics = std::max (1, (int) (8000.0 / hz));
        for (int c = 0; c < canvas.channels(); ++c)
            for (int i = 0; i < canvas.length(); ++i)
            {
                const auto phase = twoPi * hz * (double) i / rate;
                const auto s1 = std::sin (phase), twoCos = 2.0 * std::cos (phase);
                double previousSine = 0.0, sine = s1, value = 0.0;
                for (int h = 1; h <= harmonics; ++h)
                {
                    value += sine / std::sqrt ((double) h);
                    const auto next = twoCos * sine - previousSine;
                    previousSine = sine;
                    sine = next;
                }
                // This assignment replaces what the canvas held, so the air has to be added after
                // it.
                canvas.audio[(size_t) c][(size_t) i] = value * 0.2;
            }
        if (style.air > 0.0)
            canvas.addBedPerChannel (style.air, [&] (int) { return filteredNoise (rng.fork(), 1000.0, 14000.0, rate, 1); });
    }

    // An all-pass chain swept once or more per loop; its notches move through
    // the sound. Two passes so the state at the start is the state at the end.
    const auto n = canvas.length();
    for (int c = 0; c < canvas.channels(); ++c)
    {
        auto& channel = canvas.audio[(size_t) c];
        std::vector<double> state ((size_t) style.stages, 0.0);
        double feedback = 0.0;
        // The result goes to a separate buffer because the second pass must read the unprocessed
        // channel again. It overwrites the output of the first pass, which only settles the filter
        // state.
        std::vector<double> out ((size_t) n);

        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < n; ++i)
            {
                // The sweep runs from 0 to 1 and back, and the offset of 0.6 radians per channel
                // makes the notches move at different moments left and right.
                const auto sweep = 0.5 - 0.5 * std::cos (twoPi * style.sweeps * (double) i / n + c * 0.6);
                // Interpolating by ratio makes the sweep even in octaves: halfway between 200 and
                // 6000 Hz lies 1095 Hz. Both limits must be above zero, and highHz below half the
                // rate, where the tangent below has its pole.
                const auto hz = style.lowHz * std::pow (style.highHz / style.lowHz, sweep);
                const auto k = std::tan (pi * hz / rate);
                const auto a = (k - 1.0) / (k + 1.0);
                // The chain's last output returns one sample later. An all-pass stage has unity
                // gain, so style.feedback is the loop gain and must stay below 1 in magnitude for
                // the sound to settle.
                auto x = channel[(size_t) i] + feedback * style.feedback;
                for (auto& z : state)
                {
                    // A first-order all-pass with one stored value: it turns the phase by 90
                    // degrees at hz and leaves the level alone. Notches appear only once the
                    // result is mixed with the dry signal below.
                    const auto y = a * x + z;
                    z = x - a * y;
                    x = y;
                }
                feedback = x;
                out[(size_t) i] = (channel[(size_t) i] + x) * 0.5;
            }

        channel = out;
    }

    if (! style.pattern.empty())
    {
        // Pumping on the pattern's steps: each step swells the sound and lets it sink.
        std::vector<double> gain ((size_t) n, 0.35);
        forEachStep (canvas, style.pattern, [&] (int64_t at, double velocity, int)
                     {
                         const auto length = (int64_t) (canvas.beatSamples() * 0.5);
                         for (int64_t i = 0; i < length; ++i)
                         {
                             const auto t = (double) i / (double) length;
                             // The square root puts the peak a quarter of the way in, giving a
                             // fast swell and a slower fall. A swell lasts two sixteenths, so
                             // neighbouring steps overlap and add. One step at velocity 1 peaks at
                             // 0.35 + 0.65 = 1.
                             gain[(size_t) ((at + i) % n)] += velocity * 0.65 * std::sin (pi * std::sqrt (t));
                         }
                     });
        shape (canvas, [&] (int i) { return gain[(size_t) i]; });
    }
}
} // namespace SampleLibrary
