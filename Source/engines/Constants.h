#pragma once

namespace fennick
{
/** Single-precision circle constants, so every engine's float formulas round alike. */
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
} // namespace fennick
