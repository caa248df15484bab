#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

/** How a block path's output stands against the per-sample path it stands for.
    The two give the same bits while the C library's sines and tanh round as the
    project's exact copies do (the block paths use the copies, the per-sample
    paths the C library). Where they do not, each moved rounding echoes through
    the engine's state, so the owned check allows a stated error, and the check
    of the bits sits in a ...Replica suite. */
struct RunComparison
{
    std::string label;
    std::size_t count = 0, firstDifference = 0; // firstDifference == count: all bits the same
    double largestError = 0.0; // largest |block - per-sample|; infinite where only one is NaN
    float expected = 0.0f, actual = 0.0f; // the samples at the first difference

    bool bitIdentical() const noexcept { return firstDifference == count; }
};

/** Largest |block - per-sample| the owned checks allow: -80 dB of full scale.
    Rounding moved by a unit in the last place in the C library's sinf and tanhf
    moves no engine's run by more than 1e-5; a fault in a block path (a state
    update missed, a coefficient or sample out of place) moves it by far more. */
constexpr double runTolerance = 1.0e-4;

inline RunComparison compareRuns (std::string label, const std::vector<float>& expected, const std::vector<float>& actual)
{
    RunComparison c;
    c.label = std::move (label);
    c.count = c.firstDifference = expected.size();
    if (expected.size() != actual.size())
        c.largestError = INFINITY;
    for (std::size_t i = 0; i < std::min (expected.size(), actual.size()); ++i)
    {
        if (std::memcmp (&expected[i], &actual[i], sizeof (float)) == 0)
            continue;
        if (c.firstDifference == c.count)
        {
            c.firstDifference = i;
            c.expected = expected[i];
            c.actual = actual[i];
        }
        if (std::isnan (expected[i]) && std::isnan (actual[i]))
            continue;
        const auto error = std::abs ((double) actual[i] - (double) expected[i]);
        c.largestError = std::max (c.largestError, std::isnan (error) ? (double) INFINITY : error);
    }
    return c;
}

/** The owned check: every run within the tolerance of its per-sample output. */
inline void expectWithinTolerance (const std::vector<RunComparison>& runs, double tolerance = runTolerance)
{
    for (const auto& c : runs)
        EXPECT_LE (c.largestError, tolerance) << c.label << ", from sample " << c.firstDifference;
}

/** The replica check: every run gives the bits of its per-sample output. */
inline void expectSameBits (const std::vector<RunComparison>& runs)
{
    for (const auto& c : runs)
        EXPECT_TRUE (c.bitIdentical())
            << c.label << ", sample " << c.firstDifference << ": " << c.expected << " vs " << c.actual
            << ". The per-sample path takes its sines and tanh from the C library and the run from the exact "
               "copies of glibc 2.36's sinf and tanhf: if the owned check beside this one passes, the C library "
               "rounds differently from glibc 2.36, and the product itself is not at fault";
}
