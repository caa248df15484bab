#include "FloatSweep.h"
#include "dsp/VectorSin.h"
#include "dsp/VectorSinPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using SineRun = void (*) (const float*, float*, int);

/** All the floats where glibc's two sinf builds round differently (found by
    running both replicas over every pattern), with what each build gives; the
    negative inputs give the negated results. */
struct BuildDifference
{
    std::uint32_t input, fused, plain;
};
constexpr BuildDifference buildDifferences[] { { 0x4255b0a9u, 0xbc7d08a9u, 0xbc7d08a8u }, { 0x42a35c07u, 0xbadaa3b4u, 0xbadaa3b5u },
                                               { 0x42a35d44u, 0x3a44b889u, 0x3a44b888u }, { 0x42a97360u, 0x3dc7b08au, 0x3dc7b089u },
                                               { 0x42cf5854u, 0x382ee64eu, 0x382ee64fu }, { 0x42e87a55u, 0xb5d2257cu, 0xb5d2257bu } };

/** Which build std::sin runs: the fused one unless the processor lacks FMA or
    AVX2 or glibc was told to skip them. */
bool libraryRunsFusedBuild()
{
    // volatile, so that the compiler cannot work the sine out itself
    volatile auto input = fromBits (buildDifferences[0].input);
    return bitsOf (std::sin (input)) == buildDifferences[0].fused;
}

/** What the plain build gives for x, given what std::sin gives. */
std::uint32_t plainBuildBits (float x, float librarySine)
{
    if (libraryRunsFusedBuild())
        for (const auto& difference : buildDifferences)
            if ((bitsOf (x) & 0x7fffffffu) == difference.input)
                return difference.plain ^ (bitsOf (x) & 0x80000000u);
    return bitsOf (librarySine);
}

/** 0x1p-126, 0x1p-12, 0.75, pi/4, 120, 2^24 and the largest float, the
    infinity and a NaN, zero and denormals, with a few steps either side (the
    edges of every branch of the library's sinf), and the inputs where its two
    builds differ. */
std::vector<float> sineEdges()
{
    auto tail = aroundEdges ({ 0u, 1u, 0x00400000u, 0x00800000u, 0x39800000u, 0x3f400000u, 0x3f490fdbu,
                               0x42f00000u, 0x4b800000u, 0x7f7fffffu, 0x7f800000u, 0x7fc00000u },
                             3);
    for (const auto& difference : buildDifferences)
        for (auto sign : { 0u, 0x80000000u })
            tail.push_back (fromBits (difference.input | sign));
    return tail;
}

/** Counts the inputs where run differs from std::sin in any bit, over a stride
    through all 2^32 patterns (every exponent of both signs, denormals,
    infinities, NaNs) and the edges of every branch of the library's sinf. */
template <typename Expected>
long mismatchesAgainstLibrary (SineRun run, Expected expectedBits)
{
    std::vector<float> out;
    long mismatches = 0;
    sweepAllFloats (61, sineEdges(), [&] (const std::vector<float>& in)
    {
        out.resize (in.size());
        run (in.data(), out.data(), (int) in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            const auto expected = expectedBits (in[i], std::sin (in[i]));
            if (bitsOf (out[i]) != expected && ++mismatches <= 5)
                ADD_FAILURE() << std::hexfloat << in[i] << ": " << out[i] << " vs " << fromBits (expected)
                              << ". The C library's sinf no longer rounds as glibc 2.36's, which this copies; "
                                 "the copy's own record and bound are checked in the VectorSin suite";
        }
    });
    return mismatches;
}
std::uint32_t libraryBits (float, float librarySine) { return bitsOf (librarySine); }

TEST (VectorSinReplica, EqualsStdSinBitForBit)
{
    if (VectorSin::paths::hasFusedPath() != libraryRunsFusedBuild())
        GTEST_SKIP() << "the C library was told to run its other build";
    EXPECT_EQ (mismatchesAgainstLibrary (VectorSin::process, libraryBits), 0);
}

TEST (VectorSinReplica, FusedBuildEqualsTheLibrary)
{
    if (! libraryRunsFusedBuild())
        GTEST_SKIP() << "the C library runs its plain build here";
    EXPECT_EQ (mismatchesAgainstLibrary (VectorSin::paths::processFused, libraryBits), 0);
}

