#pragma once

#include "DcBlocker.h"
#include "LevelNormalizer.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace fennick
{
/** A run of samples through a DC blocker (optional) and a level normaliser,
    giving exactly what calling their process sample by sample gives. The two
    recursions (the blocker's state with the running mean square, then the gain)
    run as passes of their own, and the gain each mean square asks for, whose
    square root and quotient do not feed back, is worked out eight samples at a
    time between them. Meant to be inlined into an engine's run, which picks
    the instruction set. */
namespace levelrun
{
typedef float Lanes __attribute__ ((vector_size (32)));
typedef int Masks __attribute__ ((vector_size (32)));
constexpr int lanes = 8;

[[gnu::always_inline]] inline Lanes pick (Masks mask, Lanes whenTrue, Lanes whenFalse) noexcept
{
    return (Lanes) ((mask & (Masks) whenTrue) | (~mask & (Masks) whenFalse));
}

/** The normaliser's limited gain for eight mean squares, as its process forms it. */
[[gnu::always_inline]] inline Lanes limitedGain (const LevelNormalizer& n, Lanes meanSquare) noexcept
{
    const Lanes floor = Lanes {} + LevelNormalizer::meanSquareFloor;
    const auto kept = pick (meanSquare < floor, floor, meanSquare); // std::max (meanSquare, floor)
    // The square root with SSE's own instruction (in every x86-64), which rounds
    // as sqrtf does; the kept mean squares are never negative.
    __m128 low, high;
    __builtin_memcpy (&low, &kept, sizeof (low));
    __builtin_memcpy (&high, reinterpret_cast<const char*> (&kept) + sizeof (low), sizeof (high));
    low = _mm_sqrt_ps (low);
    high = _mm_sqrt_ps (high);
    Lanes root;
    __builtin_memcpy (&root, &low, sizeof (low));
    __builtin_memcpy (reinterpret_cast<char*> (&root) + sizeof (low), &high, sizeof (high));
    const auto desired = n.target / root;
    const Lanes least = Lanes {} + n.minGain, most = Lanes {} + n.maxGain;
    const auto capped = pick (desired < most, desired, most); // std::min (maxGain, desired)
    return pick (desired < least, least, capped);
}

template <bool blocked>
[[gnu::always_inline]] inline void run (DcBlocker* blocker, LevelNormalizer& n, float* io, int count) noexcept
{
    // The mean square of each group of eight samples runs beside the gain of the
    // group before it, whose limits were worked out in between: each recursion
    // keeps its own order, and neither waits for the other.
    auto ms = n.meanSquare;
    auto state = blocked ? blocker->state : 0.0f;
    auto gain = n.gain;
    const auto msCoefficient = n.meanSquareCoefficient, gainCoefficient = n.gainCoefficient;
    const auto blockCoefficient = blocked ? blocker->coefficient : 0.0f;
    const auto blockPassed = 1.0f - blockCoefficient;

    const auto hear = [&] (float x) noexcept
    {
        if constexpr (blocked)
        {
            state = blockCoefficient * state + blockPassed * x;
            x = x - state;
        }
        ms = ms + (x * x - ms) * msCoefficient;
        return x;
    };

    Lanes heard {}, meanSquares {}, pendingHeard {}, pendingLimits {};
    int pending = 0; // samples of the group before, still without their gain

    int start = 0;
    for (; start + lanes <= count; start += lanes)
    {
        for (int i = 0; i < lanes; ++i)
        {
            heard[i] = hear (io[start + i]);
            meanSquares[i] = ms;
            if (pending == lanes)
            {
                gain = gain + (pendingLimits[i] - gain) * gainCoefficient;
                io[start - lanes + i] = gain * pendingHeard[i];
            }
        }
        pendingLimits = limitedGain (n, meanSquares);
        pendingHeard = heard;
        pending = lanes;
    }

    // A short last group, then the gains still owed.
    const auto rest = count - start;
    for (int i = 0; i < rest; ++i)
    {
        heard[i] = hear (io[start + i]);
        meanSquares[i] = ms;
    }
    for (int i = 0; i < pending; ++i)
    {
        gain = gain + (pendingLimits[i] - gain) * gainCoefficient;
        io[start - lanes + i] = gain * pendingHeard[i];
    }
    if (rest > 0)
    {
        const auto limits = limitedGain (n, meanSquares); // lanes past rest are never used
        for (int i = 0; i < rest; ++i)
        {
            gain = gain + (limits[i] - gain) * gainCoefficient;
            io[start + i] = gain * heard[i];
        }
    }

    n.meanSquare = ms;
    n.gain = gain;
    if constexpr (blocked)
        blocker->state = state;
}
} // namespace levelrun

/** dc then the normaliser over a run, in place. */
[[gnu::always_inline]] inline void blockAndNormalize (DcBlocker& dc, LevelNormalizer& n, float* io, int count) noexcept
{
    levelrun::run<true> (&dc, n, io, count);
}

/** The normaliser alone over a run, in place. */
[[gnu::always_inline]] inline void normalize (LevelNormalizer& n, float* io, int count) noexcept
{
    levelrun::run<false> (nullptr, n, io, count);
}
} // namespace fennick
