#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fennick
{
/** Reads a fixed ring `delay` samples behind writeIndex: the sample int(delay)
    back, moved linearly toward the one a sample further back by the fraction.
    The delay must lie within 0 .. length - 1. */
template <std::size_t length>
float readBehind (const std::array<float, length>& ring, std::int32_t writeIndex, float delay) noexcept
{
    constexpr auto size = (std::int32_t) length;
    const auto k = (std::int32_t) delay;
    auto p = writeIndex - k;
    if (p < 0)
        p += size;
    auto q = p - 1;
    if (q < 0)
        q += size;
    return ring[(std::size_t) p] + (ring[(std::size_t) q] - ring[(std::size_t) p]) * (delay - (float) k);
}
} // namespace fennick
