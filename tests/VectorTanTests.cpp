#include "dsp/VectorTan.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (FilterTangents, EqualTheFilterDesignsOwnTangentsAcrossTheBand)
{
    // Every cutoff a filter can take, densely, at the usual rates: the rounded
    // tangent must be the one std::tan gives the design.
    constexpr int count = 400000;
    std::vector<float> cutoffs (count), tangents (count);
    long mismatches = 0;

    for (const auto rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        for (int i = 0; i < count; ++i)
            cutoffs[(size_t) i] = (float) (0.4999 * rate * std::pow ((double) (i + 1) / count, 3.0));
        filterTangents (cutoffs.data(), rate, tangents.data(), count - 1); // odd count: the single path too

        for (int i = 0; i < count - 1; ++i)
        {
            const auto expected = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffs[(size_t) i] / rate));
            if (tangents[(size_t) i] != expected)
            {
                ++mismatches;
                ADD_FAILURE() << cutoffs[(size_t) i] << " Hz at " << rate << ": " << tangents[(size_t) i] << " vs " << expected;
                if (mismatches > 5)
                    return;
            }
        }
    }
}
