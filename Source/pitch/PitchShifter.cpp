/*
 * Turns a stream of input blocks into transposed output by cutting the output into fixed intervals
 * and doing all of an interval's spectral work at its first sample. prepare has to run first,
 * since it sizes the STFT and every per-bin table; until then shiftBlock writes zeros. For each
 * interval shiftBlock calls beginInterval, which feeds the STFT up to the matching input position
 * and counts the steps, and then runScheduledStep, which analyses, transforms and synthesises them
 * in order. The counts and flags set in beginInterval must agree with the branches that consume
 * them. Long silence leaves this path for takeBypass.
 */
#include "PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double blockSeconds = 0.012;
constexpr double intervalSeconds = 0.003;
// Both floors take over below about 10.7 kHz, where 12 ms is 128 samples and 3 ms is 32.
constexpr long minimumBlock = 128;
constexpr long minimumInterval = 32;
// Far above any host rate; keeps the size arithmetic finite for nonsense rates.
constexpr double maximumSampleRate = 1.0e6;

// The transform size is 4 p k with p a power of two from this start.
constexpr long smallestPowerFactor = 16;
constexpr long frameSizeMultiple = 4;
// A factor of 7 is not planned by the FFT; 8 is the next size it can do.
constexpr long unplannableFactor = 7;

// Output starts at a tenth of its steady weight and fades in.
constexpr float resetGain = 0.1f;
constexpr float silenceThreshold = 1e-15f;
constexpr int warmUpRuns = 3;

// 48-bit linear congruential noise for the warm-up.
constexpr std::uint64_t noiseMultiplier = 25214903917ull;
constexpr std::uint64_t noiseIncrement = 11ull;
constexpr std::uint64_t noiseMask = (1ull << 48) - 1;
constexpr int noiseShift = 16;
constexpr float noiseScale = 1.0f / 4294967296.0f;
// Large 32-bit values round up to 2^32 as floats and would give exactly 1, so the result is capped
// just below it.
constexpr float noiseLimit = 0.99999988f;
constexpr float noiseLevel = 0.05f;

constexpr float twoPiFloat = 6.2831855f;
} // namespace

PitchShifter::PitchShifter()
{
    // Seeds the generator behind drawUniform, which predictSlice uses only when the time factor
    // exceeds 2.
    std::random_device device;
    random.seed (device());
}

PitchShifter::~PitchShifter() = default;

