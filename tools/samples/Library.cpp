/*
 * Describes the whole sample set as a table in which each row pairs a file format and length with
 * a closure that draws the audio into a Canvas. make builds that closure from a texture function
 * and a small lambda that adjusts the texture's style. Building the table therefore renders
 * nothing; the work happens when a caller runs a row's closure on a canvas. The table is made on
 * the first call of recipes and shared from then on.
 */
#include "Library.h"

#include "Textures.h"

namespace SampleLibrary
{
namespace
{
// Channels, rate and bit depth vary across the set so that every path of the
// loader (mono and stereo, 44.1 and 48 kHz, 16 and 24 bits) is used.
constexpr WavFormat mono44x16 { 1, 44100, 16 }, mono44x24 { 1, 44100, 24 };
constexpr WavFormat mono48x16 { 1, 48000, 16 }, mono48x24 { 1, 48000, 24 };
constexpr WavFormat stereo44x16 { 2, 44100, 16 }, stereo44x24 { 2, 44100, 24 };
constexpr WavFormat stereo48x16 { 2, 48000, 16 }, stereo48x24 { 2, 48000, 24 };

// Binds a texture to its settings and returns a function that needs only a canvas. Rows must name
// the Style explicitly, as in make<ChoirStyle>, because the compiler can't deduce it from a lambda
// passed as a std::function.
template <typename Style>
std::function<void (Canvas&)> make (void (*texture) (Canvas&, const Style&), std::function<void (Style&)> setup)
{
    // Both are captured by value because the closure is stored in the table and runs long after
    // make has returned.
    return [texture, setup] (Canvas& canvas)
    {
        // A fresh style for each run, so nothing carries over between runs. Fields that setup
        // leaves alone keep the values the Style's own construction gives them.
        Style style;
        setup (style);
        texture (canvas, style);
    };
}

// One row per sample carrier: its name, format, length (beats when tagged,
// seconds otherwise), texture, and last the level trim in dB. The trims come
// from playing each file through the processor with a fixed noise input and
// comparing its wet level with the built-in generators' median (the loudness
// test in tests/); they absorb what the estimate cannot see, such as the wet
// chain's filters and compressor and the harmonics the core's saturation adds.
std::vector<Recipe> buildRecipes()
{
    // Each row fills one of the two length columns and leaves the other at zero: 8, 0.0 is eight
    // beats, 0, 3.0 is three seconds. A trim belongs to the settings it was measured with, so
    // changing a style value or a texture calls for measuring again. As amplitude factors, 6.6 dB
    // is about 2.14 and -1.4 dB about 0.85.
    return {
        { "Chorus 1", stereo48x24, 8, 0.0, make<ChoirStyle> (choir, [] (auto& s) {
              // The generic lambda receives the style named in make, so setting a field which that
              // style lacks fails to compile.
              s.chords = { { 57, 60, 64, 69 }, { 53, 57, 60, 65 } };
              s.vowels = "ao"; s.breath = 0.2; }), 3.4 },
        { "Chorus 2", stereo44x24, 8, 0.0, make<ChoirStyle> (choir, [] (auto& s) {
              s.chords = { { 50, 57, 62, 65 }, { 46, 53, 58, 62 } };
              s.vowels = "ea"; s.detuneCents = 14.0; s.breath = 0.3; }), 2.4 },
        { "Bubbles 01", mono44x16, 0, 3.0, make<BubbleStyle> (bubbles, [] (auto& s) {
              s.bubblesPerSecond = 25.0; }), 6.8 },
        { "Bubbles 02", stereo48x16, 0, 3.0, make<BubbleStyle> (bubbles, [] (auto& s) {
              s.bubblesPerSecond = 70.0; s.lowHz = 600.0; s.highHz = 3000.0; s.decaySeconds = 0.025; s.water = 0.05; }), 13.3 },
        { "Cracks", mono48x16, 8, 0.0, make<CrackleStyle> (crackle, [] (auto& s) {
              // clicksPerSecond sets both the background clicks and the burst size, here 30 * 0.04
              // * 4 + 6 = 10.8, rounded to 11 clicks. Raising it thickens both layers.
              s.clicksPerSecond = 30.0; s.brightnessHz = 4000.0; s.pattern = "X..x..x.X..x.o.."; s.burstSeconds = 0.04; s.hiss = 0.01; }), -1.3 },
        { "Crisp Loop", stereo44x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              s.centreHz = 6000.0; s.q = 2.0; s.grainSeconds = 0.004; s.pattern = "X.x.x.X.x.x.x.o."; s.clusterSeconds = 0.05; }), -1.1 },
        { "Crunchy", mono48x24, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              // grainsPerCluster is a middle value, not a maximum: a step at velocity 1 gets 50 *
              // 1.5 = 75 grains within the 0.12 s cluster.
              s.centreHz = 1500.0; s.grainSeconds = 0.015; s.pattern = "X..xX..x.xX..x.x"; s.clusterSeconds = 0.12; s.grainsPerCluster = 50.0; }), -0.1 },
        { "Crushed", mono44x24, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              s.centreHz = 2500.0; s.q = 1.0; s.pattern = "X...x...X.x.x..."; s.clusterSeconds = 0.15; s.grainsPerCluster = 80.0; }), -0.1 },
        { "Paper", stereo44x16, 0, 3.0, make<GrainStyle> (grains, [] (auto& s) {
              // With no tempo, grains come from scatter and are then thinned by the gestures. At
              // 1.2 per second a gesture lasts 0.83 s, and a little over half of the 400 grains
              // per second survive, roughly 220.
              s.grainsPerSecond = 400.0; s.centreHz = 3500.0; s.grainSeconds = 0.02; s.gesturesPerSecond = 1.2; s.q = 0.8; }), 5.3 },
        { "Rattle", mono44x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              // Four grains in five are modal ticks, at 0.7 to 1.4 times tickHz, so 1260 to 2520
              // Hz. centreHz shapes only the remaining noise grains.
              s.tickShare = 0.8; s.tickHz = 1800.0; s.pattern = "X.xxX.x.X.xxX.x."; s.clusterSeconds = 0.1; s.grainsPerCluster = 20.0; }), -0.7 },
        { "Rattle Bells", stereo48x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              // tickMetal 0.9 gives each tick 7 modes and a decay of 0.245 s. That is twice the
              // 0.12 s cluster, so the ticks of one step ring into each other.
              s.tickShare = 0.9; s.tickMetal = 0.9; s.tickHz = 3500.0; s.pattern = "x.x.X.x.x.x.X.x."; s.clusterSeconds = 0.12; s.grainsPerCluster = 16.0; }), -1.1 },
        { "Scraping", mono48x24, 0, 3.0, make<GrainStyle> (grains, [] (auto& s) {
              s.grainsPerSecond = 900.0; s.centreHz = 1200.0; s.q = 4.0; s.grainSeconds = 0.006; s.gesturesPerSecond = 0.8; }), 2.0 },
        { "Scratch", stereo44x24, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              // A spread of 1.5 octaves reaches 0.75 octave either way, so grains centre anywhere
              // from about 1190 to 3360 Hz.
              s.centreHz = 2000.0; s.spreadOctaves = 1.5; s.q = 3.0; s.pattern = "X..x.X..X..x.Xx."; s.clusterSeconds = 0.15; }), -0.5 },
        { "Static High", mono44x16, 0, 3.0, make<NoiseBedStyle> (noiseBed, [] (auto& s) {
              s.colour = 0; s.lowCutHz = 3000.0; s.highCutHz = 16000.0; s.flutter = 0.3; s.crackle = 0.5; }), 0.6 },
        { "Static Low", stereo48x16, 0, 3.0, make<NoiseBedStyle> (noiseBed, [] (auto& s) {
              s.colour = 1; s.lowCutHz = 60.0; s.highCutHz = 2500.0; s.flutter = 0.4; s.crackle = 0.2; }), 6.3 },
        { "Sticks 01", mono48x16, 8, 0.0, make<HitStyle> (hits, [] (auto& s) {
              // Without metal each higher mode dies sooner: the first lasts 0.03 to 0.06 s and the
              // third only 0.01 to 0.02 s, which keeps the strike dry.
              s.baseHz = 1100.0; s.decaySeconds = 0.06; s.modeCount = 3; s.pattern = "X.x.x.X.x.x.X.x."; s.ghostNotes = 0.3; }), 1.8 },
        { "Sticks 02", stereo44x16, 8, 0.0, make<HitStyle> (hits, [] (auto& s) {
              // The fifth mode lands between 6.2 and 8.6 times the object's base, so 5890 to 8170
              // Hz for a base of 950 Hz.
              s.baseHz = 950.0; s.decaySeconds = 0.2; s.modeCount = 5; s.pattern = "Xxx.Xx.xXxx.Xx.x"; s.ghostNotes = 0.8; s.noiseBed = 0.04; }), 15.1 },
        { "Vinyl 01", stereo44x16, 0, 3.0, make<CrackleStyle> (crackle, [] (auto& s) {
              s.clicksPerSecond = 25.0; s.popsPerSecond = 0.4; s.hiss = 0.08; s.rumble = 0.05; }), 1.0 },
        { "Vinyl 02", mono44x24, 0, 3.0, make<CrackleStyle> (crackle, [] (auto& s) {
              s.clicksPerSecond = 60.0; s.brightnessHz = 4000.0; s.hiss = 0.06; s.rumble = 0.1; }), -1.7 },
        { "Vinyl 03", stereo48x16, 0, 3.0, make<CrackleStyle> (crackle, [] (auto& s) {
              // brightnessHz steers clicks and pops together: clicks range from 4000 to 12000 Hz,
              // while pops are fixed at 0.3 of it, 2400 Hz.
              s.clicksPerSecond = 120.0; s.brightnessHz = 8000.0; s.hiss = 0.02; s.popsPerSecond = 2.0; }), 0.7 },
        { "Vinyl 04", mono48x24, 0, 3.0, make<CrackleStyle> (crackle, [] (auto& s) {
              // hissHz moves only the upper edge of the hiss. crackle fixes the lower edge at 1500
              // Hz, so a value of 6000 leaves a band of two octaves.
              s.clicksPerSecond = 15.0; s.popsPerSecond = 0.3; s.hiss = 0.08; s.hissHz = 6000.0; s.rumble = 0.15; }), 7.9 },
        { "Vinyl 05", stereo44x24, 0, 3.0, make<CrackleStyle> (crackle, [] (auto& s) {
              s.clicksPerSecond = 300.0; s.brightnessHz = 5000.0; s.hiss = 0.04; }), -0.0 },
        { "Wood", mono44x16, 8, 0.0, make<HitStyle> (hits, [] (auto& s) {
              s.baseHz = 450.0; s.decaySeconds = 0.12; s.modeCount = 4; s.pattern = "X.xxX.x.X.xxX.xx"; s.ghostNotes = 0.6; }), 37.2 },
        { "Shakers 01", stereo48x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              s.centreHz = 7000.0; s.q = 1.2; s.grainSeconds = 0.004; s.pattern = "xoXoxoXoxoXoxoXo"; s.clusterSeconds = 0.06; s.grainsPerCluster = 25.0; }), -0.2 },
        { "Shakers 02", mono44x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              s.centreHz = 5000.0; s.grainSeconds = 0.005; s.pattern = "X.x.X.x.X.x.X.xx"; s.clusterSeconds = 0.09; s.grainsPerCluster = 40.0; }), -2.6 },
        { "Tambourines", stereo44x24, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              // At tickMetal 1 the ticks have 8 modes and decay over 0.27 s, between 3850 and 7700
              // Hz. They outlast the noise grains, which are at most 0.0075 s long.
              s.centreHz = 6500.0; s.grainSeconds = 0.005; s.tickShare = 0.35; s.tickMetal = 1.0; s.tickHz = 5500.0;
              s.pattern = "..X...X...X...Xx"; s.clusterSeconds = 0.08; s.grainsPerCluster = 30.0; }), -0.4 },
        { "Rattle Perc", mono48x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              s.tickShare = 0.7; s.tickHz = 900.0; s.pattern = "X.oxX.ox"; s.clusterSeconds = 0.07; s.grainsPerCluster = 18.0; }), -1.7 },
        { "Bell Shaker", stereo48x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              s.centreHz = 6000.0; s.grainSeconds = 0.005; s.tickShare = 0.3; s.tickMetal = 0.9; s.tickHz = 2600.0;
              s.pattern = "X.x.x.x.X.x.x.x."; s.grainsPerCluster = 24.0; }), -1.4 },
        { "Rocks", stereo44x16, 0, 3.0, make<HitStyle> (hits, [] (auto& s) {
              // Without a tempo, hits takes its steady flow of strikes from hitsPerSecond, and
              // ghostNotes has no effect.
              s.baseHz = 1400.0; s.decaySeconds = 0.03; s.modeCount = 5; s.clickSeconds = 0.004; s.hitsPerSecond = 8.0; s.noiseBed = 0.02; }), 5.7 },
        { "Wood Scraping", mono44x24, 0, 3.0, make<GrainStyle> (grains, [] (auto& s) {
              // One grain in twenty becomes a tick between 350 and 700 Hz. A gesture lasts 1 / 0.6
              // = 1.67 s.
              s.grainsPerSecond = 700.0; s.centreHz = 700.0; s.q = 5.0; s.grainSeconds = 0.01; s.gesturesPerSecond = 0.6;
              s.tickShare = 0.05; s.tickHz = 500.0; }), 4.0 },
        { "Shells", stereo48x16, 0, 3.0, make<HitStyle> (hits, [] (auto& s) {
              s.baseHz = 2600.0; s.decaySeconds = 0.05; s.modeCount = 4; s.hitsPerSecond = 14.0; }), 3.7 },
        { "Crushed 01", mono44x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              s.centreHz = 2200.0; s.q = 1.0; s.pattern = "X..xX.x.X..xX.x."; s.clusterSeconds = 0.1; s.grainsPerCluster = 70.0; }), -1.8 },
        { "Crushed 02", stereo44x16, 8, 0.0, make<CrackleStyle> (crackle, [] (auto& s) {
              // The zero is written out because a field left alone keeps the style's default. It
              // makes crackle skip the hiss bed entirely.
              s.clicksPerSecond = 200.0; s.brightnessHz = 5000.0; s.pattern = "X.x.X.x.X.x.Xxx."; s.burstSeconds = 0.06; s.hiss = 0.0; }), -2.3 },
        // 135 BPM at 48 kHz is a whole number of samples every three beats.
        { "Crushed 03", mono48x24, 6, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              // At that tempo six beats are 6 * 48000 * 60 / 135 = 128000 samples. The eight beats
              // used by other rows would be 170666.67, which can't be cut exactly.
              s.centreHz = 1200.0; s.grainSeconds = 0.02; s.pattern = "X.......X...x..."; s.clusterSeconds = 0.2; s.grainsPerCluster = 60.0; }), -1.2 },
        { "Crushed 04", stereo44x24, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              s.centreHz = 4000.0; s.q = 2.0; s.pattern = "XxXxXxXxXxXxXxXx"; s.clusterSeconds = 0.05; s.grainsPerCluster = 20.0; }), -2.4 },
        { "Crushed 05", mono44x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              s.centreHz = 800.0; s.q = 0.8; s.pattern = "X..X..X...X..X.."; s.clusterSeconds = 0.12; s.tickShare = 0.2; s.tickHz = 1200.0; }), 0.6 },
        { "Fabric", stereo48x16, 0, 3.0, make<GrainStyle> (grains, [] (auto& s) {
              // The bed takes its band from the grains, one octave either side of centreHz, so
              // here pink noise from 1250 to 5000 Hz. Moving centreHz moves both.
              s.grainsPerSecond = 500.0; s.centreHz = 2500.0; s.q = 0.7; s.grainSeconds = 0.03; s.gesturesPerSecond = 0.7; s.bed = 0.02; }), -1.4 },
        { "Crisp", mono44x16, 8, 0.0, make<CrackleStyle> (crackle, [] (auto& s) {
              s.clicksPerSecond = 80.0; s.brightnessHz = 9000.0; s.pattern = "x.X.x.X.x.X.x.Xx"; s.burstSeconds = 0.03; s.hiss = 0.01; }), -1.4 },
        { "Phasing", stereo44x24, 8, 0.0, make<PhasingStyle> (phasing, [] (auto& s) {
              s.source = 0; s.sweeps = 1; }), 1.3 },
        { "Phasing 2", stereo48x16, 8, 0.0, make<PhasingStyle> (phasing, [] (auto& s) {
              s.source = 1; s.droneHz = 110.0; s.sweeps = 2; s.feedback = 0.7; s.air = 0.3; s.pattern = "X...x...X...x..."; }), -0.9 },
        { "Train", stereo44x16, 0, 4.0, make<AmbienceStyle> (ambience, [] (auto& s) {
              // carsPerSecond is cleared explicitly because omitting it would leave the default of
              // AmbienceStyle in place.
              s.rumble = 0.3; s.carsPerSecond = 0.0; s.trainClacks = 0.3; s.squeal = 0.12; s.wind = 0.2; s.hiss = 0.25; }), 1.9 },
        { "Bar", mono48x24, 0, 4.0, make<BabbleStyle> (babble, [] (auto& s) {
              s.talkers = 10; s.clinksPerSecond = 2.0; s.room = 0.3; s.laughsPerSecond = 0.2; }), 10.2 },
        { "Bar 2", mono44x24, 0, 4.0, make<BabbleStyle> (babble, [] (auto& s) {
              s.talkers = 16; s.clinksPerSecond = 4.0; s.room = 0.4; s.murmurHz = 2000.0; }), 11.0 },
        { "City 1", stereo48x24, 0, 4.0, make<AmbienceStyle> (ambience, [] (auto& s) {
              s.rumble = 0.5; s.carsPerSecond = 0.5; s.hornsPerSecond = 0.2; s.voices = 0.1; }), 7.6 },
        { "City 2", stereo44x16, 0, 4.0, make<AmbienceStyle> (ambience, [] (auto& s) {
              s.rumble = 0.4; s.carsPerSecond = 1.0; s.birdsPerSecond = 0.3; }), 6.6 },
        { "City 3", mono48x24, 0, 4.0, make<AmbienceStyle> (ambience, [] (auto& s) {
              s.rumble = 0.7; s.carsPerSecond = 0.3; s.hornsPerSecond = 0.4; s.wind = 0.2; s.voices = 0.2; }), 9.3 },
        { "City Rain", stereo44x24, 0, 3.0, make<RainStyle> (rain, [] (auto& s) {
              s.dropsPerSecond = 500.0; s.bed = 0.3; s.traffic = 0.4; s.roofTicks = 0.3; }), 1.3 },
        { "City Rain 02", stereo44x16, 0, 3.0, make<RainStyle> (rain, [] (auto& s) {
              s.dropsPerSecond = 900.0; s.dropHz = 4000.0; s.bed = 0.4; s.traffic = 0.25; s.roofTicks = 0.5; }), 0.4 },
        { "Deep Noise", mono48x24, 0, 3.0, make<NoiseBedStyle> (noiseBed, [] (auto& s) {
              s.colour = 1; s.lowCutHz = 25.0; s.highCutHz = 1500.0; s.flutter = 0.3; s.flutterHz = 1.5; }), 7.8 },
        { "Heavy Rain", stereo48x16, 0, 3.0, make<RainStyle> (rain, [] (auto& s) {
              s.dropsPerSecond = 2500.0; s.bed = 0.6; s.bigDropsPerSecond = 20.0; }), -0.2 },
        { "Lost Signal", mono44x16, 0, 3.0, make<NoiseBedStyle> (noiseBed, [] (auto& s) {
              s.colour = 0; s.lowCutHz = 300.0; s.highCutHz = 7000.0; s.flutter = 0.6; s.flutterHz = 3.0;
              s.dropoutsPerSecond = 2.0; s.whine = 0.08; s.crackle = 0.3; }), -1.8 },
        { "Rain", stereo44x24, 0, 3.0, make<RainStyle> (rain, [] (auto& s) {
              s.dropsPerSecond = 800.0; s.bed = 0.3; s.bigDropsPerSecond = 8.0; }), 0.3 },
        { "Rainforest", stereo48x16, 0, 3.0, make<RainStyle> (rain, [] (auto& s) {
              s.dropsPerSecond = 400.0; s.dropHz = 3500.0; s.bed = 0.2; s.birdsPerSecond = 1.2; s.insects = 0.03; }), -0.6 },
        { "River", stereo44x16, 0, 3.0, make<WaterStyle> (water, [] (auto& s) {
              s.roar = 0.4; s.roarHz = 1200.0; s.babble = 0.8; s.gurglesPerSecond = 25.0; s.spray = 0.1; }), 5.6 },
        { "Waterfall", stereo48x24, 0, 3.0, make<WaterStyle> (water, [] (auto& s) {
              s.roar = 1.0; s.roarHz = 4000.0; s.babble = 0.3; s.gurglesPerSecond = 8.0; s.spray = 0.6; }), 3.0 },
        { "Electrical 1", mono44x16, 0, 3.0, make<HumStyle> (hum, [] (auto& s) {
              s.mainsHz = 50.0; s.harmonics = 30; s.buzz = 0.4; s.arcsPerSecond = 1.0; s.hiss = 0.06; }), 2.9 },
        { "Electrical 2", stereo48x16, 0, 3.0, make<HumStyle> (hum, [] (auto& s) {
              s.mainsHz = 60.0; s.harmonics = 20; s.oddBoost = 1.0; s.buzz = 0.8; s.arcsPerSecond = 4.0; s.hiss = 0.05; }), 2.3 },
        { "Electrical 3", mono48x24, 0, 3.0, make<HumStyle> (hum, [] (auto& s) {
              s.mainsHz = 50.0; s.harmonics = 6; s.buzz = 0.1; s.arcsPerSecond = 8.0; s.hiss = 0.1; s.wobble = 0.5; }), -1.4 },
        { "Park", stereo44x16, 0, 4.0, make<AmbienceStyle> (ambience, [] (auto& s) {
              s.rumble = 0.15; s.carsPerSecond = 0.1; s.birdsPerSecond = 2.5; s.voices = 0.25; s.wind = 0.3; }), 0.8 },
        { "Crowd", stereo48x16, 0, 4.0, make<BabbleStyle> (babble, [] (auto& s) {
              s.talkers = 24; s.room = 0.2; s.murmurHz = 3500.0; s.laughsPerSecond = 0.3; }), 11.2 },
        { "Render", mono44x16, 8, 0.0, make<GlitchStyle> (glitch, [] (auto& s) {
              // The pitches stand in the ratio 2:3:4:6, so they are octaves and fifths of one
              // another.
              s.pitchesHz = { 220.0, 330.0, 440.0, 660.0 }; s.bitDepth = 5.0; }), -1.1 },
        { "Vector", stereo44x24, 8, 0.0, make<GlitchStyle> (glitch, [] (auto& s) {
              s.blips = 2.0; s.crushed = 0.3; s.stutters = 0.5; s.chirps = 1.5; s.pitchesHz = { 523.0, 784.0, 1046.0 }; }), -0.9 },
        { "Buffer", mono44x24, 8, 0.0, make<GlitchStyle> (glitch, [] (auto& s) {
              s.blips = 0.5; s.crushed = 1.0; s.stutters = 2.5; s.rests = 0.3; s.holdHz = 2000.0; }), 1.8 },
        { "Syntax", stereo44x16, 8, 0.0, make<GlitchStyle> (glitch, [] (auto& s) {
              // The same 2:3:4:6 ratios as in Render, two octaves higher.
              s.blips = 2.5; s.crushed = 0.5; s.stutters = 0.5; s.chirps = 0.2; s.pitchesHz = { 880.0, 1320.0, 1760.0, 2640.0 }; s.rests = 1.0; }), 0.6 },
        // 135 BPM at 48 kHz is a whole number of samples every three beats.
        { "Signal", stereo48x16, 6, 0.0, make<GlitchStyle> (glitch, [] (auto& s) {
              s.blips = 1.0; s.crushed = 0.2; s.chirps = 2.0; s.stepsPerEvent = 2; s.hum = 0.08; s.pitchesHz = { 110.0, 165.0, 220.0 }; }), -1.4 },
        { "Fragment", mono44x16, 8, 0.0, make<GlitchStyle> (glitch, [] (auto& s) {
              s.blips = 0.8; s.crushed = 1.5; s.stutters = 1.5; s.rests = 1.5; s.bitDepth = 4.0; s.holdHz = 6000.0; }), -1.4 },
        { "Corrupt", stereo44x24, 8, 0.0, make<GlitchStyle> (glitch, [] (auto& s) {
              s.blips = 0.3; s.crushed = 3.0; s.stutters = 1.0; s.rests = 0.2; s.bitDepth = 3.0; s.holdHz = 1500.0; }), -1.2 },
        { "Codec", mono44x24, 8, 0.0, make<GlitchStyle> (glitch, [] (auto& s) {
              s.blips = 1.0; s.crushed = 2.0; s.stutters = 0.5; s.chirps = 0.5; s.bitDepth = 8.0; s.holdHz = 8000.0; s.stepsPerEvent = 2; }), -1.9 },
        { "Cache", stereo44x16, 8, 0.0, make<GlitchStyle> (glitch, [] (auto& s) {
              s.blips = 1.5; s.crushed = 1.5; s.stutters = 2.0; s.holdHz = 8000.0; s.pitchesHz = { 300.0, 600.0, 1200.0 }; s.hum = 0.05; }), -0.8 },
        { "Steel", mono48x24, 8, 0.0, make<HitStyle> (hits, [] (auto& s) {
              s.baseHz = 520.0; s.metal = 1.0; s.bellCharacter = 0.2; s.decaySeconds = 0.8; s.modeCount = 8; s.pattern = "X...x...X.x.x..."; }), 0.5 },
        { "Iron", mono44x16, 8, 0.0, make<HitStyle> (hits, [] (auto& s) {
              // noiseBed is only a level; hits fixes the band of that bed at 200 to 4000 Hz.
              // bellCharacter matters here because metal is above zero; the other branch of hits
              // ignores it.
              s.baseHz = 260.0; s.metal = 1.0; s.bellCharacter = 0.1; s.decaySeconds = 0.9; s.modeCount = 14; s.clickSeconds = 0.008;
              s.pattern = "X.xxX.x.X.xxX.xx"; s.noiseBed = 0.05; }), 1.3 },
        { "Ride", stereo44x16, 8, 0.0, make<CymbalStyle> (cymbals, [] (auto& s) {
              // The ping is built at four times baseHz, so 1520 Hz, and changing baseHz shifts it
              // along with the crash. The noisy wash falls by 60 dB in 0.7 * 2.0 = 1.4 s.
              s.baseHz = 380.0; s.decaySeconds = 2.0; s.pattern = "X.x.X.xxX.x.X.x."; s.bellPing = 0.4; s.sizzle = 0.6; }), 2.0 },
        { "Anvil", mono48x16, 8, 0.0, make<HitStyle> (hits, [] (auto& s) {
              s.baseHz = 900.0; s.metal = 1.0; s.bellCharacter = 0.3; s.decaySeconds = 0.5; s.modeCount = 6; s.clickSeconds = 0.003;
              s.pattern = "X...X...X...X.x."; }), 0.2 },
        { "Chrome", stereo44x24, 8, 0.0, make<HitStyle> (hits, [] (auto& s) {
              s.baseHz = 1500.0; s.metal = 1.0; s.bellCharacter = 0.5; s.decaySeconds = 0.4; s.modeCount = 8; s.pattern = "x.X.x.X.xxX.x.X."; }), 0.3 },
        { "Foil", mono44x16, 8, 0.0, make<GrainStyle> (grains, [] (auto& s) {
              // Ticks at tickMetal 0.6 decay over 0.17 s, longer than the 0.1 s cluster, so they
              // trail behind the noise grains.
              s.centreHz = 7000.0; s.q = 0.8; s.grainSeconds = 0.008; s.pattern = "X.x.XxxxX.x.X.xx"; s.clusterSeconds = 0.1;
              s.tickShare = 0.3; s.tickMetal = 0.6; s.tickHz = 4000.0; }), -0.0 },
        { "Cymbals", stereo48x24, 8, 0.0, make<CymbalStyle> (cymbals, [] (auto& s) {
              // This pattern has 32 steps, twice as many as that of Ride, which leaves longer gaps
              // for the crash to ring.
              s.baseHz = 420.0; s.decaySeconds = 1.6; s.pattern = "X.......x.......X...x...x......."; s.sizzle = 0.9; }), 1.1 },
        { "Cymbals 02", stereo44x16, 8, 0.0, make<CymbalStyle> (cymbals, [] (auto& s) {
              // sizzle is the starting gain of the noise rather than a share of a mix, so it may
              // exceed 1. The modal part stays at 0.6 whatever its value.
              s.baseHz = 330.0; s.decaySeconds = 2.5; s.pattern = "X...............x.......X......."; s.sizzle = 1.2; }), 1.5 },
        { "Bell", mono48x24, 8, 0.0, make<HitStyle> (hits, [] (auto& s) {
              // Strikes late in the loop can ring past its end with this decay; addEvent carries
              // such tails round to the start.
              s.baseHz = 440.0; s.metal = 1.0; s.bellCharacter = 1.0; s.decaySeconds = 2.5; s.modeCount = 12; s.pitchSpreadOctaves = 0.5;
              s.pattern = "X.......x.......X...x...x......."; }), 6.6 },
        { "Bells 2", stereo48x16, 8, 0.0, make<HitStyle> (hits, [] (auto& s) {
              // The spread of 0.8 octave places the four bells from about 909 to 1583 Hz around
              // baseHz.
              s.baseHz = 1200.0; s.metal = 1.0; s.bellCharacter = 1.0; s.decaySeconds = 1.5; s.modeCount = 16; s.pitchSpreadOctaves = 0.8;
              s.pattern = "X..x..x.X..x.x.."; }), 1.0 },
    };
}
} // namespace

const std::vector<Recipe>& recipes()
{
    // The language guarantees that a local static is initialised once, even when several threads
    // make the first call together. Later calls return the same vector, so references to its rows
    // stay valid until the program shuts down.
    static const auto all = buildRecipes();
    return all;
}
} // namespace SampleLibrary
