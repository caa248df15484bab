/*
 * Turns a mono recording of known tempo into a two-channel loop lasting a whole number of quarter
 * beats at the host tempo. Planning comes first and fixes the octave fold, the length and the
 * method, or refuses the job before any audio memory is allocated. Rendering then follows one of
 * two paths: plain resampling for a small tempo difference, which shifts the pitch slightly, or
 * overlap-add, which keeps the pitch. Both treat the material as circular, work on one channel,
 * widen it to pseudo-stereo, and end in the same peak limit. No state is kept between calls.
 */
#include "LoopRenderer.h"

#include <cmath>
#include <vector>

namespace Velmor
{
namespace
{
constexpr double secondsPerMinute = 60.0;
// Three octaves each way cover file tempos from an eighth to eight times the host's; beyond that
// the remaining ratio is left to the speed change.
constexpr int maxOctaveFold = 3;
constexpr double quarterBeat = 0.25;
// A 1.2 % speed change moves the pitch by about a fifth of a semitone.
constexpr double resampleTolerance = 0.012;
constexpr float halfPi = 1.5707964f;
constexpr double silentEnergy = 1e-12;

constexpr double seamSeconds = 0.008;
constexpr double frameSeconds = 0.04;
constexpr juce::int64 minFrameLength = 64;
constexpr juce::int64 minInputFrame = 16;
constexpr double periodicityWindowSeconds = 0.3;
constexpr double highestPeriodHz = 2000.0, lowestPeriodHz = 60.0;
constexpr float periodicityThreshold = 0.3f;
constexpr double searchRangeSeconds = 0.01;
constexpr juce::int64 searchStride = 4;
constexpr juce::int64 stopCheckFrames = 64;
constexpr double stretchLevelTrim = 0.89;
constexpr double silentLevel = 1e-9;

/** Index into a circular buffer of the given length, for any integer. */
juce::int64 wrapIndex (juce::int64 index, juce::int64 length) noexcept
{
    // The remainder takes the sign of index, so a negative one needs length added: -3 in a buffer
    // of 10 gives -3, then 7.
    const auto r = index % length;
    return r < 0 ? r + length : r;
}

/** index (already within the buffer) moved on by step, wrapping as often as needed. */
juce::int64 advanceIndex (juce::int64 index, juce::int64 step, juce::int64 length) noexcept
{
    index += step;
    // A single subtraction would not do, since very short material can be shorter than the step:
    // index 2 plus 4 in a buffer of 3 goes 6, 3, 0.
    while (index >= length)
        index -= length;
    return index;
}

/** x read at outputIndex of a resampling to outputLength samples, linearly
    interpolated, wrapping from the last sample to the first. */
float readResampled (const float* x, juce::int64 n, juce::int64 outputIndex, juce::int64 outputLength) noexcept
{
    const double u = (double) n / (double) outputLength * (double) outputIndex;
    auto i = (juce::int64) u;
    // Rounding in u could reach n for the last outputs, which would read past the end.
    if (i >= n)
        i = n - 1;
    const auto t = (float) (u - (double) i);
    // With n = 4 stretched to 8, output 7 reads position 3.5, halfway between the last sample and
    // the first.
    const auto next = i + 1 == n ? 0 : i + 1;
    return x[i] * (1.0f - t) + x[next] * t;
}

/** The whole file squeezed or stretched into the loop, with an 8 ms seam fade. */
juce::AudioBuffer<float> resample (const float* x, juce::int64 n, juce::int64 length, double coreRate)
{
    juce::AudioBuffer<float> loop (2, (int) length);
    for (juce::int64 j = 0; j < length; ++j)
    {
        const float value = readResampled (x, n, j, length);
        loop.setSample (0, (int) j, value);
        loop.setSample (1, (int) j, value);
    }

    makePseudoStereo (loop, coreRate);

    // The last samples fade into the first ones, so the wrap is smooth.
    const auto seam = std::min ((juce::int64) std::round (coreRate * seamSeconds), length / 2);
    // A seam of one sample would divide by zero in theta below.
    if (seam > 1)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            auto* samples = loop.getWritePointer (channel);
            for (juce::int64 l = 0; l < seam; ++l)
            {
                const float theta = (float) l / (float) (seam - 1) * halfPi;
                auto& tail = samples[length - seam + l];
                // Cosine and sine keep the summed power steady across the fade. The seam is at
                // most half the loop, so the head samples read here have not been overwritten by
                // the tail.
                tail = std::cos (theta) * tail + std::sin (theta) * samples[l];
            }
        }
    }
    return loop;
}

