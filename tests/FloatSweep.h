#pragma once

#include "FloatBits.h"

#include <algorithm>
#include <cmath>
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

/** FNV-1a over the bit patterns of a run of floats, continuing hash. Every NaN
    counts as the same pattern: which NaN comes out is not promised. */
inline std::uint64_t hashBits (std::uint64_t hash, const std::vector<float>& values)
{
    for (const auto value : values)
    {
        auto bits = std::isnan (value) ? 0x7fc00000u : bitsOf (value);
        for (int byte = 0; byte < 4; ++byte, bits >>= 8)
            hash = (hash ^ (bits & 0xffu)) * 1099511628211ull;
    }
    return hash;
}
constexpr std::uint64_t hashStart = 14695981039346656037ull;

/** |actual - reference| in units in the last place of a float at the reference
    (denormal spacing below the normal range); 0 when both are the same NaN-ness
    or the same infinity, infinite when only one is NaN or infinite. */
inline double unitsInTheLastPlace (float actual, double reference)
{
    if (std::isnan (reference) || std::isnan (actual))
        return std::isnan (reference) && std::isnan (actual) ? 0.0 : INFINITY;
    if (std::isinf (reference) || std::isinf (actual))
        return (double) actual == reference ? 0.0 : INFINITY;
    const auto magnitude = std::max (std::abs (reference), 0x1p-126);
    const auto unit = std::ldexp (1.0, std::ilogb (magnitude) - 23);
    return std::abs ((double) actual - reference) / unit;
}