PitchShifter::PreparedLayout PitchShifter::prepare (double sampleRate, int hostBlockSize)
{
    // NaN, infinite and negative rates become 0, so the floors below still give a valid layout:
    // block 128, interval 32, transform 128.
    const double rate = std::isfinite (sampleRate) ? std::clamp (sampleRate, 0.0, maximumSampleRate) : 0.0;
    const auto block = std::max (minimumBlock, std::lround (blockSeconds * rate));
    const auto interval = std::max (minimumInterval, std::lround (intervalSeconds * rate));

    // Smallest size 4 p k >= block whose half the mixed-radix FFT can plan.
    const long quarter = ((block + 1) / 2 + 1) / 2;
    // Doubling until 8 p reaches the quarter keeps the odd factor at 8 or less. At 48 kHz the
    // block is 576 and the quarter 144, so p stops at 32, k is 5 and the transform is 640. A block
    // of 400 gives p = 16 and k = 7, which is raised to 8 for a size of 512.
    long powerFactor = smallestPowerFactor;
    while (8 * powerFactor < quarter)
        powerFactor *= 2;
    long oddFactor = (quarter + powerFactor - 1) / powerFactor;
    if (oddFactor == unplannableFactor)
        ++oddFactor;
    const auto fftSize = (std::size_t) (frameSizeMultiple * powerFactor * oddFactor);

    channelCount = channels;
    stft.setSizes ((std::size_t) channelCount, (std::size_t) channelCount, (std::size_t) block, (std::size_t) interval, fftSize);
    stft.setWindow ((std::size_t) interval);
    stft.resetOutput (resetGain);

    binCount = (int) stft.getBins();
    binStates.assign ((std::size_t) (channelCount * binCount), {});
    peaks.clear();
    // findPeaks stops adding at this capacity, so the vector never grows on the audio thread.
    peaks.reserve ((std::size_t) std::max (1, binCount / 2));
    energySum.assign ((std::size_t) binCount, 0.0f);
    smoothedEnergy.assign ((std::size_t) binCount, 0.0f);
    binMap.assign ((std::size_t) binCount, {});
    mappedBins.resize ((std::size_t) (channelCount * binCount));
    mapRotation.assign ((std::size_t) binCount, {});
    neighbourReads.assign ((std::size_t) binCount, {});

    const auto fftSizeFloat = (float) fftSize;
    const auto intervalFloat = (float) interval;
    // With a transform of 640 and an interval of 144 this is 4.44, rounded to 4 bins.
    phaseWrapBins = std::max (1, (int) std::lround (fftSizeFloat / intervalFloat));
    // Bin b is centred at (b + 0.5) / N cycles per sample, so bin 0 already turns by half a bin's
    // advance. expectedAdvance uses the same half-bin offset and has to stay in step with this.
    const float startAngle = (0.5f / fftSizeFloat) * intervalFloat * twoPiFloat;
    const float stepAngle = (1.5f / fftSizeFloat - 0.5f / fftSizeFloat) * intervalFloat * twoPiFloat;
    phaseAdvanceStart = { std::cos (startAngle), std::sin (startAngle) };
    phaseAdvanceStep = { std::cos (stepAngle), std::sin (stepAngle) };
    binAdvance.resize ((std::size_t) binCount);
    ComplexFloat rotation = phaseAdvanceStart;
    for (auto& advance : binAdvance)
    {
        advance = rotation;
        rotation = rotation * phaseAdvanceStep;
    }
    phaseAdvancePerBin = intervalFloat / fftSizeFloat * twoPiFloat;

    clearInterval();
    // The delay is one block, corrected by the distance between the peaks of the synthesis and
    // analysis windows.
    latencySamples = (int) (block + (long) stft.getSynthesisPeak() - (long) stft.getAnalysisPeak());
    setSemitones (0.0f);

    // Warm-up: run a little noise through every path once the tables exist.
    {
        const auto count = (std::size_t) (block + interval + 1);
        std::vector<float> noise[channels], scratch[channels];
        for (int c = 0; c < channels; ++c)
        {
            noise[c].resize (count);
            scratch[c].resize (count);
        }

        std::uint64_t x = 1;
        for (std::size_t i = 0; i < count; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                x = (x * noiseMultiplier + noiseIncrement) & noiseMask;
                const float u = std::min ((float) (std::uint32_t) (x >> noiseShift) * noiseScale, noiseLimit);
                noise[c][i] = (2.0f * u - 1.0f) * noiseLevel;
            }
        }

        const float* inputs[channels] = { noise[0].data(), noise[1].data() };
        float* outputs[channels] = { scratch[0].data(), scratch[1].data() };
        for (int run = 0; run < warmUpRuns; ++run)
            shiftBlock (inputs, (int) count, outputs, (int) count);
    }

    // The warm-up left noise in the output and the bin states and moved the counters, so these go
    // back to their starting values while the tables stay.
    stft.resetOutput (resetGain);
    lastInputIndex = -1;
    clearBinStates();
    silentSamples = 0;
    clearInterval();

    return { latencySamples, std::max (1, hostBlockSize) };
}

void PitchShifter::setSemitones (float semitones) noexcept
{
    // A non-finite request leaves the signal untransposed.
    const float octaves = std::isfinite (semitones) ? semitones / 12.0f : 0.0f;
    // Twelve semitones up gives 2 and twelve down 0.5. Zero gives exactly 1, which beginInterval
    // relies on to skip the peak mapping.
    transposeFactor = (float) std::pow (2.0, (double) octaves);
}

void PitchShifter::clearInterval() noexcept
{
    // The largest possible position makes the next output sample open an interval at once.
    intervalPosition = intervalResetValue;
    stepsScheduled = stepsDone = 0;
    newFrame = reanalyse = mapActive = false;
}