/** Search range for the similarity search: 10 ms for material with a clear
    period between 60 Hz and 2 kHz in its first 300 ms, else none. */
juce::int64 similaritySearchRange (const std::vector<float>& v, double coreRate)
{
    const auto m = (juce::int64) v.size();
    const auto window = std::min ((juce::int64) std::llround (coreRate * periodicityWindowSeconds), m);

    double energy = 0.0;
    for (juce::int64 k = 0; k < window; ++k)
        energy += (double) v[(size_t) k] * v[(size_t) k];

    const auto lagMin = std::max ((juce::int64) 1, (juce::int64) (coreRate / highestPeriodHz));
    // At 48 kHz the lags run from 24 to 800 samples. In very short material lagMax falls below
    // lagMin, the loop does not run, and the result is no search.
    const auto lagMax = std::min ((juce::int64) (coreRate / lowestPeriodHz), window - 1);
    float best = 0.0f;
    for (auto lag = lagMin; lag <= lagMax; ++lag)
    {
        double correlation = 0.0;
        for (auto k = lag; k < window; ++k)
            correlation += (double) v[(size_t) (k - lag)] * v[(size_t) k];
        // The magnitude is used, so a strong inverted match also counts as periodic. Near silence
        // scores 0 instead of dividing by almost nothing.
        const double score = energy > silentEnergy ? std::abs (correlation) / energy : 0.0;
        best = std::max (best, (float) score);
    }

    return best > periodicityThreshold ? (juce::int64) std::round (coreRate * searchRangeSeconds) : 0;
}

/** Waveform-similarity overlap-add on circular input and output: changes the
    duration without changing the pitch, and the output's end joins its start. */
