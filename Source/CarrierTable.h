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

constexpr bool isCarrierIndex (int carrier) noexcept { return carrier >= 0 && carrier < numCarriers; }

// Lookups that accept any index: one outside the table reads as a carrier with
// no sample slot, unit level and wet gain, and no default range.
int sampleSlotOf (int carrier) noexcept;
float synthesisLevelOf (int carrier) noexcept;
float wetGainOf (int carrier) noexcept;
std::optional<FrequencyRange> defaultRangeOf (int carrier) noexcept;
} // namespace Velmor
