/*
 * Synthesises short mono sounds sample by sample and returns them as vectors, from struck
 * resonances to noise bursts, gliding sines and clicks. They share two helpers: one turns a decay
 * time into a per-sample factor, the other turns seconds into a buffer length of at least one
 * sample. Metal objects take two steps, as metalModes builds the partials that modalHit then
 * rings. Random details come from the caller's generator, so the order of calls affects the
 * result.
 */
#include "Voices.h"

#include <algorithm>
#include <cmath>

namespace SampleLibrary
{
namespace
{
// An exponential decay reaches -60 dB (a factor 1000) after its decay time.
double decayPerSample (double decaySeconds, double rate)
{
    // For 0.05 s at 48 kHz this is the 2400th root of 0.001, about 0.9971. The lower bound avoids
    // dividing by zero when the decay time is 0.
    return std::exp (std::log (0.001) / std::max (1.0e-4, decaySeconds * rate));
}

size_t lengthFor (double seconds, double rate)
{
    // At least one sample, so modalHit's peak search has an element to find.
    return (size_t) std::max (1L, std::lround (seconds * rate));
}
} // namespace

std::vector<double> modalHit (double rate, const std::vector<Mode>& modes, double clickSeconds, Rng& rng)
{
    double longest = clickSeconds;
    for (const auto& mode : modes)
        if (mode.hz < rate * 0.45)
            longest = std::max (longest, mode.decaySeconds);

    std::vector<double> out (lengthFor (longest, rate), 0.0);

    for (const auto& mode : modes)
    {
        if (mode.hz >= rate * 0.45)
            continue;

        // A rotating phasor: cheap, and exact enough over a few seconds.
        const auto w = twoPi * mode.hz / rate;
        const auto cw = std::cos (w), sw = std::sin (w);
        const auto phase = rng.uniform() * twoPi;
        double re = std::cos (phase), im = std::sin (phase);
        const auto decay = decayPerSample (mode.decaySeconds, rate);
        auto envelope = mode.amplitude;
        // A mode stops at its own decay time, where it has fallen to a thousandth, even if others
        // ring on.
        const auto end = std::min (out.size(), lengthFor (mode.decaySeconds, rate));

        for (size_t i = 0; i < end; ++i)
        {
            out[i] += im * envelope;
            // Both new values need the old re, so it is replaced only after im has been updated.
            const auto nextRe = re * cw - im * sw;
            im = re * sw + im * cw;
            re = nextRe;
            envelope *= decay;
        }
    }

    // The strike: a short noise click, louder in metal, near silent in wood.
    const auto clickLength = std::min (out.size(), lengthFor (clickSeconds, rate));
    OnePole tone (rate * 0.2, rate);
    // lengthFor returns at least 1, so the test on clickSeconds is what keeps a clean strike free
    // of noise.
    for (size_t i = 0; i < clickLength && clickSeconds > 0.0; ++i)
    {
        const auto fade = 1.0 - (double) i / (double) clickLength;
        out[i] += tone.low (rng.bipolar()) * fade * fade;
    }

    // Ramp the first half millisecond so even a sine mode starts without a step.
    const auto ramp = std::min (out.size(), lengthFor (0.0005, rate));
    for (size_t i = 0; i < ramp; ++i)
        out[i] *= (double) i / (double) ramp;

    // The floor keeps a silent result, for example with no usable modes and no click, from being
    // divided by zero.
    const auto peak = std::max (1.0e-9, std::abs (*std::max_element (out.begin(), out.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); })));
    for (auto& value : out)
        value /= peak;

    return out;
}

std::vector<double> noiseBurst (double rate, double seconds, double attackSeconds, double centreHz, double q, Rng& rng)
{
    std::vector<double> out (lengthFor (seconds, rate), 0.0);
    Biquad band (Biquad::Shape::bandPass, centreHz, q, rate);
    const auto attack = std::max (1.0, attackSeconds * rate);
    // The decay covers what is left after the attack, so the burst ends near -60 dB. The 1 ms
    // minimum covers an attack as long as the burst.
    const auto decay = decayPerSample (std::max (seconds - attackSeconds, 1.0e-3), rate);
    double envelope = 1.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto rise = std::min (1.0, (double) i / attack);
        if ((double) i >= attack)
            envelope *= decay;
        // Band-passed white noise at Q 1 has about a third of its input's level.
        out[i] = band.process (rng.bipolar()) * rise * envelope * 3.0 * std::sqrt (q);
    }

    return out;
}

