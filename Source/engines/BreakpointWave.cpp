/*
 * Plays straight lines between twelve random corner levels, changing the corners as it goes. run
 * fills the output up to the end of a segment, then advanceSegment walks the corner just used and
 * loads the next segment. prepare has to come first, since it sets up the opening segment. All
 * draws share one generator state, so their order decides the sound.
 */
#include "BreakpointWave.h"

#include "Constants.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr float minimumFrequencyHz = 0.1f;
constexpr float durationOffset = 0.2f;
constexpr float minimumDuration = 0.05f;
constexpr float durationStepScale = 0.5f;
constexpr float stepScale = 0.3f;
constexpr float stepLimit = 2.0f;
constexpr float smallestUniform = 1e-7f;
constexpr float tinyDenominator = 1e-6f;

/** One normal value by the Box-Muller cosine branch. */
float normalFrom (float u1, float u2) noexcept
{
    // The floor keeps a draw of 0 out of the logarithm, which would give infinity, and limits the
    // result to about 5.7 either way.
    return std::sqrt (-2.0f * std::log (std::max (u1, smallestUniform))) * std::cos (twoPi * u2);
}
} // namespace

void BreakpointWave::prepare (double newSampleRate, std::uint32_t seed, float frequencyHz) noexcept
{
    state = seed != 0 ? seed : 1u;
    sampleRate = newSampleRate;
    periodSamples = (float) newSampleRate / std::max (frequencyHz, minimumFrequencyHz);

    for (int k = 0; k < numBreakpoints; ++k)
    {
        amplitudes[(size_t) k] = random::bipolar (state);
        durations[(size_t) k] = random::uniform (state) + durationOffset;
    }

    normalizeDurations();

    index = 0;
    counter = 0.0f;
    startAmplitude = amplitudes[0];
    endAmplitude = amplitudes[1];
    segmentLength = durations[0] * periodSamples;
}

void BreakpointWave::run (float* out, int count) noexcept
{
    for (int i = 0; i < count;)
    {
        const auto s = startAmplitude;
        const auto e = endAmplitude;
        const auto length = segmentLength;
        const auto divisor = std::max (length, 1.0f);
        const auto first = counter;

        // The counter counts whole samples, so the sample whose step reaches the
        // length is known ahead: the least j >= 0 with first + j + 1 >= length
        // (exact in double, as every term is).
        const auto last = std::max (0.0, std::ceil ((double) length - (double) first - 1.0));
        // With a length of 8.35 and first at 0, last is 8, so nine samples finish the segment. If
        // only four fit in the block, counter stops at 4 and the next call makes the other five.
        const auto ends = last < (double) (count - i);
        const auto samples = ends ? (int) last + 1 : count - i;

        for (int j = 0; j < samples; ++j)
            out[i + j] = s + (e - s) * ((first + (float) j) / divisor);

        i += samples;
        counter = first + (float) samples;
        if (ends)
            advanceSegment();
    }
}

void BreakpointWave::advanceSegment() noexcept
{
    // The corner walked is the start of the segment just played, so the next one still begins at
    // the level this one was heading for and the wave does not jump.
    auto& amplitude = amplitudes[(size_t) index];
    amplitude = std::clamp (amplitude + randomStep(), -1.0f, 1.0f);
    auto& duration = durations[(size_t) index];
    duration = std::max (duration + std::abs (randomStep()) * durationStepScale, minimumDuration);

    index = (index + 1) % numBreakpoints;
    // Rescaling comes before segmentLength is read, so the new pass starts with lengths that add
    // up to one period.
    if (index == 0)
        normalizeDurations();

    startAmplitude = amplitudes[(size_t) index];
    endAmplitude = amplitudes[(size_t) ((index + 1) % numBreakpoints)];
    counter = 0.0f;
    segmentLength = std::max (durations[(size_t) index] * periodSamples, 1.0f);
}

float BreakpointWave::randomStep() noexcept
{
    const auto u1 = random::uniform (state);
    const auto u2 = random::uniform (state);
    const auto u3 = random::uniform (state);
    const auto u4 = random::uniform (state);

    const auto denominator = normalFrom (u3, u4);
    if (std::abs (denominator) < tinyDenominator)
        return 0.0f;

    const auto numerator = normalFrom (u1, u2);
    // At the default stepSize of 0.8 a step is at most 2 x 0.8 x 0.3 = 0.48.
    return std::clamp (numerator / denominator, -stepLimit, stepLimit) * stepSize * stepScale;
}

void BreakpointWave::normalizeDurations() noexcept
{
    auto sum = 0.0f;
    for (auto d : durations)
        sum += d;

    for (auto& d : durations)
        d /= sum;
}
} // namespace fennick
