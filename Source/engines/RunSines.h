#pragma once

#include "dsp/VectorSin.h"

#include <cmath>

namespace fennick
{
/** out[i] = std::sin (in[i]) for i < count. A run goes through VectorSin; the
    few values of a single sample go to the C library one by one, which is
    cheaper for them. The same bits either way. */
inline void sinesOf (const float* in, float* out, int count) noexcept
{
    constexpr int shortestVectorRun = 4;
    if (count < shortestVectorRun)
    {
        for (int i = 0; i < count; ++i)
            out[i] = std::sin (in[i]);
        return;
    }

    VectorSin::process (in, out, count);
}
} // namespace fennick
