#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

/** juce::Random's sequence drawn inline, for a generator that takes several
    values a sample: one call handing the seed back when it goes out of scope
    costs less than a call per draw. The arithmetic is juce::Random's own, so
    the values and the seed left behind are the same. Not for the system
    Random, whose seed cannot be set. */
class InlineRandom
{
public:
    explicit InlineRandom (juce::Random& r) noexcept : source (r), seed ((std::uint64_t) r.getSeed()) {}
    ~InlineRandom() { source.setSeed ((juce::int64) seed); }
    InlineRandom (const InlineRandom&) = delete;
    InlineRandom& operator= (const InlineRandom&) = delete;

    int nextInt() noexcept
    {
        seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
        return (int) (std::uint32_t) (seed >> 16);
    }

    int nextInt (int maxValue) noexcept { return (int) ((((unsigned int) nextInt()) * (std::uint64_t) maxValue) >> 32); }

    float nextFloat() noexcept
    {
        const auto result = static_cast<float> (static_cast<std::uint32_t> (nextInt()))
                            / (static_cast<float> (std::numeric_limits<std::uint32_t>::max()) + 1.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }

private:
    juce::Random& source;
    std::uint64_t seed;
};
