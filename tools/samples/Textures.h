#pragma once

#include "Canvas.h"

#include <string>
#include <vector>

/* The families of textures the library is made of. Each draws onto a canvas
   whose length, tempo and channel count are already set; the file's own level
   is set afterwards, so only the balance inside a texture matters here.

   A pattern is a string of sixteenth-note steps that repeats over a tagged
   loop: 'X' accent, 'x' normal, 'o' ghost, '.' rest. Untagged files scatter
   their events at random instead. */
namespace SampleLibrary
{
struct CrackleStyle
{
    double clicksPerSecond = 40.0;
    double brightnessHz = 6000.0;
    double hiss = 0.05;
    double hissHz = 9000.0;
    double rumble = 0.0;
    double popsPerSecond = 0.5;
    /** Tagged loops: bursts of clicks on the pattern's steps. */
    std::string pattern;
    double burstSeconds = 0.05;
};
void crackle (Canvas& canvas, const CrackleStyle& style);

struct GrainStyle
{
    double grainsPerSecond = 300.0;
    double grainSeconds = 0.01;
    double centreHz = 3000.0;
    double spreadOctaves = 1.0;
    double q = 1.5;
    /** Untagged: slow swells of grain density (strokes, crumples), per second; 0 = steady. */
    double gesturesPerSecond = 0.0;
    /** Tagged: clusters of grains on the pattern's steps. */
    std::string pattern;
    double clusterSeconds = 0.08;
    double grainsPerCluster = 30.0;
    /** Small struck objects among the grains: wood 0 .. metal 1, and their share. */
    double tickShare = 0.0;
    double tickHz = 2500.0;
    double tickMetal = 0.0;
    double bed = 0.0;
};
void grains (Canvas& canvas, const GrainStyle& style);

struct HitStyle
{
    double baseHz = 800.0;
    double pitchSpreadOctaves = 0.3;
    /** 0: wood or stone (a few short, roughly harmonic modes); above 0: metal,
        with bar-like (bellCharacter 0) to bell-like (1) partials. */
    double metal = 0.0;
    double bellCharacter = 0.0;
    double decaySeconds = 0.08;
    int modeCount = 4;
    double clickSeconds = 0.002;
    std::string pattern;
    /** Untagged: strikes per second at random places. */
    double hitsPerSecond = 4.0;
    double ghostNotes = 0.0;
    double noiseBed = 0.0;
};
void hits (Canvas& canvas, const HitStyle& style);

struct CymbalStyle
{
    double baseHz = 420.0;
    double decaySeconds = 1.6;
    std::string pattern;
    double bellPing = 0.0;
    double sizzle = 0.3;
};
void cymbals (Canvas& canvas, const CymbalStyle& style);

struct BubbleStyle
{
    double bubblesPerSecond = 20.0;
    double lowHz = 300.0;
    double highHz = 1500.0;
    double decaySeconds = 0.04;
    double water = 0.1;
};
void bubbles (Canvas& canvas, const BubbleStyle& style);

struct RainStyle
{
    double dropsPerSecond = 600.0;
    double dropHz = 5000.0;
    double bed = 0.3;
    double bedHz = 6000.0;
    double bigDropsPerSecond = 6.0;
    double traffic = 0.0;
    double roofTicks = 0.0;
    double birdsPerSecond = 0.0;
    double insects = 0.0;
};
void rain (Canvas& canvas, const RainStyle& style);

struct WaterStyle
{
    double roar = 0.5;
    double roarHz = 1500.0;
    double babble = 0.5;
    double gurglesPerSecond = 15.0;
    double spray = 0.2;
};
void water (Canvas& canvas, const WaterStyle& style);

struct AmbienceStyle
{
    double rumble = 0.5;
    double carsPerSecond = 0.3;
    double hornsPerSecond = 0.0;
    double birdsPerSecond = 0.0;
    double voices = 0.0;
    double wind = 0.0;
    double trainClacks = 0.0;
    double squeal = 0.0;
    /** Wheels on rails or tyres on a wet road: a high band of noise that swells. */
    double hiss = 0.0;
};
void ambience (Canvas& canvas, const AmbienceStyle& style);

struct BabbleStyle
{
    int talkers = 8;
    double clinksPerSecond = 0.0;
    double room = 0.3;
    double murmurHz = 3000.0;
    double laughsPerSecond = 0.0;
};
void babble (Canvas& canvas, const BabbleStyle& style);

struct HumStyle
{
    double mainsHz = 50.0;
    int harmonics = 12;
    double oddBoost = 0.5;
    double buzz = 0.3;
    double arcsPerSecond = 2.0;
    double hiss = 0.05;
    double wobble = 0.2;
};
void hum (Canvas& canvas, const HumStyle& style);

struct NoiseBedStyle
{
    /** 0 white, 1 pink, 2 brown. */
    int colour = 1;
    double lowCutHz = 40.0;
    double highCutHz = 16000.0;
    double flutter = 0.2;
    double flutterHz = 6.0;
    double dropoutsPerSecond = 0.0;
    double whine = 0.0;
    double crackle = 0.0;
};
void noiseBed (Canvas& canvas, const NoiseBedStyle& style);

struct GlitchStyle
{
    /** Weights of the step events: tone blip, crushed noise, stutter, FM chirp, rest. */
    double blips = 1.0, crushed = 1.0, stutters = 1.0, chirps = 0.5, rests = 0.5;
    std::vector<double> pitchesHz { 220.0, 440.0, 880.0 };
    double bitDepth = 6.0;
    double holdHz = 4000.0;
    /** Sixteenth-note steps per event, 1 or 2. */
    int stepsPerEvent = 1;
    double hum = 0.0;
};
void glitch (Canvas& canvas, const GlitchStyle& style);

struct ChoirStyle
{
    /** One chord per bar; each a list of MIDI notes. */
    std::vector<std::vector<int>> chords;
    std::string vowels = "aoue";
    int voicesPerNote = 3;
    double detuneCents = 9.0;
    double breath = 0.05;
};
void choir (Canvas& canvas, const ChoirStyle& style);

struct PhasingStyle
{
    /** Source: 0 noise, 1 a bright drone. */
    int source = 0;
    double droneHz = 110.0;
    int stages = 6;
    double feedback = 0.6;
    /** Sweeps per loop; a whole number, so the sweep wraps with the loop. */
    int sweeps = 1;
    double lowHz = 200.0;
    double highHz = 6000.0;
    /** Noise mixed into a drone before the sweep, so it has air for the sweep to move through. */
    double air = 0.0;
    std::string pattern;
};
void phasing (Canvas& canvas, const PhasingStyle& style);
} // namespace SampleLibrary
