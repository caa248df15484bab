#include "TextureCore.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int defaultLayoutLastBand = TextureCore::maxBands - 1;
constexpr float minRangeLowHz = 20.0f, maxRangeLowHz = 2000.0f;
constexpr float maxRangeHighHz = 20000.0f;
constexpr float minRangeRatio = 1.5f;

// Above three quarters of the range the bands narrow less: the top band keeps
// 0.85 of the base resonance.
constexpr float resonanceTaperStart = 0.75f;
constexpr float resonanceTaperDepth = 0.15f;
constexpr float synthesisResonanceShare = 0.7f;

// Golden-ratio constant: spreads one time-based seed over many independent sources.
constexpr juce::uint64 seedSpread = 0x9e3779b97f4a7c15ULL;

constexpr float carrierEnvelopeSeconds = 0.01f;
constexpr float weightSumSeconds = 0.005f;
constexpr float followerPrepareAttackMs = 0.5f;
constexpr float followerPrepareReleaseMs = 20.0f;
constexpr double levelRampSeconds = 0.1;

constexpr float minReleaseMs = 10.0f, releaseSpanMs = 29990.0f;
// Crossfade weights within this distance of 0 or 1 play one carrier alone.
constexpr float crossfadeLowerEdge = 0.001f, crossfadeUpperEdge = 0.999f;
constexpr float sampleCarrierNoise = 0.1f;
constexpr float weightSumCompression = 0.58f;
constexpr float wetScale = 4.0f;

constexpr float shelfMaxGainDb = 9.0f;
constexpr float shelfOmegaTimesRate = 37699.113f; // 2 pi x 6000 Hz
constexpr float engineAmountTolerance = 0.004f;
constexpr int channelLeadSamples = 1009;

/** Resonance narrowing toward the top of the range; t is the band's place 0..1. */
float resonanceTaper (float t) noexcept
{
    return t > resonanceTaperStart ? (t - resonanceTaperStart) * 4.0f * resonanceTaperDepth : 0.0f;
}

/** Base resonance of a layout by band count: fewer, wider bands overlap less. */
float baseResonanceFor (int count) noexcept
{
    switch (count)
    {
        case 4:  return 0.4f;
        case 6:  return 0.6f;
        case 8:  return 0.8f;
        case 12: return 0.95f;
        default: return 1.0f;
    }
}

float smoothingCoefficient (float seconds, float rate) noexcept
{
    return 1.0f - std::exp (-1.0f / (rate * seconds));
}
} // namespace

TextureCore::TextureCore() = default;
TextureCore::~TextureCore() = default;

void TextureCore::prepare (double coreSampleRate)
{
    sampleRate = coreSampleRate;
    const auto fs = (float) sampleRate;

    for (int j = 0; j < maxBands; ++j)
    {
        const auto t = (float) j / (float) defaultLayoutLastBand;
        defaultBandFrequency[(size_t) j] = rangeLowHz * std::pow (rangeHighHz / rangeLowHz, t);
        defaultBandResonance[(size_t) j] = 1.0f - resonanceTaper (t);
    }

    // Seeds differ per run and per instance; both channels' band noise shares one.
    const auto seed = (juce::uint64) juce::Time::currentTimeMillis() ^ (juce::uint64) (juce::pointer_sized_uint) this;
    generatorRandom[0].setSeed ((juce::int64) seed);
    generatorRandom[1].setSeed ((juce::int64) (seed ^ seedSpread));

    for (int k = 0; k < maxBands; ++k)
    {
        const auto bandSeed = (juce::int64) (seed ^ ((juce::uint64) (k + 1) * seedSpread));
        bandNoiseRandom[0][(size_t) k].setSeed (bandSeed);
        bandNoiseRandom[1][(size_t) k].setSeed (bandSeed);
    }

    carrierEnvelopeCoef = smoothingCoefficient (carrierEnvelopeSeconds, fs);
    carrierEnvelope.fill (0.0f);
    weightSumCoef = smoothingCoefficient (weightSumSeconds, fs);
    weightSum.fill (0.0f);
    lastShelfAmount = -1.0f;
    lastAttackMs = -1.0f;
    lastReleaseMs = -1.0f;
    setOutputShelf (0.0f);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto c = (size_t) ch;

        analysisFilters[c].reset();
        synthesisFiltersA[c].reset();
        synthesisFiltersB[c].reset();

        for (int j = 0; j < maxBands; ++j)
        {
            const auto frequency = defaultBandFrequency[(size_t) j];
            const auto resonance = defaultBandResonance[(size_t) j];
            analysisFilters[c].setBand (j, frequency, resonance, sampleRate);
            synthesisFiltersA[c].setBand (j, frequency, resonance * synthesisResonanceShare, sampleRate);
            synthesisFiltersB[c].setBand (j, frequency, resonance * synthesisResonanceShare, sampleRate);

            auto& follower = followers[c][(size_t) j];
            follower.rate = fs;
            follower.attackMs = followerPrepareAttackMs;
            follower.releaseMs = followerPrepareReleaseMs;
            follower.updateCoefficients();
        }

        vinyl[c].prepare (sampleRate);
        radio[c].prepare (sampleRate);
        voice[c].prepare (sampleRate, ch == 1);
        pink[c].prepare();
        geiger[c].prepare (sampleRate);
        sizzle[c].prepare (sampleRate, ch);

        // Identical engines from identical seeds on both channels; the right
        // channel runs ahead so the two never play the same samples together.
        fennick::rebuildEngineTable (engineTable[c]);
        lastEngineAmount[c].fill (-1.0f);

        for (auto& engine : engineTable[c])
        {
            if (engine == nullptr)
                continue;

            engine->prepare (sampleRate);

            if (ch == 1)
                for (int i = 0; i < channelLeadSamples; ++i)
                    engine->next();
        }

        velvet[c].prepare (sampleRate, ch);
        resonant[c].prepare (sampleRate);
        crush[c].prepare();

        levelSmoothers[c].reset (sampleRate, levelRampSeconds);
        levelSmoothers[c].setCurrentAndTargetValue (Velmor::carrierLevel[0]);
        lastCarrier[c] = 0;
    }

    prepareSampleCarriers();

    reset();

    // The filters now hold the default layout, so the first block must lay out
    // the requested one again.
    appliedBandCount = 0;
}

