#include "Loudness.h"

#include <algorithm>
#include <cmath>

namespace SampleLibrary
{
namespace
{
constexpr double coreSaturationDrive = 1.5;
constexpr double limiterKnee = 0.7;
constexpr double limiterCeiling = 0.99;
constexpr double lowestGain = 1.0e-3, highestGain = 1.0e3;
constexpr int bisectionSteps = 28;
// Every fourth sample is plenty for a level estimate of noisy material.
constexpr size_t estimateStride = 4;
} // namespace

double limitSample (double x)
{
    const auto magnitude = std::abs (x);
    if (magnitude <= limiterKnee)
        return x;
    const auto room = limiterCeiling - limiterKnee;
    return std::copysign (limiterKnee + room * std::tanh ((magnitude - limiterKnee) / room), x);
}

double saturatedCarrierRms (const Audio& audio, double gain, double level)
{
    double sum = 0.0;
    size_t count = 0;
    for (const auto& channel : audio)
    {
        for (size_t i = 0; i < channel.size(); i += estimateStride)
        {
            const auto s = std::tanh (coreSaturationDrive * limitSample (channel[i] * gain));
            sum += s * s;
            ++count;
        }
    }
    return level * std::sqrt (sum / (double) std::max<size_t> (1, count));
}

double gainForCarrierRms (const Audio& audio, double level, double target)
{
    // Bisect in the log domain: the gains span several decades.
    auto low = std::log (lowestGain), high = std::log (highestGain);
    for (int i = 0; i < bisectionSteps; ++i)
    {
        const auto middle = 0.5 * (low + high);
        if (saturatedCarrierRms (audio, std::exp (middle), level) < target)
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
