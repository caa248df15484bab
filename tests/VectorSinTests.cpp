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

/** Counts the inputs where run differs from std::sin in any bit, over a stride
    through all 2^32 patterns (every exponent of both signs, denormals,
    infinities, NaNs) and the edges of every branch of the library's sinf. */
template <typename Expected>
long mismatchesAgainstLibrary (SineRun run, Expected expectedBits)
{
    // 0x1p-126, 0x1p-12, 0.75, pi/4, 120, 2^24 and the largest float, the
    // infinity and a NaN, zero and denormals, with a few steps either side.
    auto tail = aroundEdges ({ 0u, 1u, 0x00400000u, 0x00800000u, 0x39800000u, 0x3f400000u, 0x3f490fdbu,
                               0x42f00000u, 0x4b800000u, 0x7f7fffffu, 0x7f800000u, 0x7fc00000u },
                             3);
    for (const auto& difference : buildDifferences)
        for (auto sign : { 0u, 0x80000000u })
            tail.push_back (fromBits (difference.input | sign));

    std::vector<float> out;
    long mismatches = 0;
    sweepAllFloats (61, tail, [&] (const std::vector<float>& in)
    {
        out.resize (in.size());
        run (in.data(), out.data(), (int) in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            const auto expected = expectedBits (in[i], std::sin (in[i]));
            if (bitsOf (out[i]) != expected && ++mismatches <= 5)
                ADD_FAILURE() << std::hexfloat << in[i] << ": " << out[i] << " vs " << fromBits (expected);
        }
    });
    return mismatches;
}
std::uint32_t libraryBits (float, float librarySine) { return bitsOf (librarySine); }
} // namespace

TEST (VectorSin, EqualsStdSinBitForBit)
{
    if (VectorSin::paths::hasFusedPath() != libraryRunsFusedBuild())
        GTEST_SKIP() << "the C library was told to run its other build";
    EXPECT_EQ (mismatchesAgainstLibrary (VectorSin::process, libraryBits), 0);
}

TEST (VectorSin, FusedBuildEqualsTheLibrary)
{
    if (! libraryRunsFusedBuild())
        GTEST_SKIP() << "the C library runs its plain build here";
    EXPECT_EQ (mismatchesAgainstLibrary (VectorSin::paths::processFused, libraryBits), 0);
}

TEST (VectorSin, PlainBuildEqualsTheLibrarysPlainBuild)
{
    // Where the library runs its fused build, the two differ only at the known
    // inputs. Running this with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA makes
    // std::sin take the plain build, and then they must agree everywhere.
    EXPECT_EQ (mismatchesAgainstLibrary (VectorSin::paths::processPlain, plainBuildBits), 0);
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
    for (int count = 0; count <= (int) values.size(); ++count)
    {
        auto buffer = values;
        buffer.push_back (12345.0f); // must stay untouched
        VectorSin::process (buffer.data(), buffer.data(), count);
        for (int i = 0; i < (int) values.size(); ++i)
        {
            volatile auto value = values[(size_t) i]; // the library's sine, not the compiler's
            EXPECT_EQ (bitsOf (buffer[(size_t) i]), bitsOf (i < count ? std::sin ((float) value) : values[(size_t) i])) << i;
        }
        EXPECT_EQ (buffer.back(), 12345.0f);
    }
}