void TextureCore::reset()
{
    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        staticGateEnvelope[c] = 0.0f;

        for (auto& follower : followers[c])
            follower.value = 0.0f;

        synthesisFiltersB[c].reset();

        vinyl[c].reset();
        radio[c].reset();
        pink[c].reset();
        geiger[c].reset();
    }

    dropAdoptedLoop();
    renderFade = 1.0f;

    for (auto& state : outputShelfState)
        state.fill (0.0f);
}

void TextureCore::updateBandLayout (int count)
{
    if (count == appliedBandCount && rangeLowHz == appliedRangeLowHz && rangeHighHz == appliedRangeHighHz
        && analysisQ == appliedAnalysisQ && synthesisQ == appliedSynthesisQ)
        return;

    appliedBandCount = count;
    appliedRangeLowHz = rangeLowHz;
    appliedRangeHighHz = rangeHighHz;
    appliedAnalysisQ = analysisQ;
    appliedSynthesisQ = synthesisQ;

    const auto bands = std::min (count, maxBands);

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        for (int j = 0; j < bands; ++j)
        {
            auto frequency = rangeLowHz;
            auto base = 1.0f;

            if (count >= 2)
            {
                frequency = rangeLowHz * std::pow (rangeHighHz / rangeLowHz, (float) j / (float) (count - 1));
                base = baseResonanceFor (count);
            }

            const auto t = (float) j / (float) std::max (1, count - 1);
            base -= resonanceTaper (t);

            analysisFilters[c].setBand (j, frequency, base * analysisQ, sampleRate);
            synthesisFiltersA[c].setBand (j, frequency, base * synthesisQ, sampleRate);
            synthesisFiltersB[c].setBand (j, frequency, base * synthesisQ, sampleRate);

            analysisFilters[c].resetBand (j);
            synthesisFiltersA[c].resetBand (j);
            synthesisFiltersB[c].resetBand (j);
            followers[c][(size_t) j].value = 0.0f;
        }
    }
}

void TextureCore::setOutputShelf (float amount)
{
    if (amount == lastShelfAmount)
        return;

    lastShelfAmount = amount;

    const auto fs = (float) sampleRate;
    const auto A = std::pow (10.0f, shelfMaxGainDb * amount / 40.0f);
    const auto w0 = shelfOmegaTimesRate / fs;
    const auto alpha = std::sin (w0) * std::sqrt (2.0f) / 2.0f;
    const auto c = std::cos (w0);
    const auto twoRootAAlpha = 2.0f * std::sqrt (A) * alpha;
    const auto a0 = (A + 1.0f) - (A - 1.0f) * c + twoRootAAlpha;

    outputShelf.b0 = A * ((A + 1.0f) + (A - 1.0f) * c + twoRootAAlpha) / a0;
    outputShelf.b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c) / a0;
    outputShelf.b2 = A * ((A + 1.0f) + (A - 1.0f) * c - twoRootAAlpha) / a0;
    outputShelf.a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c) / a0;
    outputShelf.a2 = ((A + 1.0f) - (A - 1.0f) * c - twoRootAAlpha) / a0;
}

