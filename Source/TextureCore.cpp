#include "TextureCore.h"

#include "dsp/CpuDispatch.h"
#include "dsp/RandomSkip.h"
#include "dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// Carrier samples are made and saturated this many at a time, ahead of the bands,
// and the bands' work of as many samples is held for their sums.
constexpr int carrierChunk = 64;

using Lanes = BandPassBank::Lanes;
using LaneMask = BandPassBank::LaneMask;
constexpr int lanesPerVector = BandPassBank::lanesPerVector;

[[gnu::always_inline]] inline Lanes select (LaneMask mask, Lanes whenTrue, Lanes whenFalse) noexcept
{
    return (Lanes) ((mask & (LaneMask) whenTrue) | (~mask & (LaneMask) whenFalse));
}

/** The band followers of one channel over a block, eight bands to a vector. Each
    band moves exactly as EnvelopeFollower::follow moves it; bands from the
    active count on are left alone. */
class FollowerLanes
{
public:
    using Followers = std::array<EnvelopeFollower, TextureCore::maxBands>;

    FollowerLanes (const Followers& followers, int activeBands) noexcept : count (activeBands)
    {
        for (size_t j = 0; j < followers.size(); ++j)
        {
            value[j] = followers[j].value;
            attack[j] = followers[j].attackCoef;
            release[j] = followers[j].releaseCoef;
        }
    }

    void store (Followers& followers) const noexcept
    {
        for (size_t j = 0; j < followers.size(); ++j)
            followers[j].value = value[j];
    }

    /** One step of every active band toward |bandLevels[j]|. */
    [[gnu::always_inline]] void follow (const float* bandLevels) noexcept
    {
        for (int first = 0; first < count; first += lanesPerVector)
        {
            const auto j = (size_t) first;
            const auto magnitude = (Lanes) ((LaneMask) BandPassBank::load (bandLevels + j) & std::numeric_limits<int>::max());
            const auto previous = BandPassBank::load (&value[j]);
            const auto coefficient = select (magnitude > previous, BandPassBank::load (&attack[j]), BandPassBank::load (&release[j]));
            auto next = previous + (magnitude - previous) * coefficient;
            next = (Lanes) (~(next < EnvelopeFollower::silenceFloor) & (LaneMask) next);

            if (first + lanesPerVector > count)
                next = select (BandPassBank::activeLanes (first, count), next, previous);

            BandPassBank::store (&value[j], next);
        }
    }

    void copyValues (float* weights) const noexcept
    {
        for (int first = 0; first < count; first += lanesPerVector)
            BandPassBank::store (weights + first, BandPassBank::load (&value[(size_t) first]));
    }

private:
    alignas (32) std::array<float, TextureCore::maxBands> value {}, attack {}, release {};
    int count;
};

using BandValues = std::array<float, TextureCore::maxBands>;

/** products[j] = outputs[j] x weights[j] for the active bands' vectors. */
[[gnu::always_inline]] inline void weighBands (const BandValues& outputs, const BandValues& weights, BandValues& products,
                                               int count) noexcept
{
    for (int first = 0; first < count; first += lanesPerVector)
        BandPassBank::store (&products[(size_t) first],
                             BandPassBank::load (&outputs[(size_t) first]) * BandPassBank::load (&weights[(size_t) first]));
}

/** Sum of the first count values, added in band order, as the bands have always been mixed. */
[[gnu::always_inline]] inline float bandSum (const BandValues& values, int count) noexcept
{
    float sum = 0.0f;
    for (int j = 0; j < count; ++j)
        sum += values[(size_t) j];
    return sum;
}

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

