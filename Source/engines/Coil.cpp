#include "Coil.h"
#include "LevelRun.h"

#include "../dsp/CpuDispatch.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr float longestBaseSeconds = 0.008f;
constexpr float wanderMargin = 1.025f;
constexpr std::int32_t bufferPadding = 8;
constexpr float loopCutoffHz = 35.0f;
constexpr std::uint32_t driftSeedSpacing = 0x9E3779B9u;
constexpr float driftKeep = 0.9998f;
constexpr double driftStartHz = 0.6;
constexpr float normalizerTarget = 0.35f;
constexpr float normalizerStartMeanSquare = 0.1225f; // the target squared, so the gain starts near 1
constexpr float normalizerSeconds = 0.055f;
constexpr float shortestDelayRatio = 0.075f; // the base delay at amount 1, relative to amount 0
constexpr float longestBaseMs = 8.0f;
constexpr float leastFeedback = 0.5f, feedbackRange = 0.32f;
constexpr float driftRange = 0.8f, slowestDriftHz = 0.1f; // Hz, falling with the amount
constexpr float lowestDriftHz = 0.0001f;
constexpr float loopGainWander = 0.06f;
constexpr float noiseLevel = 0.4f;
constexpr float secondsPerMs = 0.001f;
constexpr float shortestDelay = 1.0f;
constexpr std::int32_t readMargin = 2;
constexpr float outputHalf = 0.5f;
const float lineCountRoot = std::sqrt ((float) Coil::numLines);
} // namespace

std::int32_t Coil::bufferLengthAt (double rate) noexcept
{
    return bufferPadding + (std::int32_t) ((float) rate * longestBaseSeconds * delayRatios.back() * wanderMargin);
}

void Coil::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    state = seed;
    bufferLength = bufferLengthAt (sampleRate);

    for (std::size_t j = 0; j < (std::size_t) numLines; ++j)
    {
        lines[j].assign ((std::size_t) bufferLength, 0.0f);
        writeIndex[j] = 0;
        loopFilter[j] = {};
        loopFilter[j].setCutoff (sampleRate, loopCutoffHz);

        // Each line's drift starts one generator step past its own seed.
        auto driftSeed = ((std::uint32_t) j * driftSeedSpacing) ^ seed;
        if (driftSeed == 0)
            driftSeed = 1;
        random::step (driftSeed);
        drifts[j] = {};
        drifts[j].setUp (sampleRate, driftSeed, driftKeep, driftStartHz);
    }

    dcBlocker = {};
    dcBlocker.setCutoff (sampleRate);
    normalizer.sampleRate = sampleRate;
    normalizer.target = normalizerTarget;
    normalizer.meanSquare = normalizerStartMeanSquare;
    normalizer.gain = 1.0f;
    normalizer.meanSquareCoefficient = 1.0f - std::exp (-1.0f / (normalizerSeconds * (float) sampleRate));
    normalizer.gainCoefficient = normalizer.meanSquareCoefficient;
    setAmount (amount);
}

void Coil::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    const auto baseMs = std::pow (shortestDelayRatio, amount) * longestBaseMs;
    for (std::size_t j = 0; j < (std::size_t) numLines; ++j)
        delayMs[j] = baseMs * delayRatios[j];

    feedback = amount * feedbackRange + leastFeedback;

    const auto driftHz = std::max ((1.0f - amount) * driftRange + slowestDriftHz, lowestDriftHz);
    for (auto& drift : drifts)
        drift.setFrequency (driftHz);
}

float Coil::next()
{
    const auto r = (float) sampleRate;
    const auto n = random::bipolar (state) * noiseLevel;
    const auto longestDelay = (float) (bufferLength - readMargin);

    auto s = 0.0f;
    for (std::size_t j = 0; j < (std::size_t) numLines; ++j)
    {
        const auto d = std::clamp (delayMs[j] * secondsPerMs * r, shortestDelay, longestDelay);
        auto p = (float) writeIndex[j] - d;
        while (p < 0.0f)
            p += (float) bufferLength;

        auto& line = lines[j];
        // A read point a hair behind the write index can round up to the buffer
        // length itself; it wraps like any other.
        auto i = (std::int32_t) p;
        if (i >= bufferLength)
        {
            i -= bufferLength;
            p -= (float) bufferLength;
        }
        const auto i2 = i + 1 >= bufferLength ? 0 : i + 1;
        const auto y = line[(std::size_t) i] + (line[(std::size_t) i2] - line[(std::size_t) i]) * (p - (float) i);

        const auto hp = loopFilter[j].process (y);
        const auto dv = drifts[j].next();
        const auto gain = std::min (feedback * ((2.0f * dv - 1.0f) * loopGainWander + 1.0f), maximumLoopGain);
        line[(std::size_t) writeIndex[j]] = gain * hp + n;
        writeIndex[j] = (writeIndex[j] + 1) % bufferLength;
        s += y;
    }

    const auto z = s * outputHalf / lineCountRoot;
    return normalizer.process (dcBlocker.process (z));
}
} // namespace fennick

