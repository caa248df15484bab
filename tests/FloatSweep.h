#pragma once

#include "FloatBits.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

/** Hands check batches of floats: a stride through all 2^32 bit patterns
    (every exponent of both signs, denormals, infinities, NaNs), then the given
    tail. Batches hold 4099 values, not a multiple of four or eight, so a vector
    function's tail path runs too; the last one holds the rest and the tail. */
template <typename Check>
void sweepAllFloats (std::uint32_t stride, const std::vector<float>& tail, Check&& check)
{
    constexpr std::size_t batch = 4099;
    std::vector<float> in;
    in.reserve (batch + tail.size());

    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += stride)
    {
        in.push_back (fromBits ((std::uint32_t) bits));
        if (in.size() == batch)
        {
            check (in);
            in.clear();
        }
    }

    in.insert (in.end(), tail.begin(), tail.end());
    check (in);
}

/** Each edge pattern and up to steps patterns either side of it, in both signs. */
inline std::vector<float> aroundEdges (std::initializer_list<std::uint32_t> edges, std::uint32_t steps)
{
    std::vector<float> values;
    for (auto edge : edges)
        for (auto sign : { 0u, 0x80000000u })
            for (std::uint32_t step = 0; step <= steps; ++step)
            {
                values.push_back (fromBits ((edge + step) | sign));
                values.push_back (fromBits ((edge - step) | sign));
            }
    return values;
}
