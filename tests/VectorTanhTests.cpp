#include "dsp/VectorTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

float fromBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}
} // namespace

TEST (VectorTanh, EqualsStdTanhBitForBitAcrossEveryFloatRange)
{
    // A stride through all 2^32 bit patterns reaches every exponent of both signs,
    // denormals, infinities, NaNs and the branch edges of the library's tanhf.
    constexpr std::uint32_t stride = 251;
    constexpr int batch = 4099; // not a multiple of four, so the tail path runs too
    std::vector<float> in, out (batch);
    in.reserve (batch);
    long mismatches = 0;

    const auto check = [&]
    {
        VectorTanh::processScaled (in.data(), out.data(), 1.0f, (int) in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            const auto expected = std::tanh (in[i]);
            const auto same = std::isnan (expected) ? std::isnan (out[i]) : bitsOf (out[i]) == bitsOf (expected);
            if (! same && ++mismatches <= 5)
                ADD_FAILURE() << std::hexfloat << in[i] << ": " << out[i] << " vs " << expected;
        }
        in.clear();
    };

    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += stride)
    {
        in.push_back (fromBits ((std::uint32_t) bits));
        if ((int) in.size() == batch)
            check();
    }

    // The edges between the branches, and a step either side of them.
    for (auto edge : { 0x24000000u, 0x33000000u, 0x3eb17218u, 0x3f000000u, 0x3f800000u, 0x3f851592u,
                       0x40000000u, 0x41b00000u, 0x7f800000u, 0u })
        for (auto sign : { 0u, 0x80000000u })
            for (std::uint32_t step : { 0u, 1u, 2u })
            {
                in.push_back (fromBits ((edge + step) | sign));
                in.push_back (fromBits ((edge - step) | sign));
            }
    check();
    EXPECT_EQ (mismatches, 0);
}

TEST (VectorTanh, ScalesByTheDriveBeforeTheCurve)
{
    std::vector<float> in, out (103);
    for (int i = 0; i < 103; ++i)
        in.push_back (0.37f * (float) (i - 51));
    VectorTanh::processScaled (in.data(), out.data(), 1.44f, (int) in.size());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ (out[i], std::tanh (1.44f * in[i])) << in[i];

    // In place, as the callers use it.
    auto copy = in;
    VectorTanh::processScaled (copy.data(), copy.data(), 1.44f, (int) copy.size());
    EXPECT_EQ (copy, out);
}
