#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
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

    float nextFloat() noexcept { return floatOf ((std::uint32_t) nextInt()); }

    /** nextFloat() never falls as the drawn value rises, so whether it lands below
        a limit (or at most on it) is whether the drawn value is below a count,
        which these find once for a limit. */
    static std::uint64_t drawsBelow (float limit) noexcept
    {
        return firstDrawWhere ([limit] (float value) { return ! (value < limit); });
    }

    static std::uint64_t drawsAtMost (float limit) noexcept
    {
        return firstDrawWhere ([limit] (float value) { return ! (value <= limit); });
    }

    /** nextFloat() < limit, or nextFloat() <= limit, given drawsBelow or drawsAtMost of it. */
    bool nextDrawBelow (std::uint64_t draws) noexcept { return (std::uint32_t) nextInt() < draws; }

    /** The value nextFloat() gives for a drawn value. */
    static float floatOf (std::uint32_t draw) noexcept
    {
        const auto result = static_cast<float> (draw) / (static_cast<float> (std::numeric_limits<std::uint32_t>::max()) + 1.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }

private:
    /** The first drawn value (2^32 for none) whose float meets a test that, once
        met, stays met as the value rises. */
    template <typename Test>
    static std::uint64_t firstDrawWhere (Test test) noexcept
    {
        std::uint64_t low = 0, high = std::uint64_t { 1 } << 32;

        while (low < high)
        {
            const auto middle = low + (high - low) / 2;
            if (test (floatOf ((std::uint32_t) middle)))
                high = middle;
            else
                low = middle + 1;
        }

        return low;
    }

    juce::Random& source;
    std::uint64_t seed;
};

/** A float limit with its count of drawn values, found again only when the limit changes. */
template <bool inclusive>
struct InlineRandomLimit
{
    float limit = 0.0f;
    std::uint64_t draws = inclusive ? InlineRandom::drawsAtMost (0.0f) : InlineRandom::drawsBelow (0.0f);

    std::uint64_t countFor (float newLimit) noexcept
    {
        if (std::memcmp (&newLimit, &limit, sizeof limit) != 0)
        {
            limit = newLimit;
            draws = inclusive ? InlineRandom::drawsAtMost (newLimit) : InlineRandom::drawsBelow (newLimit);
        }

        return draws;
    }
};
