#include "Stutter.h"
#include "ReplayBuffers.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr float filterCentreHz = 2000.0f;
constexpr float filterResonance = 0.7f;
constexpr double historySeconds = 0.25;
constexpr std::size_t historyPadding = 8;
constexpr std::int32_t minimumRepeats = 2;
constexpr float longestGrainMs = 100.0f;
constexpr std::int32_t shortestGrain = 16;
constexpr float secondsPerMs = 0.001f;
constexpr float noiseLevel = 0.6f;

/** A rounded repetition count as an int: a tuning parameter far out of range
    (or not a number) gives a bounded count instead of an overflowing conversion. */
std::int32_t boundedCount (float rounded) noexcept
{
    constexpr float mostRepeats = 1.0e9f;
    if (rounded > mostRepeats)
        return (std::int32_t) mostRepeats;
    if (rounded < -mostRepeats)
        return -(std::int32_t) mostRepeats;
    return rounded == rounded ? (std::int32_t) rounded : 0;
}
} // namespace

const std::array<ParameterSpec, Stutter::numParameters> Stutter::parameterSpecs { {
    { "reps", 4.0f, 48.0f, 1.0f, 24.0f },
    { "grainMs", 4.0f, 40.0f, 1.0f, 12.0f },
} };

void Stutter::prepareEngine (double newSampleRate)
{
    prepareBandPass (filter, newSampleRate);
    filter.setCutoffAndResonance (filterCentreHz, filterResonance);

    const auto size = (std::size_t) (historySeconds * newSampleRate) + historyPadding;
    history.assign (size, 0.0f);
    grain.assign (size, 0.0f);
    writeIndex = 0;
    grainLength = 0;
    grainIndex = 0;
    repeatsLeft = 0;
    playing = false;
}

void Stutter::setAmount (float newAmount)
{
    const auto a = std::clamp (newAmount, 0.0f, 1.0f);
    amount = a;
    repeats = minimumRepeats + boundedCount (std::roundf ((parameters[reps] - (float) minimumRepeats) * a));
    grainMs = longestGrainMs - (longestGrainMs - parameters[grainMsParameter]) * a;
}

void Stutter::captureGrain() noexcept
{
    const auto size = (std::int32_t) history.size();
    const auto length = grainSamples (grainMs * secondsPerMs * (float) sampleRate, shortestGrain, size);

    // The grain is the last `length` noise samples, the current one last.
    grainLength = length;
    copyRecent (history, writeIndex, length, 0, grain);

    repeatsLeft = repeats;
    grainIndex = 0;
    playing = true;
}

float Stutter::generate() noexcept
{
    history[(std::size_t) writeIndex] = random::bipolar (state);

    // A new onset during playback captures a new grain and restarts the repetitions.
    if (follower.onset)
        captureGrain();

    float y;
    if (playing)
    {
        y = sineSquaredSample (grain, grainIndex, grainLength);
        if (++grainIndex >= grainLength)
        {
            grainIndex = 0;
            if (--repeatsLeft <= 0)
                playing = false;
        }
    }
    else
    {
        y = noiseLevel * filter.processSample (0, history[(std::size_t) writeIndex]);
    }

    writeIndex = (writeIndex + 1) % (std::int32_t) history.size();
    return y;
}
} // namespace fennick
