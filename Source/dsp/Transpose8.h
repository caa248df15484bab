#pragma once

#include <cstdint>

/** Eight floats to a GCC generic vector (one AVX register, two SSE registers
    on the baseline build). */
typedef float Float8 __attribute__ ((vector_size (32)));

/** Turns eight rows of eight into columns: on return rows[k] holds lane k of
    every input row, row t in lane t. It only moves values, so no bit changes;
    lets per-row work over eight lanes become eight rows' work side by side. */
[[gnu::always_inline]] inline void transpose8 (Float8 (&rows)[8]) noexcept
{
    typedef std::int32_t Index8 __attribute__ ((vector_size (32)));
    constexpr Index8 interleaveLow { 0, 8, 1, 9, 4, 12, 5, 13 }, interleaveHigh { 2, 10, 3, 11, 6, 14, 7, 15 };
    constexpr Index8 pairsLow { 0, 1, 8, 9, 4, 5, 12, 13 }, pairsHigh { 2, 3, 10, 11, 6, 7, 14, 15 };
    constexpr Index8 halvesLow { 0, 1, 2, 3, 8, 9, 10, 11 }, halvesHigh { 4, 5, 6, 7, 12, 13, 14, 15 };

    Float8 t[8], u[8];

    for (int k = 0; k < 8; k += 2)
    {
        t[k] = __builtin_shuffle (rows[k], rows[k + 1], interleaveLow);
        t[k + 1] = __builtin_shuffle (rows[k], rows[k + 1], interleaveHigh);
    }

    for (int k = 0; k < 8; k += 4)
    {
        u[k] = __builtin_shuffle (t[k], t[k + 2], pairsLow);
        u[k + 1] = __builtin_shuffle (t[k], t[k + 2], pairsHigh);
        u[k + 2] = __builtin_shuffle (t[k + 1], t[k + 3], pairsLow);
        u[k + 3] = __builtin_shuffle (t[k + 1], t[k + 3], pairsHigh);
    }

    for (int k = 0; k < 4; ++k)
    {
        rows[k] = __builtin_shuffle (u[k], u[k + 4], halvesLow);
        rows[k + 4] = __builtin_shuffle (u[k], u[k + 4], halvesHigh);
    }
}