void PitchShifter::clearBinStates() noexcept
{
    std::fill (binStates.begin(), binStates.end(), BinState {});
}

void PitchShifter::shiftBlock (const float* const* inputs, int inputCount, float* const* outputs, int outputCount) noexcept
{
    inputCount = std::max (0, inputCount);
    outputCount = std::max (0, outputCount);
    if (outputs == nullptr)
        return;

    if (binCount == 0 || (inputs == nullptr && inputCount > 0))
    {
        // Not prepared: a defined, silent answer.
        for (int c = 0; c < channelCount; ++c)
            std::fill (outputs[c], outputs[c] + outputCount, 0.0f);
        return;
    }

    int fed = 0;
    float energy = 0.0f;
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < inputCount; ++i)
            energy += inputs[c][i] * inputs[c][i];

    // The threshold applies to the sum over both channels and the whole block. A NaN makes the
    // comparison false, so such a block counts as sound.
    if (energy < silenceThreshold)
    {
        // The count is tested before this block is added. With a window of 576 and blocks of 512,
        // three silent blocks are still processed and the fourth is bypassed.
        if (silentSamples >= 2 * stft.getWindowLength())
        {
            takeBypass (inputs, inputCount, outputs, outputCount);
            return;
        }
        silentSamples += (std::size_t) inputCount;
    }
    else
    {
        active = true;
        silentSamples = 0;
    }

    const auto interval = stft.getInterval();
    for (int t = 0; t < outputCount; ++t)
    {
        if (intervalPosition >= interval)
            beginInterval (t, inputCount, outputCount, inputs, fed);

        // Every step of an interval runs at its first output sample.
        while (stepsDone < stepsScheduled)
            runScheduledStep (stepsDone++);

        ++intervalPosition;

        for (int c = 0; c < channelCount; ++c)
            outputs[c][t] = stft.readOutput ((std::size_t) c);
        stft.advanceOutput (1);
    }

    // Input after the last interval start is stored now, because the caller's buffers are gone by
    // the next call.
    feedInput (inputCount, inputs, fed);
    // Makes the index relative to the next block. With blocks of 512 and an interval of 144, the
    // last start at 432 becomes -80; the next start at 64 then sees an advance of 144.
    lastInputIndex -= inputCount;
}

void PitchShifter::beginInterval (int t, int inputCount, int outputCount, const float* const* inputs, int& fed) noexcept
{
    intervalPosition = 0;
    stepsScheduled = stepsDone = 0;

    // Maps the output position to the input in proportion to the two counts; equal counts give t
    // itself.
    const auto inputIndex = (int) std::lround ((float) t * (float) inputCount / (float) outputCount);
    const int advance = inputIndex - lastInputIndex;
    lastInputIndex = inputIndex;
    // Must come before the analysis steps, which read the newest input stored in the STFT.
    feedInput (inputIndex, inputs, fed);

    const auto interval = (int) stft.getInterval();
    const auto perChannelGroup = (std::size_t) channelCount + 1; // one step per channel plus a copy
    newFrame = advance >= 1;
    mapActive = transposeFactor != 1.0f;
    // When the input moved by about one interval, the last frame's spectrum already serves as the
    // previous one. Otherwise, as on the first interval with its advance of 1, a frame exactly one
    // interval older is analysed as well.
    reanalyse = newFrame && std::abs (advance - interval) >= 2;

    if (reanalyse)
        stepsScheduled += perChannelGroup;
    if (newFrame)
        stepsScheduled += perChannelGroup;

    // An advance of 0 or less counts as 1, which avoids a division by zero.
    timeFactor = (float) interval / (float) std::max (1, advance);

    // Must equal the number of steps spectrumStep consumes. The 4 are three smoothing passes and
    // the peak search; the 9 are the bin map and eight prediction slices. Two channels with a new
    // frame and transposition give 2 + 3 + 4 + 9 = 18, and the whole interval then takes 24 steps,
    // or 27 with reanalysis.
    spectrumStepCount = (std::size_t) channelCount + (newFrame ? perChannelGroup : 0) + (mapActive ? 4 : 0) + 9;
    stepsScheduled += spectrumStepCount + perChannelGroup;
}

