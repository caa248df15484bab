// The spectral work of one frame: bin map, mapping and phase prediction.

#include "PitchShifter.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr float tinyEnergy = 1e-15f;
constexpr int predictionSlices = 8;
constexpr int smoothingPasses = 3;
// Above this time factor the neighbour offsets are drawn at random.
constexpr float randomOffsetTimeFactor = 2.0f;
constexpr float smallestTimeFactor = 0.5f;
constexpr float uniformScale = 1.0f / 16777216.0f; // 2^-24
constexpr int uniformShift = 8;
constexpr float twoPiFloat = 6.2831855f;
// A run of bins above their smoothed energy counts as a peak only when it
// stands this far above it somewhere (3 dB). A tone's main lobe stands 4 to
// 7 dB above, the window's sidelobes less than 3 dB, and a click's flat
// spectrum hardly at all: mapping a click by its ripples smears it into a
// pre-echo, and with no peak it passes with its shape intact.
constexpr float peakProminence = 2.0f;
// Consecutive peaks land at least this many output bins apart.
constexpr float smallestPeakSpacing = 1.0f;

// Float to int where anything outside the int range (or NaN) becomes the lowest int.
int toIntOrLowest (float value) noexcept
{
    constexpr float intRangeEnd = 2147483648.0f;
    if (! (value >= -intRangeEnd && value < intRangeEnd))
        return INT_MIN;
    return (int) value;
}
} // namespace

float PitchShifter::drawUniform() noexcept
{
    return (float) (random() >> uniformShift) * uniformScale;
}

ComplexFloat PitchShifter::sampleBin (int channel, int bin, float fraction) const noexcept
{
    auto valueAt = [&] (int index) noexcept
    {
        if (index < 0 || index >= binCount)
            return ComplexFloat {};
        return binStates[(std::size_t) (channel * binCount + index)].input;
    };
    const auto low = valueAt (bin);
    return low + (valueAt (bin + 1) - low) * fraction;
}

ComplexFloat PitchShifter::sampleBinAt (int channel, float position) const noexcept
{
    const float floored = std::floor (position);
    // Outside -1 .. binCount both neighbours read as zero, so any such index will do.
    const int bin = (floored >= -1.0f && floored <= (float) binCount) ? (int) floored : -2;
    return sampleBin (channel, bin, position - floored);
}

void PitchShifter::spectrumStep (std::size_t step) noexcept
{
    const auto channelTotal = (std::size_t) channelCount;

    if (newFrame)
    {
        if (step < channelTotal)
            return advancePhases ((int) step);
        step -= channelTotal;
    }

    if (mapActive)
    {
        if (step < (std::size_t) smoothingPasses)
            return smoothEnergy ((int) step);
        if (step == (std::size_t) smoothingPasses)
            return findPeaks();
        step -= (std::size_t) smoothingPasses + 1;
    }

    if (step == 0)
        return mapActive ? buildBinMap() : identityStep();
    step -= 1;

    if (step < channelTotal)
        return mapChannel ((int) step);
    step -= channelTotal;

    if (step < (std::size_t) predictionSlices)
        return predictSlice ((int) step);
    step -= (std::size_t) predictionSlices;

    if (newFrame && step == 0)
        for (auto& record : binStates)
            record.previous = record.input;
}

void PitchShifter::advancePhases (int channel) noexcept
{
    // The last output moves on by the phase a bin-centred sinusoid gains in
    // one interval. The previous input is left as it is: mapping applies the
    // expected advance at the fractional input position it reads (see mapChannel).
    // The rotations are fixed per bin, so they come from a table rather than
    // a bin-to-bin chain of products.
    for (int b = 0; b < binCount; ++b)
    {
        auto& record = state (channel, b);
        record.output = record.output * binAdvance[(std::size_t) b];
    }
}

float PitchShifter::expectedAdvance (float position) const noexcept
{
    return (position + 0.5f) * phaseAdvancePerBin;
}