std::optional<juce::AudioBuffer<float>> stretch (const float* x, juce::int64 n, double fileRate, juce::int64 length,
                                                 double coreRate, const std::function<bool()>& shouldStop)
{
    // The file at the core rate.
    const auto m = std::max ((juce::int64) 1, (juce::int64) std::llround ((double) n * coreRate / fileRate));
    std::vector<float> v ((size_t) m);
    for (juce::int64 j = 0; j < m; ++j)
        v[(size_t) j] = readResampled (x, n, j, m);

    const auto frameTarget = (juce::int64) std::round (coreRate * frameSeconds);
    const auto window = frameTarget < minFrameLength ? minFrameLength
                                                     : std::min (std::max (minFrameLength, m), frameTarget);
    // At 48 kHz a frame is normally 1920 samples. Shorter material shrinks it, but never below 16,
    // so it can exceed m; the circular indexing then reads the material more than once.
    const auto frame = std::min (std::max (m, minInputFrame), window);
    const auto hop = std::max ((juce::int64) 1, frame / 2);
    const auto overlap = frame - hop;
    const auto range = similaritySearchRange (v, coreRate);

    const auto outLength = (juce::int64) std::llround ((double) m * ((double) length / (double) m));
    std::vector<float> y ((size_t) std::max ((juce::int64) 0, outLength));
    std::vector<float> hann ((size_t) frame);
    // Dividing by frame - 1 brings the window to zero at both ends; the minimum frame of 16 keeps
    // that divisor above zero.
    for (juce::int64 k = 0; k < frame; ++k)
        hann[(size_t) k] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) k
                                                           / (double) (frame - 1)));

    if (outLength > 0)
    {
        // Rounding to a whole number of frames lets them be spaced evenly around the output
        // circle, about one hop apart, so the last overlaps the first like any other pair.
        const auto frames = std::max ((juce::int64) 1, (juce::int64) std::llround ((double) outLength / (double) hop));
        juce::int64 previous = 0;
        for (juce::int64 g = 0; g < frames; ++g)
        {
            if (g % stopCheckFrames == 0 && shouldStop())
                return std::nullopt;

            // Both starts are computed from g rather than accumulated, so neither rounding nor the
            // search offsets below add up to a drift over the loop.
            const auto outStart = (juce::int64) std::llround ((double) g * (double) outLength / (double) frames);
            auto inStart = (juce::int64) std::llround ((double) g * (double) m / (double) frames);

            if (g > 0 && range > 0)
            {
                // The reference is the natural continuation of the previous frame.
                double bestScore = 0.0;
                juce::int64 bestOffset = 0;
                bool first = true;
                for (auto offset = -range; offset <= range; ++offset)
                {
                    double cross = 0.0, energy = 0.0;
                    auto referenceIndex = wrapIndex (previous + hop, m);
                    auto candidateIndex = wrapIndex (inStart + offset, m);
                    // Only every fourth sample is compared, which cuts the cost of trying up to 2
                    // * range + 1 offsets per frame.
                    for (juce::int64 i = 0; i < overlap; i += searchStride)
                    {
                        const float reference = v[(size_t) referenceIndex];
                        const float candidate = v[(size_t) candidateIndex];
                        cross += (double) reference * candidate;
                        energy += (double) candidate * candidate;
                        referenceIndex = advanceIndex (referenceIndex, searchStride, m);
                        candidateIndex = advanceIndex (candidateIndex, searchStride, m);
                    }
                    // The reference's energy is the same for every offset, so dividing by the
                    // candidate's alone ranks them correctly. The sign is kept because an inverted
                    // match would cancel in the overlap.
                    const double score = energy > silentEnergy ? cross / std::sqrt (energy) : 0.0;
                    // The first candidate is taken even with a negative score; later ones must be
                    // strictly better, so a tie keeps the lowest offset.
                    if (first || score > bestScore)
                    {
                        bestScore = score;
                        bestOffset = offset;
                        first = false;
                    }
                }
                inStart += bestOffset;
            }

            auto outIndex = wrapIndex (outStart, outLength);
            auto inIndex = wrapIndex (inStart, m);
            for (juce::int64 k = 0; k < frame; ++k)
            {
                // Frames are summed, which relies on y starting at zero; writes past the end land
                // at the start and so join the loop.
                y[(size_t) outIndex] += v[(size_t) inIndex] * hann[(size_t) k];
                outIndex = advanceIndex (outIndex, 1, outLength);
                inIndex = advanceIndex (inIndex, 1, m);
            }

            // Includes the chosen offset, since the next frame must continue what was really
            // played. It may be negative, and wrapIndex allows for that.
            previous = inStart;
        }
    }

    if (shouldStop())
        return std::nullopt;

    // The overlap-add changes the level; bring it back near the file's.
    double fileEnergy = 0.0, outEnergy = 0.0;
    for (juce::int64 i = 0; i < n; ++i)
        fileEnergy += (double) x[i] * x[i];
    for (auto value : y)
        outEnergy += (double) value * value;
    const double fileLevel = std::sqrt (fileEnergy / (double) std::max ((juce::int64) 1, n));
    const double outLevel = std::sqrt (outEnergy / (double) std::max ((juce::int64) 1, outLength));
    // A silent output or file is left as it is, which avoids a huge or zero gain.
    if (outLevel > silentLevel && fileLevel > 0.0)
    {
        const float gain = (float) (fileLevel / outLevel) * (float) stretchLevelTrim;
        for (auto& value : y)
            value *= gain;
    }

    juce::AudioBuffer<float> loop (2, (int) length);
    // A new buffer's contents are undefined, and outLength is rounded separately from length, so
    // samples not copied must read as silence.
    loop.clear();
    const auto copied = (int) std::min (length, outLength);
    for (int channel = 0; channel < 2 && copied > 0; ++channel)
        loop.copyFrom (channel, 0, y.data(), copied);

    makePseudoStereo (loop, coreRate);
    return loop;
}
} // namespace