void TextureCore::process (const juce::AudioBuffer<float>& input,
                           juce::AudioBuffer<float>& output,
                           float texture,
                           float releaseNorm,
                           float amount,
                           int carrier,
                           int secondCarrier,
                           float crossfade,
                           float attackMs,
                           int requestedBandCount,
                           float requestedRangeLow,
                           float requestedRangeHigh,
                           bool freeze)
{
    bandCount = juce::jlimit (1, maxBands, requestedBandCount);

    // A NaN range (never produced by the parameters) falls back to the widest one.
    rangeLowHz = std::isnan (requestedRangeLow) ? minRangeLowHz
                                                : juce::jlimit (minRangeLowHz, maxRangeLowHz, requestedRangeLow);
    const auto highest = std::isnan (requestedRangeHigh) ? maxRangeHighHz : requestedRangeHigh;
    rangeHighHz = highest < minRangeRatio * rangeLowHz ? minRangeRatio * rangeLowHz : std::min (highest, maxRangeHighHz);

    const auto bandGain = std::sqrt ((float) maxBands / (float) bandCount);

    lockSamplePlayers();

    updateBandLayout (bandCount);

    const auto channels = std::min ({ numChannels, input.getNumChannels(), output.getNumChannels() });
    const auto numSamples = std::min (input.getNumSamples(), output.getNumSamples());

    adoptRenderedLoop (carrier);

    const auto releaseMs = releaseNorm * releaseSpanMs + minReleaseMs;

    if (attackMs != lastAttackMs || releaseMs != lastReleaseMs)
    {
        for (size_t c = 0; c < (size_t) channels; ++c)
        {
            for (auto& follower : followers[c])
            {
                follower.attackMs = attackMs;
                follower.releaseMs = releaseMs;
                follower.updateCoefficients();
            }
        }

        lastAttackMs = attackMs;
        lastReleaseMs = releaseMs;
    }

    setOutputShelf (amount);

    const auto mixing = crossfade >= crossfadeLowerEdge && crossfade <= crossfadeUpperEdge;
    const auto onlySecond = crossfade > crossfadeUpperEdge;
    const auto selectedLevel = Velmor::synthesisLevelOf (carrier);
    const auto secondLevel = Velmor::synthesisLevelOf (secondCarrier);
    const auto selectedIsSample = Velmor::sampleSlotOf (carrier) >= 0;
    const auto eitherIsSample = selectedIsSample || Velmor::sampleSlotOf (secondCarrier) >= 0;
    const auto soloLevel = onlySecond ? secondLevel : selectedLevel;
    const auto soloNoise = selectedIsSample ? sampleCarrierNoise : 0.0f;
    const auto mixNoise = eitherIsSample ? sampleCarrierNoise : 0.0f;
    const auto bands = bandCount;
    const auto shelf = outputShelf;
    const auto wetGain = texture * wetScale;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = (size_t) ch;
        const auto* in = input.getReadPointer (ch);
        auto* out = output.getWritePointer (ch);
        auto& analysis = analysisFilters[c];
        auto& synthesisA = synthesisFiltersA[c];
        auto& synthesisB = synthesisFiltersB[c];
        auto& bandFollowers = followers[c];
        auto& bandNoise = bandNoiseRandom[c];
        auto& smoother = levelSmoothers[c];
        auto& shelfState = outputShelfState[c];
        auto& envelope = carrierEnvelope[c];
        auto& smoothedWeightSum = weightSum[c];

        using BandValues = std::array<float, maxBands>;
        BandValues bandLevels {}, weights {}, bandInputs {}, bandInputsB {}, bandOutputs {}, bandOutputsB {};

        // Louder overall band activity is tamed so that dense material does not
        // come out much hotter than sparse material.
        const auto normalisation = [&] (float weightTotal)
        {
            smoothedWeightSum += (weightTotal - smoothedWeightSum) * weightSumCoef;
            return smoothedWeightSum > 1.0f ? std::pow (1.0f / smoothedWeightSum, weightSumCompression) : 1.0f;
        };

        // The same noise value reaches both synthesis banks of a band.
        const auto drawBandNoise = [&] (float depth, BandValues& noise)
        {
            for (int j = 0; j < bands; ++j)
                noise[(size_t) j] = (bandNoise[(size_t) j].nextFloat() - 0.5f) * 2.0f * depth;
        };

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = in[i];

            float a = 0.0f, b = 0.0f;

            if (crossfade < crossfadeLowerEdge)
            {
                a = nextCarrierSample (ch, carrier, amount, x);
            }
            else if (onlySecond)
            {
                a = nextCarrierSample (ch, secondCarrier, amount, x);
            }
            else
            {
                a = nextCarrierSample (ch, carrier, amount, x);
                // Going back to the carrier being faded from makes it both sides of
                // the fade; drawn twice, it would run at twice its speed.
                b = secondCarrier == carrier ? a : nextCarrierSample (ch, secondCarrier, amount, x);
            }

            analysis.process (x, bandLevels.data(), bands);

            for (int j = 0; j < bands; ++j)
            {
                auto& follower = bandFollowers[(size_t) j];

                if (! freeze)
                    follower.follow (std::abs (bandLevels[(size_t) j]));

                weights[(size_t) j] = follower.value;
            }

            if (carrier != lastCarrier[c])
            {
                smoother.setTargetValue (selectedLevel);
                lastCarrier[c] = carrier;
            }

            // Static mode applies this level; the vocoder only keeps it current.
            smoother.getNextValue();

            float v = 0.0f;

            if (! mixing)
            {
                const auto s = std::tanh (carrierSaturation * a);
                envelope += (std::abs (s) - envelope) * carrierEnvelopeCoef;
                drawBandNoise (envelope * soloNoise, bandInputs);

                for (int j = 0; j < bands; ++j)
                    bandInputs[(size_t) j] = s + bandInputs[(size_t) j];

                synthesisA.process (bandInputs.data(), bandOutputs.data(), bands);

                float sum = 0.0f, weightTotal = 0.0f;

                for (int j = 0; j < bands; ++j)
                {
                    sum += bandOutputs[(size_t) j] * weights[(size_t) j];
                    weightTotal += weights[(size_t) j];
                }

                v = sum * soloLevel * bandGain * normalisation (weightTotal);
            }
            else
            {
                const auto sa = std::tanh (carrierSaturation * a);
                const auto sb = std::tanh (carrierSaturation * b);
                envelope += (std::abs (sa + sb) * 0.5f - envelope) * carrierEnvelopeCoef;
                drawBandNoise (envelope * mixNoise, bandInputs);

                for (int j = 0; j < bands; ++j)
                {
                    bandInputsB[(size_t) j] = sb + bandInputs[(size_t) j];
                    bandInputs[(size_t) j] = sa + bandInputs[(size_t) j];
                }

                synthesisA.process (bandInputs.data(), bandOutputs.data(), bands);
                synthesisB.process (bandInputsB.data(), bandOutputsB.data(), bands);

                float sumA = 0.0f, sumB = 0.0f, weightTotal = 0.0f;

                for (int j = 0; j < bands; ++j)
                {
                    sumA += bandOutputs[(size_t) j] * weights[(size_t) j];
                    sumB += bandOutputsB[(size_t) j] * weights[(size_t) j];
                    weightTotal += weights[(size_t) j];
                }

                const auto k = normalisation (weightTotal);
                v = secondLevel * bandGain * k * sumB * crossfade + selectedLevel * bandGain * k * sumA * (1.0f - crossfade);
            }

            auto& [x1, x2, y1, y2] = shelfState;
            const auto y = shelf.b0 * v + shelf.b1 * x1 + shelf.b2 * x2 - shelf.a1 * y1 - shelf.a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;

            out[i] = y * wetGain;
        }
    }
}

