#pragma once

#include <algorithm>
#include <cmath>

namespace fennick
{
/** Automatic gain that steers the running RMS of a signal toward a target level,
    with the gain kept within minGain..maxGain. */
struct LevelNormalizer
{
    static constexpr float defaultTimeMs = 55.0f;
    static constexpr float meanSquareFloor = 1e-12f;

    double sampleRate = 44100.0;
    float target = 0.1f;
    float meanSquare = 0.0f;
    float meanSquareCoefficient = 0.0f;
    float gain = 1.0f;
    float gainCoefficient = 0.0f;
    float maxGain = 8.0f;
    float minGain = 0.05f;

    /** Set-up by the owning engine's prepare. The mean square starts at the
        square of the target, so the gain starts near 1. */
    void setUp (double newSampleRate, float targetLevel, float timeMs = defaultTimeMs) noexcept;
    /** The same with the time constant given in seconds. */
    void setUpSeconds (double newSampleRate, float targetLevel, float timeSeconds) noexcept;

    /** The longest run applyGains takes at once. */
    static constexpr int longestBlock = 64;

    /** The running mean square after one more sample x. */
    float nextMeanSquare (float previous, float x) const noexcept
    {
        return previous + (x * x - previous) * meanSquareCoefficient;
    }

    /** The second half of count (at most longestBlock) calls of process, for
        callers that ran the mean square themselves: squares[i] is the mean
        square after input[i] (meanSquare already holds the last of them). It
        is overwritten. input and output may be the same array. */
    void applyGains (const float* input, float* squares, float* output, int count) noexcept;

    /** count (at most longestBlock) samples, exactly as count calls of process
        would give them; input and output may be the same array. */
    void processBlock (const float* input, float* output, int count) noexcept
    {
        float squares[longestBlock];
        auto m = meanSquare;
        for (int i = 0; i < count; ++i)
            squares[i] = m = nextMeanSquare (m, input[i]);
        meanSquare = m;
        applyGains (input, squares, output, count);
    }

    float process (float x) noexcept
    {
        meanSquare = nextMeanSquare (meanSquare, x);
        const auto desired = target / std::sqrt (std::max (meanSquare, meanSquareFloor));
        const auto limited = desired < minGain ? minGain : std::min (maxGain, desired);
        gain = gain + (limited - gain) * gainCoefficient;
        return gain * x;
    }
};
} // namespace fennick
