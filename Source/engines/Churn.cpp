/*
 * Makes a noise carrier in runs: steer takes the samples one at a time, then finishSteering turns
 * the whole run into output. Each steer call draws noise into the history ring, cuts a new slice
 * on an onset or chop tick, and stores its results at index i. finishSteering reads those, so
 * steer must first have filled indices 0 to n - 1.
 */
#include "Churn.h"
#include "PhaseWrap.h"
#include "ReplayBuffers.h"
#include "RunSines.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr double historySeconds = 0.2;
constexpr std::size_t historyPadding = 8;
constexpr float slowestChopHz = 2.0f;
constexpr float chopCurve = 0.7f;
constexpr float leastMix = 0.2f;
constexpr std::int32_t shortestSlice = 16;
constexpr float secondsPerMs = 0.001f;
constexpr float sliceGain = 1.7f;
} // namespace

const std::array<ParameterSpec, Churn::numParameters> Churn::parameterSpecs { {
    { "chopHz", 4.0f, 48.0f, 1.0f, 24.0f },
    { "sliceMs", 6.0f, 60.0f, 1.0f, 18.0f },
    { "mix", 0.3f, 1.0f, 0.05f, 0.9f },
} };

void Churn::prepareEngine (double newSampleRate)
{
    const auto size = (std::size_t) (historySeconds * newSampleRate) + historyPadding;
    history.assign (size, 0.0f);
    slice.assign (size, 0.0f);
    writeIndex = 0;
    sliceLength = 1;
    sliceIndex = 0;
    playing = false;
    chopPhase = 0.0f;
}

void Churn::setAmount (float newAmount)
{
    const auto a = std::clamp (newAmount, 0.0f, 1.0f);
    amount = a;
    // At amount 0 the clock runs at 2 Hz whatever chopHz is; with the default 24, amount 0.5 gives
    // 2 + 22 x 0.616, about 15.5 Hz.
    chopIncrement = (slowestChopHz + (parameters[chopHz] - slowestChopHz) * std::pow (a, chopCurve))
                    / (float) sampleRate;
    mix = leastMix + (parameters[mixParameter] - leastMix) * a;
}

void Churn::cutSlice() noexcept
{
    const auto size = (std::int32_t) history.size();
    const auto r = (float) sampleRate;
    // Shrinks from 60 ms at amount 0 to sliceMs at 1: 18 at amount 0.5 gives 39 ms, about 1872
    // samples at 48 kHz.
    const auto length = grainSamples ((maxSliceMs - (maxSliceMs - parameters[sliceMs]) * amount) * secondsPerMs * r,
                                      shortestSlice, size - 1);

    sliceLength = length;
    const auto u = random::uniform (state);
    const auto back = (std::int32_t) (u * (float) (length / 2));

    // The slice ends `back` samples before the current sample.
    copyRecent (history, writeIndex, length, back, slice);

    sliceIndex = 0;
    playing = true;
}

void Churn::steer (int i) noexcept
{
    const auto noise = random::bipolar (state);
    history[(std::size_t) writeIndex] = noise;
    noiseRun[(size_t) i] = noise;

    // Advanced outside the condition so the clock also moves on onset samples; an onset does not
    // restart it.
    const auto tick = advanceCycles (chopPhase, chopIncrement);
    if (follower.onset || tick)
        cutSlice();

    // Once cut, the slice loops until the next cut replaces it.
    playingRun[(size_t) i] = playing;
    windowAngles[(size_t) i] = 0.0f;
    sliceRun[(size_t) i] = 0.0f;
    if (playing)
    {
        windowAngles[(size_t) i] = sineSquaredAngle (sliceIndex, sliceLength);
        sliceRun[(size_t) i] = slice[(std::size_t) sliceIndex];
        if (++sliceIndex >= sliceLength)
            sliceIndex = 0;
    }

    // Moves on only after a possible cut, which needs writeIndex at the current sample.
    if (++writeIndex == (std::int32_t) history.size())
        writeIndex = 0;
}

void Churn::finishSteering (int n) noexcept
{
    std::array<float, reactiveRunLength> windows;
    sinesOf (windowAngles.data(), windows.data(), n);
    for (int i = 0; i < n; ++i)
    {
        const auto w = windows[(size_t) i];
        // Before the first cut this is 0, leaving only the noise scaled by 1 - mix.
        const auto g = playingRun[(size_t) i] ? w * w * sliceRun[(size_t) i] : 0.0f;
        mixed[(size_t) i] = (1.0f - mix) * noiseRun[(size_t) i] + mix * sliceGain * g;
    }
}
} // namespace fennick
