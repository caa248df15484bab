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
constexpr int chunk = 64;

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
    alignas (32) float meanSquares[chunk] {};
    alignas (32) float gains[chunk];

    for (int start = 0; start < count; start += chunk)
    {
        const auto size = std::min (chunk, count - start);
        auto* x = io + start;

        auto ms = n.meanSquare;
        auto state = blocked ? blocker->state : 0.0f;
        for (int i = 0; i < size; ++i)
        {
            auto v = x[i];
            if constexpr (blocked)
            {
                state = blocker->coefficient * state + (1.0f - blocker->coefficient) * v;
                v = v - state;
                x[i] = v;
            }
            ms = ms + (v * v - ms) * n.meanSquareCoefficient;
            meanSquares[i] = ms;
        }
        n.meanSquare = ms;
        if constexpr (blocked)
            blocker->state = state;

        for (int i = 0; i < size; i += lanes)
        {
            Lanes m;
            __builtin_memcpy (&m, meanSquares + i, sizeof (m)); // lanes past size are never used
            const auto g = limitedGain (n, m);
            __builtin_memcpy (gains + i, &g, sizeof (g));
        }

        auto gain = n.gain;
        for (int i = 0; i < size; ++i)
        {
            gain = gain + (gains[i] - gain) * n.gainCoefficient;
            x[i] = gain * x[i];
        }
        n.gain = gain;
    }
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
