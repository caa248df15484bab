#pragma once

#include <cstdint>

namespace fennick
{
/** The engines' only noise source: a 32-bit xorshift generator. Every engine,
    Drift and BreakpointWave keeps its own state, so a prepared engine always
    produces the same signal for the same input. One draw advances the state by
    one step and maps the new state. */
namespace random
{
/** 2^-24: maps the top 24 bits of a state onto [0, 1). */
constexpr float uniformScale = 1.0f / 16777216.0f;
constexpr int uniformShift = 8;

/** Advances the state by one xorshift32 step and returns the new state. */
inline std::uint32_t step (std::uint32_t& state) noexcept
{
    auto x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

/** The uniform value of a state, in [0, 1) with 24-bit resolution. */
inline float toUniform (std::uint32_t x) noexcept { return (float) (x >> uniformShift) * uniformScale; }

/** The bipolar value of a state, in [-1, 1). */
inline float toBipolar (std::uint32_t x) noexcept { return 2.0f * toUniform (x) - 1.0f; }

/** One draw mapped to [0, 1). */
inline float uniform (std::uint32_t& state) noexcept { return toUniform (step (state)); }

/** One draw mapped to [-1, 1). */
inline float bipolar (std::uint32_t& state) noexcept { return toBipolar (step (state)); }
} // namespace random
} // namespace fennick
