#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fennick
{
/** Reads a ring of size samples `delay` samples behind writeIndex: the sample
    int(delay) back, moved linearly toward the one a sample further back by the
    fraction. The delay must lie within 0 .. size - 1. */
inline float readBehind (const float* ring, std::int32_t size, std::int32_t writeIndex, float delay) noexcept
{
    const auto k = (std::int32_t) delay;
    auto p = writeIndex - k;
    if (p < 0)
        p += size;
    auto q = p - 1;
    if (q < 0)
        q += size;
    return ring[p] + (ring[q] - ring[p]) * (delay - (float) k);
}

template <std::size_t length>
float readBehind (const std::array<float, length>& ring, std::int32_t writeIndex, float delay) noexcept
{
    return readBehind (ring.data(), (std::int32_t) length, writeIndex, delay);
}
} // namespace fennick
