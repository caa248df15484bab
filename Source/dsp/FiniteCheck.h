#pragma once

#include <cstdint>
#include <cstring>

/** Tests for NaN and infinity from a float's exponent bits alone, so that loops
    of them vectorise and hold under any floating-point flags. */
namespace FiniteCheck
{
inline bool isFinite (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

/** Whether all count samples are finite: one pass, four samples a step. */
inline bool allFinite (const float* samples, int count) noexcept
{
    using Words = std::uint32_t __attribute__ ((vector_size (16)));
    constexpr std::uint32_t exponent = 0x7f800000u;
    Words nonFinite {};
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Words words;
        std::memcpy (&words, samples + i, sizeof words);
        nonFinite |= (Words) ((words & exponent) == exponent);
    }
    bool finite = (nonFinite[0] | nonFinite[1] | nonFinite[2] | nonFinite[3]) == 0;
    for (; i < count; ++i)
        finite = finite && isFinite (samples[i]);
    return finite;
}
} // namespace FiniteCheck
