#include "Plate.h"
#include "DelayRing.h"
#include "PhaseWrap.h"
#include "ResonatorFilters.h"
#include "dsp/VectorTan.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr float lowestModeHz = 104.08757f;
constexpr float goldenRatio = 1.618034f;
constexpr float modeStep = 0.7f; // exponent of the golden ratio per mode
constexpr float baseFloorHz = 80.0f;
constexpr float gainReferenceHz = 200.0f;
constexpr float modeResonance = 8.0f;
constexpr float slowestLfoHz = 0.03f, lfoRangeHz = 0.04f;
constexpr float wobbleDepth = 0.02f;
constexpr float tuningRange = 1.5f, leastTuning = 0.5f; // frequency factor by amount
constexpr float sweepFloorHz = 40.0f;
constexpr float shortestPeriod = 2.0f;
constexpr float longestPeriod = 2046.0f;
constexpr float combFeedback = 0.92f;
constexpr float noiseLevel = 0.3f;
constexpr float drive = 1.5f;
constexpr std::int32_t combMask = Plate::combLength - 1;
const float modeCountRoot = std::sqrt ((float) Plate::numModes);
} // namespace

void Plate::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    state = seed;

    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
    {
        const auto f = clampModeFrequency (lowestModeHz * std::pow (goldenRatio, modeStep * (float) i), baseFloorHz, r);
        baseFrequency[i] = f;
        modeGain[i] = 1.0f / std::sqrt (f / gainReferenceHz + 1.0f);
        writeIndex[i] = 0;
        prepareMode (modes[i], sampleRate, f);
        modes[i].setResonance (modeResonance);
    }

    for (auto& comb : combs)
        comb.fill (0.0f);

    lfoPhase = 0.0f;
    lfoRate = random::uniform (state) * lfoRangeHz + slowestLfoHz;
    setAmount (amount);
}

void Plate::setAmount (float newAmount)
{
    // next reads the amount directly.
    amount = std::clamp (newAmount, 0.0f, 1.0f);
}

float Plate::next()
{
    const auto r = (float) sampleRate;
    advanceRadians (lfoPhase, (twoPi / r) * lfoRate);
    const auto c = std::sin (lfoPhase);

    const auto n = random::bipolar (state) * noiseLevel;
    const auto factor = (c * wobbleDepth + 1.0f) * (amount * tuningRange + leastTuning);

    // Every mode moves each sample; their tangents are designed together.
    std::array<float, numModes> centres, tangents;
    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
        centres[i] = clampModeFrequency (factor * baseFrequency[i], sweepFloorHz, r);
    filterTangents (centres.data(), sampleRate, tangents.data(), numModes);

    auto s = 0.0f;
    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
    {
        const auto f = centres[i];
        modes[i].setCutoffWithTangent (f, tangents[i]);

        auto t = r / f;
        t = t < shortestPeriod ? shortestPeriod : std::min (t, longestPeriod);
        const auto x = modes[i].processSample (0, n);

        // The comb's period follows its mode's centre.
        auto& comb = combs[i];
        const auto y = readBehind (comb, writeIndex[i], t);
        comb[(std::size_t) writeIndex[i]] = y * combFeedback + x;
        writeIndex[i] = (writeIndex[i] + 1) & combMask;
        s += y * modeGain[i];
    }

    return std::tanh (s / modeCountRoot * drive);
}
} // namespace fennick
