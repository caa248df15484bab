/*
 * Cuts windowed frames out of an input ring into spectra, and adds windowed inverse frames into an
 * output ring next to a ring of the weights they carry. Call setSizes, then setWindow, then
 * resetOutput, because each uses what the one before set up. Channels share one input position,
 * one output position and one scratch frame, so each channel is written or synthesised before the
 * shared position is advanced once for them all.
 */
#include "OverlapAddStft.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846264338327950;
// Keeps every division by a window sum finite while a slot is still empty.
constexpr float emptyWindowSum = 1e-30f;
// Series terms of I0 smaller than this end the sum.
constexpr double besselTermLimit = 1e-4;

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0 (double x)
{
    const double quarterSquare = x * x / 4.0;
    double sum = 0.0, term = 1.0;
    // A term is added at the top of the next pass, so the first one under the limit is left out.
    // For x = 0 the sum is exactly 1.
    for (int k = 1; term > besselTermLimit; ++k)
    {
        sum += term;
        term *= quarterSquare / ((double) k * (double) k);
    }
    return sum;
}

void kaiserWindow (std::vector<float>& window, double beta)
{
    const auto length = window.size();
    const double denominator = besselI0 (beta);
    for (std::size_t i = 0; i < length; ++i)
    {
        // Even lengths put the zero at length / 2; odd ones are symmetric about the centre.
        const double a = (double) (2 * i + length % 2) / (double) length - 1.0;
        // a stays within -1 and 1, so the root is real. Length 4 gives a = -1, -0.5, 0, 0.5, and
        // length 3 gives -2/3, 0, 2/3; the weight is 1 where a is 0.
        window[i] = (float) (besselI0 (beta * std::sqrt (1.0 - a * a)) / denominator);
    }
}
} // namespace

OverlapAddStft::OverlapAddStft()
{
    transform.setSize (0);
}

void OverlapAddStft::setSizes (std::size_t analysisCount, std::size_t synthesisCount,
                               std::size_t newWindowLength, std::size_t newInterval, std::size_t newFftSize)
{
    analysisChannels = analysisCount;
    synthesisChannels = synthesisCount;
    windowLength = newWindowLength;
    interval = newInterval;
    fftSize = newFftSize;
    transform.setSize (fftSize);
    bins = fftSize / 2;
    // A frame needs windowLength + offset samples of history, so offsets up to interval + 1 fit
    // without reading past the oldest sample.
    ringLength = windowLength + interval + 1;

    inputRing.assign (analysisChannels * ringLength, 0.0f);
    outputRing.assign (synthesisChannels * windowLength, 0.0f);
    windowSumRing.assign (windowLength, emptyWindowSum);
    spectra.assign (std::max (analysisChannels, synthesisChannels) * bins, {});
    frame.assign (fftSize, 0.0f);
    // Both windows stay zero until setWindow fills them. That call may change the interval, but it
    // does not resize the rings.
    analysisWindow.assign (windowLength, 0.0f);
    synthesisWindow.assign (windowLength, 0.0f);
    inputPosition = 0;
    outputPosition = 0;
}

void OverlapAddStft::setWindow (std::size_t newInterval)
{
    interval = newInterval;
    const auto length = windowLength;
    if (length == 0 || interval == 0)
        return;

    const double ratio = (double) length / (double) interval;
    // The floor of 2 keeps the root below real. A ratio of 1 gives b = 2 and beta = 0, a flat
    // window; a ratio of 4 gives b of about 4.16 and beta of about 5.74.
    const double b = std::max (2.0, 8.0 / ((ratio + 3.0) * (ratio + 3.0)) + ratio + 0.25 * std::max (0.0, 3.0 - ratio));
    const double beta = pi * std::sqrt (b * b / 4.0 - 1.0);
    kaiserWindow (synthesisWindow, beta);
    // b is the main lobe's width in bins of the window length; bins of the frame are narrower.
    mainLobeWidth = (float) (b * (double) fftSize / (double) length);

    // Normalise each residue class so the overlapping squares sum to 1 everywhere.
    for (std::size_t i = 0; i < interval && i < length; ++i)
    {
        // With length 8 and interval 4, entries 1 and 5 form one class. Kaiser values are above
        // zero even at the edges, so the sum is too.
        double sum = 0.0;
        for (std::size_t j = i; j < length; j += interval)
            sum += (double) (synthesisWindow[j] * synthesisWindow[j]);
        const double scale = 1.0 / std::sqrt (sum);
        for (std::size_t j = i; j < length; j += interval)
            synthesisWindow[j] = (float) ((double) synthesisWindow[j] * scale);
    }

    // Equal windows make each analysis-synthesis product a square, which is what was normalised
    // above.
    analysisWindow = synthesisWindow;

    auto findPeak = [length] (const std::vector<float>& window)
    {
        // Starting at the centre with a strict comparison keeps the centre on ties, as in a flat
        // window.
        std::size_t peak = length / 2;
        for (std::size_t i = 0; i < length; ++i)
            if (window[i] > window[peak])
                peak = i;
        return peak;
    };
    analysisPeak = findPeak (analysisWindow);
    synthesisPeak = findPeak (synthesisWindow);
}

