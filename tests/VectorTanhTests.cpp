#include "FloatSweep.h"
#include "dsp/VectorTanh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
/** The edges between the library's tanhf branches and a few steps either side. */
std::vector<float> tanhEdges()
{
    return aroundEdges ({ 0x24000000u, 0x33000000u, 0x3eb17218u, 0x3f000000u, 0x3f800000u, 0x3f851592u, 0x40000000u,
                          0x41b00000u, 0x7f800000u, 0u },
                        2);
}

/** tanh over a stride through every float pattern and the edges, batch by batch. */
template <typename Check>
void sweepTanh (Check&& check)
{
    std::vector<float> out;
    sweepAllFloats (251, tanhEdges(), [&] (const std::vector<float>& in)
    {
        out.resize (in.size());
        VectorTanh::processScaled (in.data(), out.data(), 1.0f, (int) in.size());
        check (in, out);
    });
}

bool sameTanh (float a, float b) { return std::isnan (a) ? std::isnan (b) : bitsOf (a) == bitsOf (b); }

// What the sweep gave when it was recorded, equal to glibc 2.36's tanhf.
constexpr std::uint64_t recordedTanhHash = 0xbbe522a70dec5a67ull;
// The bound the header states (2.134 is the largest error over the sweep).
constexpr double tanhBoundUlps = 2.5;
} // namespace

TEST (VectorTanhReplica, EqualsStdTanhBitForBitAcrossEveryFloatRange)
{
    long mismatches = 0;
    sweepTanh ([&] (const std::vector<float>& in, const std::vector<float>& out)
    {
        for (size_t i = 0; i < in.size(); ++i)
            if (! sameTanh (std::tanh (in[i]), out[i]) && ++mismatches <= 5)
                ADD_FAILURE() << std::hexfloat << in[i] << ": " << out[i] << " vs " << std::tanh (in[i])
                              << ". The C library's tanhf no longer rounds as glibc 2.36's, which this copies; "
                                 "the copy's own record and bound are checked in the VectorTanh suite";
    });
    EXPECT_EQ (mismatches, 0);
}

TEST (VectorTanh, KeepsItsRecordedOutputWithinItsBound)
{
    std::uint64_t hash = hashStart;
    double largestUlps = 0.0;
    sweepTanh ([&] (const std::vector<float>& in, const std::vector<float>& out)
    {
        hash = hashBits (hash, out);
        for (size_t i = 0; i < in.size(); ++i)
            largestUlps = std::max (largestUlps, unitsInTheLastPlace (out[i], std::tanh ((double) in[i])));
    });
    EXPECT_EQ (hash, recordedTanhHash) << std::hex << hash;
    EXPECT_LE (largestUlps, tanhBoundUlps);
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
        float alone;
        VectorTanh::processScaled (&in[(size_t) i], &alone, 1.0f, 1);
        if (! sameTanh (alone, out[(size_t) i]) && ++mismatches <= 5)
            ADD_FAILURE() << std::hexfloat << in[(size_t) i] << ": " << out[(size_t) i] << " vs " << alone;
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (VectorTanh, ScalesByTheDriveBeforeTheCurve)
{
    std::vector<float> in, products, out (103), expected (103);
    for (int i = 0; i < 103; ++i)
    {
        in.push_back (0.37f * (float) (i - 51));
        products.push_back (1.44f * in.back());
    }
    VectorTanh::processScaled (in.data(), out.data(), 1.44f, (int) in.size());
    VectorTanh::processScaled (products.data(), expected.data(), 1.0f, (int) in.size());
    EXPECT_EQ (out, expected);

    // In place, as the callers use it.
    auto copy = in;
    VectorTanh::processScaled (copy.data(), copy.data(), 1.44f, (int) copy.size());
    EXPECT_EQ (copy, out);
}
