#pragma once

#include <array>
#include <optional>

namespace Velmor
{
/** The constant facts of the 116 carriers, indexed by carrier (the choice index
    of "carrierType"), and the file of each of the 79 sample slots. Nothing here
    changes at run time, so any thread may read it without a lock.

    A carrier's kind is not stored: it is an engine carrier when the texture core
    holds an engine for it, a sample carrier when its sample slot is 0 or more,
    and a built-in generator otherwise. */
constexpr int numCarriers = 116;
constexpr int numSampleSlots = 79;

struct FrequencyRange
{
    float low;
    float high;
};

extern const std::array<const char*, numCarriers> carrierNames;
/** Sample slot 0..78 of a sample carrier, -1 for every other carrier. */
extern const std::array<int, numCarriers> carrierSampleSlot;
/** Band range, in Hz, that "rangeLow" and "rangeHigh" take when the carrier is chosen. */
extern const std::array<FrequencyRange, numCarriers> carrierDefaultRange;
/** Linear gain on the carrier's synthesised signal. */
extern const std::array<float, numCarriers> carrierLevel;
/** Linear gain on the wet signal in the final mix while "wetOnly" is off. */
extern const std::array<float, numCarriers> carrierWetGain;
/** Bare file names in the samples folder, by sample slot. A name whose stem ends
    in a tag such as "(120 BPM)" marks a loop that follows the host tempo. */
extern const std::array<const char*, numSampleSlots> sampleFileNames;

/** Carrier indices of the generators built into the texture core. */
namespace BuiltInCarrier
{
constexpr int white = 0;
constexpr int pink = 1;
constexpr int geiger = 2;
constexpr int velvet = 3;
constexpr int vinyl = 6;
constexpr int crush = 7;
constexpr int voice = 9;
constexpr int resonant = 10;
constexpr int radio = 14;
constexpr int sizzle = 25;
} // namespace BuiltInCarrier

/** Whether the carrier's generator takes "brightness" as a setting of its own
    (a count, a density, a crush, a cutoff or a shape) instead of as the wet
    signal's tilt; the editor renames the knob for these. */
constexpr bool takesBrightnessItself (int carrier) noexcept
{
    using namespace BuiltInCarrier;
    return carrier == geiger || carrier == velvet || carrier == crush || carrier == resonant || carrier == sizzle;
}

/** Carrier indices of the sound engines, named after their engine classes. */
namespace EngineCarrier
{
constexpr int gendy = 8;
constexpr int rumble = 11;
constexpr int turbulence = 12;
constexpr int flint = 13;
constexpr int snap = 15;
constexpr int wah = 16;
constexpr int resonor = 17;
constexpr int flux = 18;
constexpr int phase = 19;
constexpr int fold = 20;
constexpr int stutter = 21;
constexpr int siren = 22;
constexpr int warp = 23;
constexpr int churn = 24;
constexpr int chirpDust = 79;
constexpr int crunch = 80;
constexpr int glisson = 95;
constexpr int combForest = 96;
constexpr int crystal = 97;
constexpr int halo = 98;
constexpr int machine = 99;
constexpr int plate = 100;
constexpr int screech = 101;
constexpr int smolder = 102;
constexpr int gong = 103;
constexpr int bow = 104;
constexpr int coil = 105;
} // namespace EngineCarrier

constexpr bool isCarrierIndex (int carrier) noexcept { return carrier >= 0 && carrier < numCarriers; }

// Lookups that accept any index: one outside the table reads as a carrier with
// no sample slot, unit level and wet gain, and no default range.
int sampleSlotOf (int carrier) noexcept;
float synthesisLevelOf (int carrier) noexcept;
float wetGainOf (int carrier) noexcept;
std::optional<FrequencyRange> defaultRangeOf (int carrier) noexcept;
} // namespace Velmor
