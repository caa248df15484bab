#pragma once

#include "Constants.h"

#include <cmath>
#include <cstdint>
#include <vector>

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

/** Copies `length` samples of the ring `history` into the start of `piece`, in
    order, the last of them `back` samples before the sample at writeIndex (with
    back 0 the current sample comes last). length must not exceed the ring. */
inline void copyRecent (const std::vector<float>& history, std::int32_t writeIndex, std::int32_t length,
                        std::int32_t back, std::vector<float>& piece) noexcept
{
    const auto size = (std::int32_t) history.size();
    for (std::int32_t i = 0; i < length; ++i)
    {
        auto c = writeIndex + i - length - back + 1;
        while (c < 0)
            c += size;
        piece[(std::size_t) i] = history[(std::size_t) (c % size)];
    }
}

/** The angle whose sine, squared, windows sample `index` of a piece of `length` samples. */
inline float sineSquaredAngle (std::int32_t index, std::int32_t length) noexcept
{
    return (float) index / (float) length * pi;
}

/** Sample `index` of a replayed piece of `length` samples, under one sine-squared window. */
inline float sineSquaredSample (const std::vector<float>& piece, std::int32_t index, std::int32_t length) noexcept
{
    const auto w = std::sin (sineSquaredAngle (index, length));
    return w * w * piece[(std::size_t) index];
}
} // namespace fennick
