#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** Amplitude of the component at `frequency` in a stretch of samples already
    multiplied by a window whose values sum to `windowSum` (Goertzel). */
inline double windowedAmplitude (const std::vector<double>& windowed, double windowSum, double frequency, double sampleRate)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    const double coefficient = 2.0 * std::cos (twoPi * frequency / sampleRate);
    double s1 = 0.0, s2 = 0.0;
    for (const double sample : windowed)
    {
        const double s0 = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt (std::max (0.0, power)) / windowSum;
}