std::vector<double> bubble (double rate, double hz, double decaySeconds, double rise)
{
    std::vector<double> out (lengthFor (decaySeconds, rate), 0.0);
    const auto decay = decayPerSample (decaySeconds, rate);
    double phase = 0.0, envelope = 1.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto t = (double) i / rate;
        const auto onset = std::min (1.0, t / 0.0008);
        // The pitch climbs linearly to hz * (1 + rise) at the end: 600 Hz with a rise of 0.5 ends
        // at 900 Hz.
        phase += twoPi * hz * (1.0 + rise * t / decaySeconds) / rate;
        out[i] = std::sin (phase) * envelope * onset;
        envelope *= decay;
    }

    return out;
}

std::vector<double> chirp (double rate, double fromHz, double toHz, double seconds)
{
    std::vector<double> out (lengthFor (seconds, rate), 0.0);
    double phase = 0.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto t = (double) i / (double) out.size();
        // Equal ratios in equal times: 2000 to 8000 Hz passes 4000 Hz halfway. Both frequencies
        // must be above zero.
        const auto hz = fromHz * std::pow (toHz / fromHz, t);
        phase += twoPi * hz / rate;
        const auto hump = std::sin (pi * t);
        out[i] = (std::sin (phase) + 0.2 * std::sin (2.0 * phase)) * hump * hump;
    }

    return out;
}

std::vector<double> click (double rate, double brightnessHz, Rng& rng)
{
    const auto seconds = rng.range (0.0004, 0.003);
    // The extra 2 ms leaves room for the filters to ring out.
    std::vector<double> out (lengthFor (seconds + 0.002, rate), 0.0);
    Biquad tone (Biquad::Shape::lowPass, brightnessHz, 0.9, rate);
    Biquad lowCut (Biquad::Shape::highPass, 300.0, 0.7, rate);
    const auto sign = rng.chance (0.5) ? 1.0 : -1.0;
    const auto decay = decayPerSample (seconds, rate);
    double envelope = 1.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        // A signed impulse with a little noise behind it.
        const auto x = (i == 0 ? sign * 4.0 : 0.0) + rng.bipolar() * envelope;
        // The envelope is applied again after the filters, so their ringing dies away with the
        // click.
        out[i] = lowCut.process (tone.process (x)) * envelope;
        envelope *= decay;
    }

    return out;
}

std::vector<Mode> metalModes (double baseHz, double character, double decaySeconds, int count, Rng& rng)
{
    // Free bar (Euler-Bernoulli) ratios and a church-bell series; a metal
    // object between the two is a blend of both.
    static constexpr double barRatios[] = { 1.0, 2.756, 5.404, 8.933, 13.344, 18.64, 24.81, 31.87 };
    static constexpr double bellRatios[] = { 0.5, 1.0, 1.183, 1.506, 2.0, 2.514, 2.662, 3.011, 4.166, 5.433, 6.796, 8.215 };

    std::vector<Mode> modes;
    for (int k = 0; k < count; ++k)
    {
        // Past the end of a table its ratios are reused but stretched, so partial 8 gets 1.37
        // instead of doubling partial 0.
        const auto bar = barRatios[k % 8] * (1.0 + (double) (k / 8) * 0.37);
        const auto bell = bellRatios[k % 12] * (1.0 + (double) (k / 12) * 0.61);
        // At character 0.5 the second partial lies midway between 2.756 and 1.0, at 1.878.
        const auto ratio = bar + (bell - bar) * character;
        const auto detune = 1.0 + rng.bipolar() * 0.004;
        // Higher partials ring shorter and softer.
        const auto hz = baseHz * ratio * detune;
        // A ratio of 4 rings 0.47 times as long, while the bell's 0.5 partial rings 1.46 times as
        // long as the base.
        const auto shortening = std::pow (ratio, -0.55);
        modes.push_back ({ hz, decaySeconds * shortening * rng.range (0.8, 1.2), std::pow (ratio, -0.4) * rng.range (0.5, 1.0) });
    }
    return modes;
}
} // namespace SampleLibrary
