#include "Loudness.h"

#include "Dsp.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace SampleLibrary
{
namespace
{
constexpr double coreSaturationDrive = 1.5;
constexpr double limiterKnee = 0.7;
constexpr double limiterCeiling = 0.99;
constexpr double lowestGain = 1.0e-3, highestGain = 1.0e3;
// The most a file's peak may be driven into its limiter: 12 dB, which rounds
// off the loudest moments of sparse material without squaring off the rest.
constexpr double fullScaleDrive = 4.0;
constexpr int bisectionSteps = 16;
constexpr int frameSize = 2048;
// Every other frame is plenty for a level estimate.
constexpr int frameHop = 2 * frameSize;
constexpr double weightReferenceHz = 1000.0;

/** In-place iterative radix-2 FFT of a power-of-two length. */
void fft (std::vector<std::complex<double>>& x)
{
    const auto n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = -twoPi / (double) length;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto a = x[start + k], b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
}
} // namespace

void removeOffset (Audio& audio)
{
    for (auto& channel : audio)
    {
        double sum = 0.0;
        for (const auto value : channel)
            sum += value;
        const auto mean = sum / (double) std::max<size_t> (1, channel.size());
        for (auto& value : channel)
            value -= mean;
    }
}

double limitSample (double x)
{
    const auto magnitude = std::abs (x);
    if (magnitude <= limiterKnee)
        return x;
    const auto room = limiterCeiling - limiterKnee;
    return std::copysign (limiterKnee + room * std::tanh ((magnitude - limiterKnee) / room), x);
}

double weightedCarrierRms (const Audio& audio, double rate, BandRange range, double gain, double level)
{
    std::vector<double> window (frameSize);
    double windowPower = 0.0;
    for (int i = 0; i < frameSize; ++i)
    {
        window[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * i / frameSize);
        windowPower += window[(size_t) i] * window[(size_t) i];
    }

    std::vector<std::complex<double>> frame (frameSize);
    double weighted = 0.0;
    int frames = 0;

    for (const auto& channel : audio)
    {
        const auto n = (int) channel.size();
        // A file shorter than one frame is read around its own loop.
        for (int start = 0; start == 0 || start + frameSize <= n; start += frameHop)
        {
            for (int i = 0; i < frameSize; ++i)
            {
                const auto s = std::tanh (coreSaturationDrive * limitSample (channel[(size_t) ((start + i) % n)] * gain));
                frame[(size_t) i] = s * window[(size_t) i];
            }
            fft (frame);

            // Parseval: the bins of one side, doubled, carry the frame's power.
            for (int k = 1; k < frameSize / 2; ++k)
            {
                const auto hz = rate * k / frameSize;
                if (hz >= range.lowHz && hz <= range.highHz)
                    weighted += 2.0 * std::norm (frame[(size_t) k]) * hz / weightReferenceHz;
            }
            ++frames;
        }
    }

    const auto meanPower = weighted / (windowPower * frameSize * std::max (1, frames));
    return level * std::sqrt (meanPower);
}

double gainForCarrierRms (const Audio& audio, double rate, BandRange range, double level, double target)
{
    // A file is never pushed deep into its own limiter: a squared-off file
    // sounds nothing like its texture, and its level would jump with the gain.
    double peak = 0.0;
    for (const auto& channel : audio)
        for (const auto value : channel)
            peak = std::max (peak, std::abs (value));
    const auto loudestGain = std::clamp (fullScaleDrive / std::max (peak, 1.0e-9), lowestGain, highestGain);

    // Bisect in the log domain: the gains span several decades.
    auto low = std::log (lowestGain), high = std::log (loudestGain);
    for (int i = 0; i < bisectionSteps; ++i)
    {
        const auto middle = 0.5 * (low + high);
        if (weightedCarrierRms (audio, rate, range, std::exp (middle), level) < target)
            low = middle;
        else
            high = middle;
    }
    return std::exp (0.5 * (low + high));
}

double applyGainAndLimit (Audio& audio, double gain)
{
    double peak = 0.0;
    for (auto& channel : audio)
        for (auto& value : channel)
        {
            value = limitSample (value * gain);
            peak = std::max (peak, std::abs (value));
        }
    return peak;
}
} // namespace SampleLibrary
