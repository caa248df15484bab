#pragma once

#include <cstdint>

namespace fennick
{
/** A replay piece's length in whole samples: the truncated length, at least
    `shortest` and at most `longest` (the buffer's room, which wins). Clamped before the conversion, so a tuning
    parameter far out of range (or not a number) still gives a defined length. */
inline std::int32_t grainSamples (float lengthSamples, std::int32_t shortest, std::int32_t longest) noexcept
{
    if (longest < shortest) // only a history sized for an absurdly low rate
        return longest;
    if (! (lengthSamples >= (float) shortest))
        return shortest;
    if (lengthSamples >= (float) longest)
        return longest;
    return (std::int32_t) lengthSamples;
}
} // namespace fennick