namespace fennick
{
namespace
{
/** Eight successive samples of one line. */
typedef float TimeFloats __attribute__ ((vector_size (32)));
typedef std::int32_t TimeInts __attribute__ ((vector_size (32)));
constexpr int timeLanes = 8;
constexpr int longestStretch = 64;

/** Whether any of eight lanes is set. */
[[gnu::always_inline]] inline bool anyLane (TimeInts mask) noexcept
{
    mask |= __builtin_shuffle (mask, TimeInts { 4, 5, 6, 7, 0, 1, 2, 3 });
    mask |= __builtin_shuffle (mask, TimeInts { 2, 3, 0, 1, 6, 7, 4, 5 });
    mask |= __builtin_shuffle (mask, TimeInts { 1, 0, 3, 2, 5, 4, 7, 6 });
    return mask[0] != 0;
}

/** The four lines side by side, one per lane. */
typedef float LineFloats __attribute__ ((vector_size (16)));
typedef std::int32_t LineInts __attribute__ ((vector_size (16)));

[[gnu::always_inline]] inline LineFloats pick (LineInts mask, LineFloats whenTrue, LineFloats whenFalse) noexcept
{
    return (LineFloats) ((mask & (LineInts) whenTrue) | (~mask & (LineInts) whenFalse));
}
} // namespace

// The same steps as next with the four lines a lane each: each line's delay is
// worked out once per run (its inputs do not move within one), the read point
// wraps by one length at most (a delay is shorter than the ring), and a drift
// draws its new target in its own lane when its hold runs out.
ONDREL_WITH_AVX2_CLONE
void Coil::makeRun (float* output, int count) noexcept
{
    static_assert (numLines == 4);
    const auto r = (float) sampleRate;
    const auto longestDelay = (float) (bufferLength - readMargin);
    const auto length = (float) bufferLength;

    LineFloats d, blockState, blockCoefficient, current, target, keep;
    LineInts index, countdown;
    std::array<float*, numLines> line;
    for (int j = 0; j < numLines; ++j)
    {
        const auto k = (std::size_t) j;
        d[j] = std::clamp (delayMs[k] * secondsPerMs * r, shortestDelay, longestDelay);
        line[k] = lines[k].data();
        index[j] = writeIndex[k];
        blockState[j] = loopFilter[k].state;
        blockCoefficient[j] = loopFilter[k].coefficient;
        current[j] = drifts[k].current;
        target[j] = drifts[k].target;
        keep[j] = drifts[k].keep;
        countdown[j] = drifts[k].countdown;
    }
    const auto blockPassed = 1.0f - blockCoefficient;
    const auto glide = 1.0f - keep;
    const LineInts ringLength = LineInts {} + bufferLength;

    // What the lines do with the values they read: the loop filters, the
    // drifting gains and what goes back in.
    const auto feedBack = [&, loopFeedback = feedback] (LineFloats y, float n) noexcept
    {
        blockState = blockCoefficient * blockState + blockPassed * y;
        const auto hp = y - blockState;

        countdown -= 1;
        const LineInts due = countdown <= 0;
        if (__builtin_expect ((due[0] | due[1] | due[2] | due[3]) != 0, 0))
            for (int j = 0; j < numLines; ++j)
                if (due[j])
                {
                    target[j] = random::uniform (drifts[(std::size_t) j].state);
                    countdown[j] = drifts[(std::size_t) j].holdSamples;
                }
        current = current + glide * (target - current);

        const auto wandered = loopFeedback * ((2.0f * current - 1.0f) * loopGainWander + 1.0f);
        const auto gain = pick (maximumLoopGain < wandered, LineFloats {} + maximumLoopGain, wandered); // std::min
        return gain * hp + n;
    };
    const auto mix = [] (LineFloats y) noexcept
    {
        auto s = 0.0f;
        for (int j = 0; j < numLines; ++j)
            s += y[j];
        return s * outputHalf / lineCountRoot;
    };

    auto shortest = d[0];
    for (int j = 1; j < numLines; ++j)
        shortest = std::min (shortest, d[j]);
    // Every read of a stretch this long (the read point and the one after it)
    // lies at least two samples before the stretch, so all of them can come first.
    const auto stretch = std::min (longestStretch, (int) shortest - 2) / timeLanes * timeLanes;

    auto x = state;
    if (stretch >= timeLanes)
    {
        const TimeInts steps { 0, 1, 2, 3, 4, 5, 6, 7 };
        for (int start = 0; start < count; start += stretch)
        {
            const auto size = std::min (stretch, count - start);

            // The stretch's reads, line by line, eight samples to a vector: where
            // the eight read points are neighbours the values come as two runs.
            alignas (32) float heard[(std::size_t) numLines][(std::size_t) longestStretch];
            for (int j = 0; j < numLines; ++j)
            {
                const auto* ring = line[(std::size_t) j];
                for (int t = 0; t < size; t += timeLanes)
                {
                    auto w = index[j] + t + steps;
                    w = (w >= bufferLength) ? w - bufferLength : w;
                    auto p = __builtin_convertvector (w, TimeFloats) - d[j];
                    p = (p < 0.0f) ? p + length : p;
                    auto i = __builtin_convertvector (p, TimeInts);
                    const TimeInts past = i >= bufferLength;
                    i = (past & (i - bufferLength)) | (~past & i);
                    p = (TimeFloats) ((past & (TimeInts) (p - length)) | (~past & (TimeInts) p));
                    const auto fraction = p - __builtin_convertvector (i, TimeFloats);

                    TimeFloats a, b;
                    const auto first = i[0];
                    if (first + timeLanes < bufferLength && ! anyLane (i != first + steps))
                    {
                        __builtin_memcpy (&a, ring + first, sizeof (a));
                        __builtin_memcpy (&b, ring + first + 1, sizeof (b));
                    }
                    else
                    {
                        for (int k = 0; k < timeLanes; ++k)
                        {
                            const auto i2 = i[k] + 1 >= bufferLength ? 0 : i[k] + 1;
                            a[k] = ring[i[k]];
                            b[k] = ring[i2];
                        }
                    }
                    const auto y = a + (b - a) * fraction;
                    __builtin_memcpy (&heard[j][t], &y, sizeof (y)); // lanes past size are never used
                }
            }

            alignas (16) float written[(std::size_t) longestStretch][(std::size_t) numLines];
            for (int t = 0; t < size; ++t)
            {
                const auto n = random::bipolar (x) * noiseLevel;
                const LineFloats y { heard[0][t], heard[1][t], heard[2][t], heard[3][t] };
                const auto fed = feedBack (y, n);
                __builtin_memcpy (written[t], &fed, sizeof (fed));
                output[start + t] = mix (y);
            }

            for (int j = 0; j < numLines; ++j)
            {
                // The writes, in at most two pieces around the ring's end.
                auto* ring = line[(std::size_t) j];
                const auto w = index[j];
                const auto beforeEnd = std::min (size, bufferLength - w);
                for (int t = 0; t < beforeEnd; ++t)
                    ring[w + t] = written[t][j];
                for (int t = beforeEnd; t < size; ++t)
                    ring[t - beforeEnd] = written[t][j];
                index[j] = w + size >= bufferLength ? w + size - bufferLength : w + size;
            }
        }
    }
    else
    {
        for (int t = 0; t < count; ++t)
        {
            const auto n = random::bipolar (x) * noiseLevel;

            auto p = __builtin_convertvector (index, LineFloats) - d;
            p = pick (p < 0.0f, p + length, p);
            auto i = __builtin_convertvector (p, LineInts);
            // A read point a hair behind the write index can round up to the buffer
            // length itself; it wraps like any other.
            const LineInts past = i >= ringLength;
            i = (past & (i - ringLength)) | (~past & i);
            p = pick (past, p - length, p);
            const auto next = i + 1;
            const LineInts i2 = (next >= ringLength) ? LineInts {} : next;

            const LineFloats a { line[0][i[0]], line[1][i[1]], line[2][i[2]], line[3][i[3]] };
            const LineFloats b { line[0][i2[0]], line[1][i2[1]], line[2][i2[2]], line[3][i2[3]] };
            const auto y = a + (b - a) * (p - __builtin_convertvector (i, LineFloats));

            const auto fed = feedBack (y, n);
            for (int j = 0; j < numLines; ++j)
                line[(std::size_t) j][index[j]] = fed[j];
            const auto stepped = index + 1;
            index = (stepped >= ringLength) ? LineInts {} : stepped;

            output[t] = mix (y);
        }
    }

    state = x;
    for (int j = 0; j < numLines; ++j)
    {
        const auto k = (std::size_t) j;
        writeIndex[k] = index[j];
        loopFilter[k].state = blockState[j];
        drifts[k].current = current[j];
        drifts[k].target = target[j];
        drifts[k].countdown = countdown[j];
    }

    // The output's blocker and normaliser hear the lines' sum; a pass of their own.
    blockAndNormalize (dcBlocker, normalizer, output, count);
}

void Coil::processBlock (const float*, float* output, int count)
{
    makeRun (output, count);
}
} // namespace fennick