float PitchShifter::measuredPeakPosition (float centre) const noexcept
{
    // Without a frame one interval older there is nothing to measure against.
    if (! newFrame)
        return centre;

    const int bin = std::clamp ((int) std::lround (centre), 0, binCount - 1);
    ComplexFloat change {};
    for (int c = 0; c < channelCount; ++c)
    {
        const auto& record = binStates[(std::size_t) (c * binCount + bin)];
        change = change + record.input * conj (record.previous);
    }
    if (squaredMagnitude (change) <= tinyEnergy)
        return centre;

    // The measured advance is the bin's expected one plus a deviation within +-pi.
    const float expected = expectedAdvance ((float) bin);
    float deviation = std::atan2 (change.im, change.re) - expected;
    deviation -= twoPiFloat * std::round (deviation / twoPiFloat);
    return (expected + deviation) / phaseAdvancePerBin - 0.5f;
}

void PitchShifter::smoothEnergy (int pass) noexcept
{
    if (pass == 0)
    {
        std::fill (energySum.begin(), energySum.end(), 0.0f);
        for (int c = 0; c < channelCount; ++c)
        {
            for (int b = 0; b < binCount; ++b)
            {
                auto& record = state (c, b);
                record.energy = squaredMagnitude (record.input);
                energySum[(std::size_t) b] += record.energy;
            }
        }
        smoothedEnergy = energySum; // same size: copies without allocating
        smoothingState = 0.0f;
        return;
    }

    // A forward-backward one-pole whose width follows the bins per phase turn.
    const float binsPerTurn = (float) stft.getFftSize() / (float) stft.getInterval();
    const float coefficient = 1.0f / (0.5f * binsPerTurn + 1.0f);
    float s = smoothingState;
    for (int b = binCount; b-- > 0;)
    {
        s += (smoothedEnergy[(std::size_t) b] - s) * coefficient;
        smoothedEnergy[(std::size_t) b] = s;
    }
    for (int b = 0; b < binCount; ++b)
    {
        s += (smoothedEnergy[(std::size_t) b] - s) * coefficient;
        smoothedEnergy[(std::size_t) b] = s;
    }
    smoothingState = s;
}

void PitchShifter::findPeaks() noexcept
{
    peaks.clear();
    for (int b = 0; b < binCount; ++b)
    {
        if (! (energySum[(std::size_t) b] > smoothedEnergy[(std::size_t) b]))
            continue;

        float total = 0.0f, moment = 0.0f;
        bool prominent = false;
        int j = b;
        for (; j < binCount && energySum[(std::size_t) j] > smoothedEnergy[(std::size_t) j]; ++j)
        {
            total += energySum[(std::size_t) j];
            moment += energySum[(std::size_t) j] * (float) j;
            prominent = prominent || energySum[(std::size_t) j] > peakProminence * smoothedEnergy[(std::size_t) j];
        }

        if (! prominent)
        {
            b = j;
            continue;
        }

        // The energy centre places the peak's neighbourhood; the frequency it
        // moves by comes from the phase change, which the centre only approximates.
        const float centre = moment / total;
        const float frequencyPosition = measuredPeakPosition (centre);
        const SpectralPeak peak { centre, centre + (transposeFactor - 1.0f) * (frequencyPosition + 0.5f), total };

        // The bin map needs output positions that rise from peak to peak by at
        // least a bin, or the ramp between them squeezes a whole offset change
        // into a sliver (with an amplitude to match). A measured frequency far
        // off its centre can break that; then only the louder peak is kept.
        bool keep = true;
        while (! peaks.empty() && ! (peak.outputBin >= peaks.back().outputBin + smallestPeakSpacing))
        {
            if (peaks.back().energy >= peak.energy)
            {
                keep = false;
                break;
            }
            peaks.pop_back();
        }

        // Runs are separated by at least one bin, so the reserve always suffices.
        if (keep && peaks.size() < peaks.capacity())
            peaks.push_back (peak);

        b = j; // the bin that ended the run is below its smoothed energy
    }
}

