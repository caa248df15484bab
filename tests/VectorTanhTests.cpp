#include "FloatSweep.h"
#include "dsp/VectorTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

TEST (VectorTanh, EqualsStdTanhBitForBitAcrossEveryFloatRange)
{
    // Besides the stride, the edges between the library's tanhf branches and a
    // few steps either side of them.
    const auto edges = aroundEdges ({ 0x24000000u, 0x33000000u, 0x3eb17218u, 0x3f000000u, 0x3f800000u,
                                      0x3f851592u, 0x40000000u, 0x41b00000u, 0x7f800000u, 0u },
                                    2);
    std::vector<float> out;
    long mismatches = 0;
    sweepAllFloats (251, edges, [&] (const std::vector<float>& in)
    {
        out.resize (in.size());
        VectorTanh::processScaled (in.data(), out.data(), 1.0f, (int) in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            const auto expected = std::tanh (in[i]);
            const auto same = std::isnan (expected) ? std::isnan (out[i]) : bitsOf (out[i]) == bitsOf (expected);
            if (! same && ++mismatches <= 5)
                ADD_FAILURE() << std::hexfloat << in[i] << ": " << out[i] << " vs " << expected;
        }
    });
    EXPECT_EQ (mismatches, 0);
}

TEST (VectorTanh, EachValueIsTheSameWhateverItsNeighbours)
{
    // Values from every branch mixed within one vector and one run of vectors:
    // a loud peak, NaN or a tiny value beside ordinary ones must not change them.
    const float kinds[] = { 0.0f, 0x1p-140f, 0x1p-60f, 0x1p-30f, 0.05f, 0.2f, 0.4f, 0.7f, 0.99f, 1.0f, 1.7f,
                            3.1f, 7.49f, 7.51f, 12.0f, 25.0f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN() };
    constexpr int count = 4096 + 8 + 5; // whole groups of vectors, one more vector and a few values
    std::vector<float> in, out (count);
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const auto kind = kinds[(state >> 8) % std::size (kinds)];
        // Mostly ordinary audio values, a few ulps apart, with either sign.
        const auto ulps = (state >> 20) & 7u;
        const auto value = (state >> 16) % 8u == 0 ? kind : 0.3f * (float) ((state >> 12) % 11u);
        in.push_back (fromBits ((bitsOf (value) + ulps) | ((state >> 31) << 31)));
    }
    VectorTanh::processScaled (in.data(), out.data(), 1.0f, count);

    long mismatches = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto expected = std::tanh (in[(size_t) i]);
        const auto same = std::isnan (expected) ? std::isnan (out[(size_t) i]) : bitsOf (out[(size_t) i]) == bitsOf (expected);
        if (! same && ++mismatches <= 5)
            ADD_FAILURE() << std::hexfloat << in[(size_t) i] << ": " << out[(size_t) i] << " vs " << expected;
    }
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
