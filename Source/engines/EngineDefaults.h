#pragma once

namespace fennick
{
/** What a new engine holds until prepare gives it the real rate. */
constexpr double placeholderSampleRate = 44100.0;
/** Every engine but Gendy starts at this amount, the one the texture core passes. */
constexpr float defaultAmount = 0.5f;
} // namespace fennick