float TextureCore::nextCarrierSample (int channel, int carrier, float amount, float input)
{
    jassert (channel >= 0 && channel < numChannels);

    if (! Velmor::isCarrierIndex (carrier))
        return 0.0f;

    const auto c = (size_t) channel;
    const auto k = (size_t) carrier;

    if (auto* engine = engineTable[c][k].get())
    {
        // setAmount may be costly; small moves of the amount are not worth it.
        if (std::abs (amount - lastEngineAmount[c][k]) > engineAmountTolerance)
        {
            engine->setAmount (amount);
            lastEngineAmount[c][k] = amount;
        }

        return engine->process (input);
    }

    if (const auto slot = Velmor::carrierSampleSlot[k]; slot >= 0)
        return nextSampleCarrierSample (channel, slot);

    return nextBuiltInSample (channel, carrier);
}

float TextureCore::nextBuiltInSample (int channel, int carrier) noexcept
{
    const auto c = (size_t) channel;
    auto& random = generatorRandom[c];

    switch (carrier)
    {
        case BuiltInCarrier::white: return nextWhiteSample (random);
        case BuiltInCarrier::pink: return pink[c].next (random);
        case BuiltInCarrier::geiger: return geiger[c].next (random);
        case BuiltInCarrier::velvet: return velvet[c].next();
        case BuiltInCarrier::vinyl: return vinyl[c].next (random);
        case BuiltInCarrier::crush: return crush[c].next (random);
        case BuiltInCarrier::voice: return voice[c].next (random);
        case BuiltInCarrier::resonant: return resonant[c].next (random);
        case BuiltInCarrier::radio: return radio[c].next (random);
        case BuiltInCarrier::sizzle: return sizzle[c].next();
        default: return 0.0f;
    }
}
