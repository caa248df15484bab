#include "dsp/VectorTan.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr int cutoffCount = 400000;
const double designRates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

/** Every cutoff a filter can take at the rate, densely, an odd count so that
    the single path runs too. */
std::vector<float> cutoffsAt (double rate)
{
    std::vector<float> cutoffs (cutoffCount - 1);
    for (int i = 0; i < cutoffCount - 1; ++i)
        cutoffs[(size_t) i] = (float) (0.4999 * rate * std::pow ((double) (i + 1) / cutoffCount, 3.0));
    return cutoffs;
}

double angleOf (float cutoffHz, double rate) { return juce::MathConstants<double>::pi * cutoffHz / rate; }
} // namespace

TEST (FilterTangents, RoundTheTangentToTheNearestFloat)
{
    // Against the tangent in extended precision of the same double angle: the
    // double tangent is within a few units of double, so the float it rounds to
    // lies within half a unit of float of the reference, plus 1e-13 of it.
    for (const auto rate : designRates)
    {
        const auto cutoffs = cutoffsAt (rate);
        std::vector<float> tangents (cutoffs.size());
        filterTangents (cutoffs.data(), rate, tangents.data(), (int) cutoffs.size());
        for (size_t i = 0; i < cutoffs.size(); ++i)
        {
            const auto reference = std::tan ((long double) angleOf (cutoffs[i], rate));
            const auto t = tangents[i];
            const auto halfUnit = 0.5L * ((long double) std::nextafter (t, std::numeric_limits<float>::infinity()) - t);
            ASSERT_LE (std::abs ((long double) t - reference), halfUnit + 1.0e-13L * reference)
                << cutoffs[i] << " Hz at " << rate << ": " << t << " vs " << (double) reference;
        }
    }
}

TEST (FilterTangentsReplica, EqualTheFilterDesignsOwnTangentsAcrossTheBand)
{
    // The rounded tangent must be the one the C library's double tan gives the
    // design (as the filters that use std::tan directly compute it).
    long mismatches = 0;
    for (const auto rate : designRates)
    {
        const auto cutoffs = cutoffsAt (rate);
        std::vector<float> tangents (cutoffs.size());
        filterTangents (cutoffs.data(), rate, tangents.data(), (int) cutoffs.size());
        for (size_t i = 0; i < cutoffs.size(); ++i)
        {
            const auto expected = static_cast<float> (std::tan (angleOf (cutoffs[i], rate)));
            if (tangents[i] != expected)
            {
                ++mismatches;
                ADD_FAILURE() << cutoffs[i] << " Hz at " << rate << ": " << tangents[i] << " vs " << expected
                              << ". The C library's tan rounds differently from glibc 2.36's (Debian 12)";
                if (mismatches > 5)
                    return;
            }
        }
    }
}