TEST (VectorSinReplica, PlainBuildEqualsTheLibrarysPlainBuild)
{
    // Where the library runs its fused build, the two differ only at the known
    // inputs. Running this with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA makes
    // std::sin take the plain build, and then they must agree everywhere.
    EXPECT_EQ (mismatchesAgainstLibrary (VectorSin::paths::processPlain, plainBuildBits), 0);
}

/** The sweep's outputs of one path, hashed, and their largest error against
    the sine in double. */
struct SweepRecord
{
    std::uint64_t hash = hashStart;
    double largestUlps = 0.0;
};

SweepRecord sweepRecord (SineRun run, bool withBound)
{
    SweepRecord record;
    std::vector<float> out;
    sweepAllFloats (61, sineEdges(), [&] (const std::vector<float>& in)
    {
        out.resize (in.size());
        run (in.data(), out.data(), (int) in.size());
        record.hash = hashBits (record.hash, out);
        for (size_t i = 0; withBound && i < in.size(); ++i)
            record.largestUlps = std::max (record.largestUlps, unitsInTheLastPlace (out[i], std::sin ((double) in[i])));
    });
    return record;
}

// What both paths gave over the sweep when they were recorded (equal to glibc
// 2.36's two sinf builds); they differ only at the six inputs either way.
constexpr std::uint64_t recordedFusedHash = 0xaf96b1e6bb0ec909ull, recordedPlainHash = 0x24b1861b48f793cdull;
// The bound the header states (0.5605 is the largest error over the sweep).
constexpr double sineBoundUlps = 0.6;
} // namespace

TEST (VectorSin, KeepsItsRecordedOutputWithinItsBound)
{
    const auto plain = sweepRecord (VectorSin::paths::processPlain, true);
    EXPECT_EQ (plain.hash, recordedPlainHash) << std::hex << plain.hash;
    EXPECT_LE (plain.largestUlps, sineBoundUlps);
    if (VectorSin::paths::hasFusedPath())
    {
        const auto fused = sweepRecord (VectorSin::paths::processFused, true);
        EXPECT_EQ (fused.hash, recordedFusedHash) << std::hex << fused.hash;
        EXPECT_LE (fused.largestUlps, sineBoundUlps);
    }
    const auto chosen = sweepRecord (VectorSin::process, false).hash;
    EXPECT_EQ (chosen, VectorSin::paths::hasFusedPath() ? recordedFusedHash : recordedPlainHash);
}

TEST (VectorSin, WorksInPlaceAndForEveryCount)
{
    // Arguments of every path, an infinity and a NaN among them.
    std::vector<float> values;
    for (int i = 0; i < 11; ++i)
        values.push_back (1.7f * (float) (i * i) - 40.0f);
    values[3] = std::numeric_limits<float>::infinity();
    values[9] = std::numeric_limits<float>::quiet_NaN();
    values.insert (values.end(), { 0.1f, -1.0e-20f, 3000.0f, -0.0f, 2.5f, 1.0e30f });
    // Then long runs, all below 120 and then of every size, as blocks come.
    while (values.size() < 128)
        values.push_back (0.93f * (float) values.size() - 60.0f);
    while (values.size() < 200)
        values.push_back (std::ldexp (1.3f * (float) values.size() - 200.0f, (int) values.size() % 9));

    // Each value's sine alone, as the shortest run gives it.
    std::vector<float> alone (values.size());
    for (size_t i = 0; i < values.size(); ++i)
        VectorSin::process (&values[i], &alone[i], 1);

    for (int count = 0; count <= (int) values.size(); ++count)
    {
        auto buffer = values;
        buffer.push_back (12345.0f); // must stay untouched
        VectorSin::process (buffer.data(), buffer.data(), count);
        for (int i = 0; i < (int) values.size(); ++i)
            EXPECT_EQ (bitsOf (buffer[(size_t) i]), bitsOf (i < count ? alone[(size_t) i] : values[(size_t) i])) << i;
        EXPECT_EQ (buffer.back(), 12345.0f);
    }
}