void OverlapAddStft::resetOutput (float gain)
{
    if (windowLength == 0)
        return;

    inputPosition = windowLength;
    outputPosition = 0;
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (spectra.begin(), spectra.end(), ComplexFloat {});
    std::fill (windowSumRing.begin(), windowSumRing.end(), 0.0f);

    // With the output position at 0, slot i receives window product i. The fold below runs from
    // high slots to low so that slot i + interval already holds its full total: for length 8 and
    // interval 2, slot 0 ends with products 0, 2, 4 and 6.
    accumulateWindowSum();

    // Fold in every earlier frame, spaced by the interval: the steady-state weight.
    if (interval < windowLength)
        for (std::size_t i = windowLength - interval; i-- > 0;)
            windowSumRing[i] += windowSumRing[i + interval];

    // This weight has no samples behind it, so a larger gain makes the first output quieter. Gain
    // 0 leaves just the tiny floor.
    for (auto& slot : windowSumRing)
        slot = gain * slot + emptyWindowSum;

    // Steps past the imagined frame at position 0, so the next real frame starts one interval
    // later, on top of the tails folded in above.
    advanceOutput (std::min (interval, windowLength));
}

void OverlapAddStft::accumulateWindowSum() noexcept
{
    const auto length = (std::ptrdiff_t) windowLength;
    // Both peaks map to frame index 0, so synthesis entry j meets analysis entry j - shift. The
    // range is clipped to where both indices lie inside their windows.
    const auto shift = (std::ptrdiff_t) synthesisPeak - (std::ptrdiff_t) analysisPeak;
    const auto scale = (float) fftSize; // undoes the unnormalised transform pair
    const auto first = std::max<std::ptrdiff_t> (0, shift);
    const auto end = std::min (length, length + shift);

    auto slot = (std::size_t) (((std::ptrdiff_t) outputPosition + first) % length);
    for (auto j = first; j < end; ++j)
    {
        windowSumRing[slot] += analysisWindow[(std::size_t) (j - shift)] * synthesisWindow[(std::size_t) j] * scale;
        if (++slot == windowLength)
            slot = 0;
    }
}

void OverlapAddStft::analyzeStep (std::size_t channel, std::size_t offset) noexcept
{
    // Before setSizes both bins and ringLength are 0, so this also keeps the modulo below from
    // dividing by zero.
    if (bins == 0 || channel >= analysisChannels)
        return;

    const float* ring = inputRing.data() + channel * ringLength;
    offset %= ringLength;
    // Adding two ring lengths keeps the unsigned subtraction from going below zero. With window 8,
    // ring 11, position 3 and offset 1 the frame starts at slot 5 and ends at slot 1.
    auto index = (inputPosition + 2 * ringLength - windowLength - offset) % ringLength;

    // The window peak lands at frame index 0; samples before it wrap to the
    // end of the frame with their sign inverted (the half-bin transform's period).
    for (std::size_t j = 0; j < analysisPeak; ++j)
    {
        frame[j - analysisPeak + fftSize] = -(analysisWindow[j] * ring[index]);
        if (++index == ringLength)
            index = 0;
    }
    for (std::size_t j = analysisPeak; j < windowLength; ++j)
    {
        frame[j - analysisPeak] = analysisWindow[j] * ring[index];
        if (++index == ringLength)
            index = 0;
    }
    // Clears the gap between the tail and the wrapped head, since the scratch frame still holds
    // earlier data. With FFT size 16, window 8 and peak 4 that is indices 4 to 11.
    std::fill (frame.begin() + (std::ptrdiff_t) (windowLength - analysisPeak),
               frame.begin() + (std::ptrdiff_t) (fftSize - analysisPeak), 0.0f);

    transform.forward (frame.data(), getSpectrum (channel));
}

void OverlapAddStft::synthesizeStep (std::size_t channel) noexcept
{
    if (bins == 0 || channel >= synthesisChannels)
        return;

    // The weights are shared by the channels, so they are added once per frame, and channel 0 has
    // to be synthesised in every frame.
    if (channel == 0)
        accumulateWindowSum();

    transform.inverse (getSpectrum (channel), frame.data());

    float* ring = outputRing.data() + channel * windowLength;
    auto slot = outputPosition;
    for (std::size_t j = 0; j < synthesisPeak; ++j)
    {
        // Subtracting undoes the sign flip that analyzeStep gave the samples before the peak.
        ring[slot] -= synthesisWindow[j] * frame[j - synthesisPeak + fftSize];
        if (++slot == windowLength)
            slot = 0;
    }
    for (std::size_t j = synthesisPeak; j < windowLength; ++j)
    {
        ring[slot] += synthesisWindow[j] * frame[j - synthesisPeak];
        if (++slot == windowLength)
            slot = 0;
    }
}

void OverlapAddStft::writeInput (std::size_t channel, const float* samples, std::size_t count) noexcept
{
    float* ring = inputRing.data() + channel * ringLength;
    // Works on a copy of the position, so the other channels can write the same block before
    // advanceInput moves it.
    auto index = inputPosition;
    for (std::size_t i = 0; i < count; ++i)
    {
        // A non-finite sample would poison every later frame's spectral state.
        ring[index] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        if (++index == ringLength)
            index = 0;
    }
}

void OverlapAddStft::advanceInput (std::size_t count) noexcept
{
    if (ringLength != 0)
        inputPosition = (inputPosition + count) % ringLength;
}

void OverlapAddStft::advanceOutput (std::size_t count) noexcept
{
    // Read the samples first: their slots are cleared here, because later frames wrap round and
    // add into them.
    for (std::size_t i = 0, slot = outputPosition; i < count; ++i)
    {
        for (std::size_t c = 0; c < synthesisChannels; ++c)
            outputRing[c * windowLength + slot] = 0.0f;
        windowSumRing[slot] = emptyWindowSum;
        if (++slot == windowLength)
            slot = 0;
    }
    if (windowLength != 0)
        outputPosition = (outputPosition + count) % windowLength;
}