// With AVX2 eight bands fit one register instead of two; both builds do the
// same float operations, so both give the same output.
ONDREL_WITH_AVX2_CLONE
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

        alignas (32) BandValues bandLevels {}, bandInputs {}, bandInputsB {}, bandOutputs {}, bandOutputsB {};

        // Louder overall band activity is tamed so that dense material does not
        // come out much hotter than sparse material.
        const auto normalisation = [&] (float weightTotal)
        {
            smoothedWeightSum += (weightTotal - smoothedWeightSum) * weightSumCoef;
            return smoothedWeightSum > 1.0f ? std::pow (1.0f / smoothedWeightSum, weightSumCompression) : 1.0f;
        };

        // Without noise depth every draw would add zero; the draws are then made
        // all at once after the block, so each band's sequence stays where it was.
        const auto noiseShare = mixing ? mixNoise : soloNoise;
        const auto drawsNoise = noiseShare != 0.0f;

        // The same noise value reaches both synthesis banks of a band.
        const auto addBandNoise = [&] (float depth, float sa, float sb)
        {
            for (int j = 0; j < bands; ++j)
            {
                const auto noise = (bandNoise[(size_t) j].nextFloat() - 0.5f) * 2.0f * depth;
                bandInputsB[(size_t) j] = sb + noise;
                bandInputs[(size_t) j] = sa + noise;
            }
        };

        FollowerLanes lanes (bandFollowers, bands);

        for (int start = 0; start < numSamples; start += carrierChunk)
        {
            const auto chunk = std::min (carrierChunk, numSamples - start);
            alignas (16) std::array<float, carrierChunk> saturatedA, saturatedB;
            alignas (32) std::array<BandValues, carrierChunk> chunkWeights, chunkProductsA, chunkProductsB;

            // The carriers run ahead of the bands over a chunk: no band work feeds
            // them, and each source still advances in the same order.
            if (crossfade < crossfadeLowerEdge)
                nextCarrierSamples (ch, carrier, amount, in + start, saturatedA.data(), chunk);
            else if (onlySecond)
                nextCarrierSamples (ch, secondCarrier, amount, in + start, saturatedA.data(), chunk);
            else
            {
                for (int i = 0; i < chunk; ++i)
                {
                    const auto x = in[start + i];
                    saturatedA[(size_t) i] = nextCarrierSample (ch, carrier, amount, x);
                    // Going back to the carrier being faded from makes it both sides of
                    // the fade; drawn twice, it would run at twice its speed.
                    saturatedB[(size_t) i] = secondCarrier == carrier ? saturatedA[(size_t) i]
                                                                      : nextCarrierSample (ch, secondCarrier, amount, x);
                }
            }

            VectorTanh::processScaled (saturatedA.data(), saturatedA.data(), carrierSaturation, chunk);
            if (mixing)
                VectorTanh::processScaled (saturatedB.data(), saturatedB.data(), carrierSaturation, chunk);

            // First the band work of every sample, eight bands to a vector; then
            // the band sums, added in band order one sample after another, whose
            // long chains of additions now overlap.
            for (int i = 0; i < chunk; ++i)
            {
                const auto x = in[start + i];
                auto& weights = chunkWeights[(size_t) i];

                analysis.process (x, bandLevels.data(), bands);

                if (! freeze)
                    lanes.follow (bandLevels.data());

                lanes.copyValues (weights.data());

                if (carrier != lastCarrier[c])
                {
                    smoother.setTargetValue (selectedLevel);
                    lastCarrier[c] = carrier;
                }

                // Static mode applies this level; the vocoder only keeps it current.
                smoother.getNextValue();

                const auto sa = saturatedA[(size_t) i];

                if (! mixing)
                {
                    envelope += (std::abs (sa) - envelope) * carrierEnvelopeCoef;

                    if (drawsNoise)
                        addBandNoise (envelope * soloNoise, sa, sa);
                    else
                        bandInputs.fill (sa);

                    synthesisA.process (bandInputs.data(), bandOutputs.data(), bands);
                    weighBands (bandOutputs, weights, chunkProductsA[(size_t) i], bands);
                }
                else
                {
                    const auto sb = saturatedB[(size_t) i];
                    envelope += (std::abs (sa + sb) * 0.5f - envelope) * carrierEnvelopeCoef;

                    if (drawsNoise)
                    {
                        addBandNoise (envelope * mixNoise, sa, sb);
                    }
                    else
                    {
                        bandInputs.fill (sa);
                        bandInputsB.fill (sb);
                    }

                    synthesisA.process (bandInputs.data(), bandOutputs.data(), bands);
                    synthesisB.process (bandInputsB.data(), bandOutputsB.data(), bands);
                    weighBands (bandOutputs, weights, chunkProductsA[(size_t) i], bands);
                    weighBands (bandOutputsB, weights, chunkProductsB[(size_t) i], bands);
                }
            }

            for (int i = 0; i < chunk; ++i)
            {
                const auto& weights = chunkWeights[(size_t) i];
                float v = 0.0f;

                if (! mixing)
                {
                    const auto sum = bandSum (chunkProductsA[(size_t) i], bands);
                    v = sum * soloLevel * bandGain * normalisation (bandSum (weights, bands));
                }
                else
                {
                    const auto sumA = bandSum (chunkProductsA[(size_t) i], bands);
                    const auto sumB = bandSum (chunkProductsB[(size_t) i], bands);
                    const auto k = normalisation (bandSum (weights, bands));
                    v = secondLevel * bandGain * k * sumB * crossfade + selectedLevel * bandGain * k * sumA * (1.0f - crossfade);
                }

                auto& [x1, x2, y1, y2] = shelfState;
                const auto y = shelf.b0 * v + shelf.b1 * x1 + shelf.b2 * x2 - shelf.a1 * y1 - shelf.a2 * y2;
                x2 = x1;
                x1 = v;
                y2 = y1;
                y1 = y;

                out[start + i] = y * wetGain;
            }
        }

        lanes.store (bandFollowers);

        if (! drawsNoise)
            for (int j = 0; j < bands; ++j)
                skipRandomDraws (bandNoise[(size_t) j], numSamples);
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

void TextureCore::nextCarrierSamples (int channel, int carrier, float amount, const float* input, float* output,
                                      int count)
{
    if (Velmor::isCarrierIndex (carrier))
    {
        const auto c = (size_t) channel;
        const auto k = (size_t) carrier;

        if (auto* engine = engineTable[c][k].get())
        {
            if (std::abs (amount - lastEngineAmount[c][k]) > engineAmountTolerance)
            {
                engine->setAmount (amount);
                lastEngineAmount[c][k] = amount;
            }

            engine->processBlock (input, output, count);
            return;
        }
    }

    for (int i = 0; i < count; ++i)
        output[i] = nextCarrierSample (channel, carrier, amount, input[i]);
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
