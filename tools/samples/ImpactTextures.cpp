// Textures made of many small impacts: crackle, grains, struck objects, cymbals.

#include "Scatter.h"
#include "Textures.h"
#include "Voices.h"

#include <algorithm>
#include <cmath>

namespace SampleLibrary
{
// Layers scattered clicks, pops and pattern bursts, then optional beds. All layers draw from
// canvas.rng in turn, so changing the number of draws in one alters the layers after it.
void crackle (Canvas& canvas, const CrackleStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    scatter (canvas, style.clicksPerSecond, [&] (int64_t at)
             { canvas.addEvent (at, click (rate, style.brightnessHz * rng.range (0.5, 1.5), rng), randomVelocity (rng, 3.0), canvas.pan (rng)); });

    // Pops: rare, loud, darker clicks, doubled the way a dust particle pops twice.
    scatter (canvas, style.popsPerSecond, [&] (int64_t at)
             {
                 // Rendered once and reused, so both halves of the pop have the same waveform and
                 // the same pan.
                 const auto pop = click (rate, style.brightnessHz * 0.3, rng);
                 const auto p = canvas.pan (rng);
                 canvas.addEvent (at, pop, 2.5, p);
                 // The echo is inverted and about half as loud (1.2 against 2.5). It follows by
                 // 1.5 ms, which is 66 samples at 44.1 kHz.
                 canvas.addEvent (at + (int64_t) (rate * 0.0015), pop, -1.2, p);
             });

    forEachStep (canvas, style.pattern, [&] (int64_t at, double velocity, int)
                 {
                     // Burst size follows the background density: 200 clicks per second and 0.06 s
                     // give 200 * 0.06 * 4 + 6 = 54 clicks. The 6 keeps a burst going when the
                     // density is low.
                     const auto burst = (int) std::lround (style.clicksPerSecond * style.burstSeconds * 4.0 + 6.0);
                     for (int i = 0; i < burst; ++i)
                     {
                         // Squaring crowds clicks towards the onset: a draw of 0.5 lands a quarter
                         // of the way into the burst.
                         const auto offset = (int64_t) (std::pow (rng.uniform(), 2.0) * style.burstSeconds * rate);
                         canvas.addEvent (at + offset, click (rate, style.brightnessHz, rng), velocity * randomVelocity (rng), canvas.pan (rng, 0.6));
                     }
                 });

    // Forking per channel gives each channel its own noise. A level of zero skips the bed and its
    // forks.
    if (style.hiss > 0.0)
        canvas.addBedPerChannel (style.hiss, [&] (int) { return filteredNoise (rng.fork(), 1500.0, style.hissHz, rate); });
    if (style.rumble > 0.0)
        canvas.addBedPerChannel (style.rumble, [&] (int) { return filteredNoise (rng.fork(), 15.0, 90.0, rate, 2); });
}

void grains (Canvas& canvas, const GrainStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    // Places one grain, either a short modal tick or a noise burst, chosen anew each time by
    // tickShare.
    const auto grainAt = [&] (int64_t at, double gain, double panSpread)
    {
        if (rng.uniform() < style.tickShare)
        {
            // tickMetal lengthens and thickens the tick: 0 gives 3 modes and a decay of 0.02 s, 1
            // gives 8 modes and 0.27 s.
            const auto modes = metalModes (style.tickHz * rng.range (0.7, 1.4), style.tickMetal, 0.02 + 0.25 * style.tickMetal, 3 + (int) (style.tickMetal * 5.0), rng);
            canvas.addEvent (at, modalHit (rate, modes, 0.001, rng), gain * 0.7, canvas.pan (rng, panSpread));
            return;
        }
        // spreadOctaves is the full width, half of it on either side of centreHz.
        const auto centre = style.centreHz * std::pow (2.0, rng.bipolar() * style.spreadOctaves * 0.5);
        const auto seconds = style.grainSeconds * rng.range (0.5, 1.5);
        canvas.addEvent (at, noiseBurst (rate, seconds, seconds * 0.1, centre, style.q, rng), gain, canvas.pan (rng, panSpread));
    };

    // Clusters need both a tempo and a pattern; with either one absent, grainsPerSecond drives the
    // texture instead.
    if (canvas.hasTempo() && ! style.pattern.empty())
    {
        forEachStep (canvas, style.pattern, [&] (int64_t at, double velocity, int)
                     {
                         // Louder steps get more grains: velocity 0.5 gives exactly
                         // grainsPerCluster, velocity 1 gives half as many again.
                         const auto count = (int) std::lround (style.grainsPerCluster * (0.5 + velocity));
                         const auto spread = style.clusterSeconds * rate;
                         for (int i = 0; i < count; ++i)
                         {
                             // Dense at the onset and thinning out, like a shake or a scrape stroke.
                             const auto t = std::pow (rng.uniform(), 1.8);
                             // Later grains are also quieter, with the gain falling towards 0.3 of
                             // the step's velocity as t nears 1.
                             grainAt (at + (int64_t) (t * spread), velocity * (1.0 - 0.7 * t) * randomVelocity (rng, 1.0), 0.5);
                         }
                     });
    }
    else
    {
        // Gestures: density swells (a stroke of a scraper, a handful of paper).
        const auto gesturePeriod = style.gesturesPerSecond > 0.0 ? 1.0 / style.gesturesPerSecond : 0.0;
        scatter (canvas, style.grainsPerSecond, [&] (int64_t at)
                 {
                     auto gain = randomVelocity (rng, 1.5);
                     if (gesturePeriod > 0.0)
                     {
                         const auto phase = std::fmod ((double) at / rate, gesturePeriod) / gesturePeriod;
                         const auto swell = std::sin (pi * phase);
                         // Thins the grains by position in the gesture: 5 percent pass at its
                         // edges, 55 percent a quarter of the way in, and all of them at the
                         // middle.
                         if (rng.uniform() > swell * swell + 0.05)
                             return;
                     }
                     grainAt (at, gain, 1.0);
                 });
    }

    if (style.bed > 0.0)
        canvas.addBedPerChannel (style.bed, [&] (int) { return filteredNoise (rng.fork(), style.centreHz * 0.5, style.centreHz * 2.0, rate, 1); });
}

void hits (Canvas& canvas, const HitStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    // A small set of objects, each struck again and again, as a player would.
    std::vector<std::vector<double>> objects;
    for (int k = 0; k < 4; ++k)
    {
        // Spaces the four objects evenly in pitch around baseHz: a spread of 1 octave puts them at
        // -1/2, -1/6, 1/6 and 1/2 octave.
        const auto base = style.baseHz * std::pow (2.0, (double) k / 3.0 * style.pitchSpreadOctaves - style.pitchSpreadOctaves * 0.5);
        std::vector<Mode> modes;
        // metal acts as a switch, and its size is not used. Without it, mode 0 sits exactly at
        // base while higher modes are randomly stretched, shorter and weaker, in proportion to 1 /
        // (1 + m).
        if (style.metal > 0.0)
            modes = metalModes (base, style.bellCharacter, style.decaySeconds, style.modeCount, rng);
        else
            for (int m = 0; m < style.modeCount; ++m)
                modes.push_back ({ base * (1.0 + m * rng.range (1.3, 1.9)), style.decaySeconds * rng.range (0.5, 1.0) / (1.0 + m), 1.0 / (1.0 + m) });
        objects.push_back (modalHit (rate, modes, style.clickSeconds, rng));
    }

    const auto strike = [&] (int64_t at, double velocity)
    {
        const auto& object = objects[(size_t) (rng.nextBits() % objects.size())];
        // Up to 2 ms of jitter either way can put a strike before sample 0, which works because
        // addEvent wraps any position.
        canvas.addEvent (at + (int64_t) (rng.bipolar() * rate * 0.002), object, velocity, canvas.pan (rng, 0.7));
    };

    forEachStep (canvas, style.pattern, [&] (int64_t at, double velocity, int) { strike (at, velocity); });

    // Ghost strikes come an eighth of a beat after these steps at half velocity, and each passes
    // its own ghostNotes draw.
    if (canvas.hasTempo())
        forEachStep (canvas, "o.o.o.o.o.o.o.o.", [&] (int64_t at, double velocity, int)
                     {
                         if (rng.uniform() < style.ghostNotes)
                             strike (at + (int64_t) (canvas.beatSamples() / 8.0), velocity * 0.5);
                     });
    else
        scatter (canvas, style.hitsPerSecond, [&] (int64_t at) { strike (at, randomVelocity (rng)); });

    if (style.noiseBed > 0.0)
        canvas.addBedPerChannel (style.noiseBed, [&] (int) { return filteredNoise (rng.fork(), 200.0, 4000.0, rate, 1); });
}

void cymbals (Canvas& canvas, const CymbalStyle& style)
{
    const auto rate = canvas.rate();
    auto& rng = canvas.rng;

    // A cymbal: very many close inharmonic modes plus a noisy wash that decays with them.
    // The upper modes are spread ever wider apart, as on a thin, large plate.
    auto modes = metalModes (style.baseHz, 0.35, style.decaySeconds, 48, rng);
    // The stretch grows with the index: mode 0 stays put, while mode 47 can reach 1 + 0.05 * 47 =
    // 3.35 times its frequency.
    for (size_t k = 0; k < modes.size(); ++k)
        modes[k].hz *= 1.0 + rng.range (0.0, 0.05) * (double) k;
    auto crash = modalHit (rate, modes, 0.01, rng);

    Biquad air (Biquad::Shape::highPass, 5000.0, 0.7, rate);
    // Per-sample factor that brings the wash down to a thousandth (-60 dB) after 0.7 of
    // decaySeconds, so it fades before the modes do.
    const auto decay = std::exp (std::log (0.001) / (style.decaySeconds * 0.7 * rate));
    double envelope = style.sizzle;
    for (auto& value : crash)
    {
        value = value * 0.6 + air.process (rng.bipolar()) * envelope;
        envelope *= decay;
    }

    auto ping = modalHit (rate, metalModes (style.baseHz * 4.0, 0.9, 0.9, 6, rng), 0.0, rng);

    forEachStep (canvas, style.pattern, [&] (int64_t at, double velocity, int step)
                 {
                     canvas.addEvent (at, crash, velocity, canvas.pan (rng, 0.5));
                     if (style.bellPing > 0.0 && step % 4 == 0)
                         canvas.addEvent (at, ping, style.bellPing * velocity, 0.5);
                 });
}
} // namespace SampleLibrary
