/*
 * Replays bursts of the engine's own noise. steer draws a noise sample, records it in the history
 * ring, lets an onset copy the latest stretch into the grain, and steps through the repeats;
 * finishSteering then takes the run's window sines together, and sound outputs either the windowed
 * grain or filtered noise. A capture takes its length and repeat count from the last setAmount, so
 * a change waits for the next onset.
 */
#include "Stutter.h"
#include "ReplayBuffers.h"
#include "RunSines.h"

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
    // Only NaN differs from itself; it becomes 0, which leaves setAmount with the minimum of 2
    // repeats.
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
    // Never used as a divisor while 0: the window angle is taken only while playing, after a
    // capture has set the length.
    grainLength = 0;
    grainIndex = 0;
    repeatsLeft = 0;
    playing = false;
}

void Stutter::setAmount (float newAmount)
{
    const auto a = std::clamp (newAmount, 0.0f, 1.0f);
    amount = a;
    // The defaults at amount 0.5 give 2 + 11 = 13 repeats of 100 - 44 = 56 ms.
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

void Stutter::steer (int i) noexcept
{
    const auto noise = random::bipolar (state);
    // Stored before the onset check, since a capture ends with the sample at writeIndex.
    history[(std::size_t) writeIndex] = noise;
    noiseRun[(size_t) i] = noise;

    // A new onset during playback captures a new grain and restarts the repetitions.
    if (follower.onset)
        captureGrain();

    // Noted before the countdown below can clear playing, so the last sample of the last repeat is
    // still replayed.
    playingRun[(size_t) i] = playing;
    windowAngles[(size_t) i] = 0.0f;
    grainRun[(size_t) i] = 0.0f;
    if (playing)
    {
        windowAngles[(size_t) i] = sineSquaredAngle (grainIndex, grainLength);
        grainRun[(size_t) i] = grain[(std::size_t) grainIndex];
        if (++grainIndex >= grainLength)
        {
            grainIndex = 0;
            if (--repeatsLeft <= 0)
                playing = false;
        }
    }

    if (++writeIndex == (std::int32_t) history.size())
        writeIndex = 0;
}

void Stutter::finishSteering (int n) noexcept
{
    sinesOf (windowAngles.data(), windows.data(), n);
}

float Stutter::sound (int i) noexcept
{
    if (playingRun[(size_t) i])
    {
        const auto w = windows[(size_t) i];
        return w * w * grainRun[(size_t) i];
    }

    // The filter runs only on samples outside a replay, so its state stands still during one.
    return noiseLevel * filter.processSample (0, noiseRun[(size_t) i]);
}
} // namespace fennick