void PitchShifter::runScheduledStep (std::size_t step) noexcept
{
    const auto channelTotal = (std::size_t) channelCount;
    const auto bins = (std::size_t) binCount;

    auto copySpectra = [&] (ComplexFloat BinState::*field)
    {
        for (std::size_t c = 0; c < channelTotal; ++c)
        {
            const ComplexFloat* spectrum = stft.getSpectrum (c);
            for (std::size_t b = 0; b < bins; ++b)
                binStates[c * bins + b].*field = spectrum[b];
        }
    };

    if (newFrame && reanalyse)
    {
        if (step < channelTotal)
            return stft.analyzeStep (step, stft.getInterval()); // the frame one interval older
        // Both analyses write to the same spectrum buffers, so the older frame has to be saved
        // before the current one replaces it.
        if (step == channelTotal)
            return copySpectra (&BinState::previous);
        // Each stage subtracts its own length, so the next one again counts from 0.
        step -= channelTotal + 1;
    }

    if (newFrame)
    {
        if (step < channelTotal)
            return stft.analyzeStep (step, 0);
        if (step == channelTotal)
            return copySpectra (&BinState::input);
        step -= channelTotal + 1;
    }

    if (step < spectrumStepCount)
        return spectrumStep (step);
    step -= spectrumStepCount;

    if (step == 0)
    {
        // Any infinity or NaN among the outputs makes this sum non-finite.
        float sum = 0.0f;
        for (std::size_t c = 0; c < channelTotal; ++c)
        {
            ComplexFloat* spectrum = stft.getSpectrum (c);
            for (std::size_t b = 0; b < bins; ++b)
            {
                spectrum[b] = binStates[c * bins + b].output;
                sum += spectrum[b].re + spectrum[b].im;
            }
        }

        // An absurdly loud input can overflow the spectral state, which would
        // then stay non-finite for good; start it afresh instead.
        if (! std::isfinite (sum))
        {
            clearBinStates();
            // The spectra already hold the non-finite values, so they are zeroed too before the
            // synthesis steps read them.
            for (std::size_t c = 0; c < channelTotal; ++c)
                std::fill (stft.getSpectrum (c), stft.getSpectrum (c) + bins, ComplexFloat {});
        }
        return;
    }

    if (step <= channelTotal)
        stft.synthesizeStep (step - 1);
}

void PitchShifter::takeBypass (const float* const* inputs, int inputCount, float* const* outputs, int outputCount) noexcept
{
    // Runs once on entering bypass, so that returning sound starts a new interval from cleared bin
    // states.
    if (active)
    {
        active = false;
        clearInterval();
        timeFactor = 0.0f;
        clearBinStates();
    }

    // If more output than input is asked for, the input repeats; with no input the output is zero
    // and the modulo is not evaluated.
    for (int c = 0; c < channelCount; ++c)
        for (int t = 0; t < outputCount; ++t)
            outputs[c][t] = inputCount > 0 ? inputs[c][t % inputCount] : 0.0f;

    // The STFT still receives the input, so its history is current when processing resumes.
    int fed = 0;
    feedInput (inputCount, inputs, fed);
}

void PitchShifter::feedInput (int upTo, const float* const* inputs, int& fed) noexcept
{
    // Also covers a null inputs pointer, which shiftBlock lets through when inputCount is 0.
    if (upTo <= fed)
        return;

    // Only the newest interval + block samples can ever be read by an analysis.
    const int readable = (int) (stft.getInterval() + stft.getWindowLength());
    // At 48 kHz 720 samples are readable, so a feed of 2048 stores only samples 1328 to 2047. The
    // skipped ones still count as fed.
    const int count = std::min (upTo - fed, readable);
    for (int c = 0; c < channelCount; ++c)
        stft.writeInput ((std::size_t) c, inputs[c] + (upTo - count), (std::size_t) count);
    stft.advanceInput ((std::size_t) count);
    fed = upTo;
}