void PitchShifter::buildBinMap() noexcept
{
    if (peaks.empty())
    {
        for (int k = 0; k < binCount; ++k)
            binMap[(std::size_t) k] = { (float) k, 1.0f };
        return;
    }

    // Below the first peak: the first peak's constant offset.
    const auto& first = peaks.front();
    const int firstEnd = std::min (toIntOrLowest (std::ceil (first.outputBin)), binCount);
    for (int k = 0; k < firstEnd; ++k)
        binMap[(std::size_t) k] = { first.inputBin - first.outputBin + (float) k, 1.0f };

    // Every bin of a peak's main lobe must read the input at the peak's own
    // offset: the lobe's bins advance in phase together, and any bend of the
    // offset inside the lobe pulls the tone off its transposed frequency. So
    // the offset is held across each main lobe, and only the bins between the
    // lobes move from one peak's offset to the next, along a smoothstep whose
    // slope is zero where it meets the lobes. Peaks closer than a lobe give
    // each side a quarter of their distance. The amplitude is the derivative
    // of input position by output bin.
    const float lobeHalfWidth = 0.5f * stft.getMainLobeWidth();
    for (std::size_t i = 1; i < peaks.size(); ++i)
    {
        const auto& a = peaks[i - 1];
        const auto& b = peaks[i];
        const float held = std::min (lobeHalfWidth, 0.25f * (b.outputBin - a.outputBin));
        const float rampStart = a.outputBin + held;
        const float span = (b.outputBin - held) - rampStart;
        const float offsetA = a.inputBin - a.outputBin;
        const float offsetChange = (b.inputBin - b.outputBin) - offsetA;
        const int begin = std::max (0, toIntOrLowest (std::ceil (a.outputBin)));
        const int end = std::min (toIntOrLowest (std::ceil (b.outputBin)), binCount);

        for (int k = begin; k < end; ++k)
        {
            const float h = std::clamp (((float) k - rampStart) / span, 0.0f, 1.0f);
            binMap[(std::size_t) k].inputBin = (3.0f - 2.0f * h) * h * h * offsetChange + (float) k + offsetA;
            binMap[(std::size_t) k].amplitude = (1.0f - h) * (6.0f * h) * (offsetChange / span) + 1.0f;
        }
    }

    // Above the last peak, from its truncated position: the last peak's offset.
    const auto& last = peaks.back();
    const float lastOffset = last.inputBin - last.outputBin;
    for (int k = std::max (0, toIntOrLowest (last.outputBin)); k < binCount; ++k)
        binMap[(std::size_t) k] = { (float) k + lastOffset, 1.0f };
}

void PitchShifter::identityStep() noexcept
{
    for (auto& record : binStates)
        record.energy = squaredMagnitude (record.input);
    for (int k = 0; k < binCount; ++k)
        binMap[(std::size_t) k] = { (float) k, 1.0f };
}

void PitchShifter::mapChannel (int channel) noexcept
{
    auto inRange = [this] (int index) noexcept { return index >= 0 && index < binCount; };

    for (int j = 0; j < binCount; ++j)
    {
        const auto entry = binMap[(std::size_t) j];
        const float floored = std::floor (entry.inputBin);
        const float fraction = entry.inputBin - floored;
        const int col = (floored >= -1.0f && floored <= (float) binCount) ? (int) floored : -2;

        auto& target = mapped (channel, j);
        const float oldEnergy = target.energy;
        const float e0 = inRange (col) ? state (channel, col).energy : 0.0f;
        const float e1 = inRange (col + 1) ? state (channel, col + 1).energy : 0.0f;
        const float newEnergy = std::max (entry.amplitude, 0.0f) * (e0 + (e1 - e0) * fraction);
        target.energy = newEnergy;

        const ComplexFloat z = sampleBin (channel, col, fraction);
        target.value = z;

        const ComplexFloat q0 = inRange (col) ? state (channel, col).previous : ComplexFloat {};
        const ComplexFloat q1 = inRange (col + 1) ? state (channel, col + 1).previous : ComplexFloat {};
        // The previous frame at the same position, moved on by the advance
        // expected exactly there: rotating each bin before interpolating would
        // bend the interpolated phase toward the louder neighbour and detune.
        // Without a new frame the last output has not been moved on either, so
        // neither is the previous frame.
        ComplexFloat q = q0 + (q1 - q0) * fraction;
        if (newFrame)
        {
            // Every channel reads the same positions; the first one to map works out the rotations.
            auto& rotation = mapRotation[(std::size_t) j];
            if (channel == 0)
            {
                const float advance = expectedAdvance (entry.inputBin);
                rotation = { std::cos (advance), std::sin (advance) };
            }
            q = q * rotation;
        }

        // Carry the output phase on by the input's deviation from the expected advance.
        auto& output = state (channel, j).output;
        output = output * z * conj (q) * (1.0f / (std::max (newEnergy, oldEnergy) + tinyEnergy));
    }
}

