#include "CombForest.h"
#include "DelayRing.h"
#include "PhaseWrap.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
constexpr float dampingExponent = 25132.742f; // 2 pi x 4 kHz: the loops' one-pole low-pass
constexpr float lowestPitchHz = 70.19105f;
constexpr float goldenRatio = 1.618034f;
constexpr float pitchStep = 0.5f; // exponent of the golden ratio per line
constexpr float pitchFloorHz = 20.0f;
constexpr float pitchCeilingFraction = 0.48f;
constexpr float shortestDelay = 2.0f;
constexpr float longestDelay = 4095.0f;
constexpr float longestRead = 4094.0f;
constexpr float slowestLfoHz = 0.04f, lfoRangeHz = 0.08f;
constexpr float startPhaseScale = 6.283185f; // start phases in 0 .. 2 pi
constexpr float leastFeedback = 0.85f, feedbackRange = 0.12f;
constexpr float noiseLevel = 0.3f;
constexpr float wobbleDepth = 0.01f;
constexpr float outputHalf = 0.5f;
} // namespace

void CombForest::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    loopDamping = std::exp (-dampingExponent / r);
    state = seed;
    outputScale = 1.0f / std::sqrt ((float) numLines);

    for (std::size_t i = 0; i < (std::size_t) numLines; ++i)
    {
        auto f = lowestPitchHz * std::pow (goldenRatio, pitchStep * (float) i);
        f = f < pitchFloorHz ? pitchFloorHz : std::min (f, pitchCeilingFraction * r);
        const auto length = r / f;
        delayLength[i] = length < shortestDelay ? shortestDelay : std::min (length, longestDelay);
        writeIndex[i] = 0;
        dampState[i] = 0.0f;
        lfoRate[i] = random::uniform (state) * lfoRangeHz + slowestLfoHz;
        lfoPhase[i] = random::uniform (state) * startPhaseScale;
    }

    for (auto& line : lines)
        line.fill (0.0f);

    setAmount (amount);
}

void CombForest::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    feedback.fill (feedbackRange * amount + leastFeedback);
}

float CombForest::next()
{
    const auto r = (float) sampleRate;
    const auto n = random::bipolar (state) * noiseLevel;
    const auto phaseStep = twoPi / r;

    auto s = 0.0f;
    for (std::size_t i = 0; i < (std::size_t) numLines; ++i)
    {
        advanceRadians (lfoPhase[i], phaseStep * lfoRate[i]);
        auto d = (std::sin (lfoPhase[i]) * wobbleDepth + 1.0f) * delayLength[i];
        d = d < shortestDelay ? shortestDelay : std::min (d, longestRead);

        auto& line = lines[i];
        const auto y = readBehind (line, writeIndex[i], d);

        dampState[i] = loopDamping * dampState[i] + (1.0f - loopDamping) * y;
        line[(std::size_t) writeIndex[i]] = dampState[i] * feedback[i] + n;
        writeIndex[i] = (writeIndex[i] + 1) % lineLength;
        s += y;
    }

    return std::tanh (outputScale * outputHalf * s);
}
} // namespace fennick