std::optional<LoopPlan> planTempoLoop (juce::int64 n, double fileRate, float fileBpm, float hostBpm, double coreRate)
{
    // The negated comparisons also reject NaN, which would pass a plain "<= 0" test.
    if (n <= 0 || ! (fileBpm > 0.0f) || ! (hostBpm > 0.0f) || ! (fileRate > 0.0) || ! (coreRate > 0.0)
        || ! std::isfinite (hostBpm) || ! std::isfinite (coreRate) || ! std::isfinite (fileRate))
        return std::nullopt;

    LoopPlan plan;
    const double ratio = (double) fileBpm / (double) hostBpm;
    // A file at 170 BPM under a host at 90 gives a ratio of 1.889, whose log2 of 0.92 rounds to
    // octave 1, leaving a speedRatio of 0.944. Unless the clamp acts, the remaining ratio stays
    // within half an octave of 1.
    plan.octave = juce::jlimit (-maxOctaveFold, maxOctaveFold, (int) std::lround (std::log2 (ratio)));
    plan.speedRatio = ratio / std::pow (2.0, plan.octave);

    const double fileBeats = (double) n / fileRate * (double) fileBpm / secondsPerMinute;
    // In that example a file of 16 beats counts as 8 host beats, or 32 quarters, so the loop lasts
    // 5.33 s against the file's 5.65 s.
    const double quarters = std::round (fileBeats / std::pow (2.0, plan.octave) * 4.0);
    plan.loopBeats = std::max (quarters * quarterBeat, quarterBeat);

    const double seconds = secondsPerMinute / (double) hostBpm * plan.loopBeats;
    if (seconds > maxLoopSeconds)
        return std::nullopt;

    plan.length = std::max ((juce::int64) 1, (juce::int64) std::llround (seconds * coreRate));
    // The choice rests on the tempo ratio alone: 0.944 is off by 0.056 and stretches, while 0.99
    // would be resampled.
    plan.stretches = std::abs (plan.speedRatio - 1.0) > resampleTolerance;

    // The loop's two channels and the pseudo-stereo mix; a stretch adds the file
    // at the core rate and the overlap-add output.
    const double fileAtCoreRate = (double) n * coreRate / fileRate;
    // Counted in double so that a very long file cannot overflow an integer before the limit is
    // tested.
    const double floats = 3.0 * (double) plan.length + (plan.stretches ? fileAtCoreRate + (double) plan.length : 0.0);
    const double bytes = floats * (double) sizeof (float);
    if (bytes > (double) maxLoopBytes)
        return std::nullopt;
    return plan;
}

std::optional<RenderedLoop> renderTempoLoop (const SampleSource& source, float bpm, double coreRate,
                                             const std::function<bool()>& shouldStop)
{
    const auto n = (juce::int64) source.getLength();
    // An empty source is refused here, before its samples are touched.
    const auto plan = planTempoLoop (n, source.sampleRate, source.bpm, bpm, coreRate);
    if (! plan)
        return std::nullopt;

    const auto* x = source.mono.getReadPointer (0);
    // Measured on the untouched file, as the ceiling handed to limitPeak at the end.
    const float peak = source.mono.getMagnitude (0, 0, (int) n);

    RenderedLoop result;
    result.loopBeats = plan->loopBeats;
    // Only the stretch polls shouldStop; resampling runs to completion. An empty result can
    // therefore mean either a refused plan or a stop.
    if (plan->stretches)
    {
        auto stretched = stretch (x, n, source.sampleRate, plan->length, coreRate, shouldStop);
        if (! stretched)
            return std::nullopt;
        result.buffer = std::move (*stretched);
    }
    else
    {
        result.buffer = resample (x, n, plan->length, coreRate);
    }

    // Must come last, because overlap-add, the level gain and the stereo mix can each alter the
    // peak.
    limitPeak (result.buffer, peak);
    return result;
}
} // namespace Velmor