void PitchShifter::predictSlice (int slice) noexcept
{
    const int begin = (slice * binCount) / predictionSlices;
    const int end = ((slice + 1) * binCount) / predictionSlices;
    const float t = std::max (smallestTimeFactor, timeFactor);
    const bool randomOffsets = t > randomOffsetTimeFactor;
    const int wrap = phaseWrapBins;
    const auto wrapFloat = (float) wrap;

    auto drawOffset = [&]() noexcept
    {
        return randomOffsets ? drawUniform() * (2.0f * t - 4.0f) + (4.0f - t) : t;
    };

    for (int j = begin; j < end; ++j)
    {
        int loudest = 0;
        for (int c = 1; c < channelCount; ++c)
            if (mapped (c, j).energy > mapped (loudest, j).energy)
                loudest = c;

        const float lowOffset = (randomOffsets && j >= 1) ? drawOffset() : t;
        const float highOffset = (randomOffsets && j < binCount - 1) ? drawOffset() : t;

        const ComplexFloat zj = mapped (loudest, j).value;
        const float posj = binMap[(std::size_t) j].inputBin;
        ComplexFloat prediction {};

        // Lower neighbours are already predicted in this frame. With fixed
        // offsets they read where the upper terms of bins j - 1 and j - wrap
        // read, which ran earlier in this frame.
        if (j >= 1)
        {
            const auto& reads = neighbourReads[(std::size_t) j];
            const ComplexFloat near = (! randomOffsets && reads.nearChannel == loudest)
                                          ? reads.near
                                          : sampleBinAt (loudest, posj - lowOffset);
            prediction = prediction + state (loudest, j - 1).output * zj * conj (near);
            if (j >= wrap)
            {
                const ComplexFloat far = (! randomOffsets && reads.wrapChannel == loudest)
                                             ? reads.wrap
                                             : sampleBinAt (loudest, posj - wrapFloat * lowOffset);
                prediction = prediction + state (loudest, j - wrap).output * zj * conj (far);
            }
        }

        // Upper neighbours still hold the mapping stage's results.
        if (j < binCount - 1)
        {
            const float pos1 = binMap[(std::size_t) (j + 1)].inputBin;
            const ComplexFloat near = sampleBinAt (loudest, pos1 - highOffset);
            auto& nearReads = neighbourReads[(std::size_t) (j + 1)];
            nearReads.near = near;
            nearReads.nearChannel = loudest;
            prediction = prediction + state (loudest, j + 1).output * conj (mapped (loudest, j + 1).value) * near;
            if (j < binCount - wrap)
            {
                const float posWrap = binMap[(std::size_t) (j + wrap)].inputBin;
                const ComplexFloat far = sampleBinAt (loudest, posWrap - wrapFloat * highOffset);
                auto& wrapReads = neighbourReads[(std::size_t) (j + wrap)];
                wrapReads.wrap = far;
                wrapReads.wrapChannel = loudest;
                prediction = prediction + state (loudest, j + wrap).output * conj (mapped (loudest, j + wrap).value) * far;
            }
        }

        float energy = squaredMagnitude (prediction);
        if (energy <= tinyEnergy)
        {
            prediction = zj;
            energy = squaredMagnitude (zj) + tinyEnergy;
        }
        auto& loudestOutput = state (loudest, j).output;
        loudestOutput = prediction * std::sqrt (mapped (loudest, j).energy / energy);

        // The other channels keep their phase relation to the loudest one.
        for (int l = 0; l < channelCount; ++l)
        {
            if (l == loudest)
                continue;
            const auto& other = mapped (l, j);
            // A channel that reads exactly what the loudest one reads (the same
            // signal on both sides) gets exactly its output: the general path
            // below falls back to the channel's own phase on quiet bins, which
            // would let identical channels drift apart.
            if (other.energy == mapped (loudest, j).energy && other.value.re == zj.re && other.value.im == zj.im)
            {
                state (l, j).output = loudestOutput;
                continue;
            }
            ComplexFloat v = loudestOutput * other.value * conj (zj);
            float otherEnergy = squaredMagnitude (v);
            if (otherEnergy <= tinyEnergy)
            {
                v = other.value;
                otherEnergy = squaredMagnitude (v) + tinyEnergy;
            }
            state (l, j).output = v * std::sqrt (other.energy / otherEnergy);
        }
    }
}
