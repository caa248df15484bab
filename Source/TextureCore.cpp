#include "TextureCore.h"

#include "dsp/CpuDispatch.h"
#include "dsp/RandomSkip.h"
#include "dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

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

[[gnu::always_inline]] inline Lanes broadcast (float value) noexcept
{
    return __builtin_shuffle (Lanes { value }, LaneMask {});
}

/** The band followers of one channel, eight bands to a vector. Each band moves
    exactly as EnvelopeFollower::follow moves it. */
class FollowerLanes
{
public:
    using Followers = std::array<EnvelopeFollower, TextureCore::maxBands>;

    explicit FollowerLanes (const Followers& followers) noexcept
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

    [[gnu::always_inline]] Lanes loadLevels (size_t first) const noexcept { return BandPassBank::load (&value[first]); }

    /** Writes back the levels of the bands below count; the others keep theirs. */
    [[gnu::always_inline]] void storeLevels (size_t first, Lanes levels, int count) noexcept
    {
        BandPassBank::storeSelected (&value[first], BandPassBank::activeLanes ((int) first, count), levels);
    }

    /** One step of the eight levels from band first on toward |bandLevel|. The
        coefficients are read where they lie at every step, which leaves the
        registers to the levels. */
    [[gnu::always_inline]] void follow (size_t first, Lanes& levels, Lanes bandLevel) const noexcept
    {
        const auto& coefficients = BandPassBank::reloaded (*this);
        const auto magnitude = (Lanes) ((LaneMask) bandLevel & std::numeric_limits<int>::max());
        const auto previous = levels;
        const auto coefficient = select (magnitude > previous, BandPassBank::load (&coefficients.attack[first]),
                                         BandPassBank::load (&coefficients.release[first]));
        const auto next = previous + (magnitude - previous) * coefficient;
        levels = (Lanes) (~(next < EnvelopeFollower::silenceFloor) & (LaneMask) next);
    }

private:
    alignas (32) std::array<float, TextureCore::maxBands> value {}, attack {}, release {};
};

using BandValues = std::array<float, TextureCore::maxBands>;

/** Where one channel's band work over a chunk reads and writes. */
struct BandChunk
{
    const float* input;
    const float* carrierA;
    const float* carrierB;
    /** Per sample, the noise added to every band's carrier (read only with noise). */
    const BandValues* noise;
    BandValues* weights;
    BandValues* productsA;
    BandValues* productsB;
    int length;
};

/** The band work of a chunk: analysis filters, followers and synthesis filters
    with their state in registers, so that the recursions of all banks and vectors
    overlap. Writes each sample's follower levels and weighted synthesis bands;
    the lanes from bands on carry values that are never summed. */
template <std::size_t vectors, bool mixing, bool noisy, bool follow>
[[gnu::always_inline]] inline void runBands (BandPassBank& analysisBank,
                                             BandPassBank& synthesisBankA,
                                             BandPassBank& synthesisBankB,
                                             FollowerLanes& followerLanes,
                                             const BandChunk& chunk,
                                             int bands) noexcept
{
    static_assert (vectors == 1 || vectors == 2);
    constexpr auto two = vectors == 2;
    constexpr auto second = (size_t) lanesPerVector;

    // Named rather than in arrays, so that all of it stays in registers.
    auto analysis0 = analysisBank.loadState (0), analysis1 = analysisBank.loadState (two ? second : 0);
    auto synthesisA0 = synthesisBankA.loadState (0), synthesisA1 = synthesisBankA.loadState (two ? second : 0);
    auto synthesisB0 = synthesisBankB.loadState (0), synthesisB1 = synthesisBankB.loadState (two ? second : 0);
    auto levels0 = followerLanes.loadLevels (0), levels1 = followerLanes.loadLevels (two ? second : 0);

    for (int i = 0; i < chunk.length; ++i)
    {
        const auto x = Lanes {} + chunk.input[i];
        const auto band0 = analysisBank.step (0, analysis0, x);
        if constexpr (follow)
            followerLanes.follow (0, levels0, band0);

        if constexpr (two)
        {
            const auto band1 = analysisBank.step (second, analysis1, x);
            if constexpr (follow)
                followerLanes.follow (second, levels1, band1);
        }

        auto* weights = chunk.weights[i].data();
        BandPassBank::store (weights, levels0);
        if constexpr (two)
            BandPassBank::store (weights + second, levels1);

        auto inputA0 = broadcast (chunk.carrierA[i]), inputA1 = inputA0;
        [[maybe_unused]] auto inputB0 = mixing ? broadcast (chunk.carrierB[i]) : Lanes {}, inputB1 = inputB0;

        if constexpr (noisy)
        {
            const auto noise0 = BandPassBank::load (chunk.noise[i].data());
            const auto noise1 = two ? BandPassBank::load (chunk.noise[i].data() + second) : Lanes {};
            inputA0 += noise0;
            inputA1 += noise1;
            inputB0 += noise0;
            inputB1 += noise1;
        }

        auto* productsA = chunk.productsA[i].data();
        BandPassBank::store (productsA, synthesisBankA.step (0, synthesisA0, inputA0) * levels0);
        if constexpr (two)
            BandPassBank::store (productsA + second, synthesisBankA.step (second, synthesisA1, inputA1) * levels1);

        if constexpr (mixing)
        {
            auto* productsB = chunk.productsB[i].data();
            BandPassBank::store (productsB, synthesisBankB.step (0, synthesisB0, inputB0) * levels0);
            if constexpr (two)
                BandPassBank::store (productsB + second, synthesisBankB.step (second, synthesisB1, inputB1) * levels1);
        }
    }

    analysisBank.storeState (0, analysis0, bands);
    synthesisBankA.storeState (0, synthesisA0, bands);
    if constexpr (mixing)
        synthesisBankB.storeState (0, synthesisB0, bands);
    followerLanes.storeLevels (0, levels0, bands);

    if constexpr (two)
    {
        analysisBank.storeState (second, analysis1, bands);
        synthesisBankA.storeState (second, synthesisA1, bands);
        if constexpr (mixing)
            synthesisBankB.storeState (second, synthesisB1, bands);
        followerLanes.storeLevels (second, levels1, bands);
    }
}

/** runBands for the case at hand. */
template <std::size_t vectors>
[[gnu::always_inline]] inline void runBandsFor (bool mixing, bool noisy, bool follow, BandPassBank& analysis,
                                                BandPassBank& synthesisA, BandPassBank& synthesisB,
                                                FollowerLanes& followers, const BandChunk& chunk, int bands) noexcept
{
    const auto run = [&] (auto mix, auto noise, auto move)
    { runBands<vectors, decltype (mix)::value, decltype (noise)::value, decltype (move)::value> (analysis, synthesisA, synthesisB, followers, chunk, bands); };

    const auto withFollow = [&] (auto mix, auto noise)
    {
        if (follow)
            run (mix, noise, std::true_type {});
        else
            run (mix, noise, std::false_type {});
    };

    const auto withNoise = [&] (auto mix)
    {
        if (noisy)
            withFollow (mix, std::true_type {});
        else
            withFollow (mix, std::false_type {});
    };

    if (mixing)
        withNoise (std::true_type {});
    else
        withNoise (std::false_type {});
}

/** Sum of the first count values, added in band order, as the bands have always been mixed. */
[[gnu::always_inline]] inline float bandSum (const BandValues& values, int count) noexcept
{
    float sum = 0.0f;
    for (int j = 0; j < count; ++j)
        sum += values[(size_t) j];
    return sum;
}

/** Turns eight rows of eight values into eight columns. */
[[gnu::always_inline]] inline void transpose (Lanes (&rows)[lanesPerVector]) noexcept
{
    constexpr LaneMask interleaveLow { 0, 8, 1, 9, 4, 12, 5, 13 }, interleaveHigh { 2, 10, 3, 11, 6, 14, 7, 15 };
    constexpr LaneMask pairsLow { 0, 1, 8, 9, 4, 5, 12, 13 }, pairsHigh { 2, 3, 10, 11, 6, 7, 14, 15 };
    constexpr LaneMask halvesLow { 0, 1, 2, 3, 8, 9, 10, 11 }, halvesHigh { 4, 5, 6, 7, 12, 13, 14, 15 };

    Lanes t[lanesPerVector], u[lanesPerVector];

    for (int k = 0; k < lanesPerVector; k += 2)
    {
        t[k] = __builtin_shuffle (rows[k], rows[k + 1], interleaveLow);
        t[k + 1] = __builtin_shuffle (rows[k], rows[k + 1], interleaveHigh);
    }

    for (int k = 0; k < lanesPerVector; k += 4)
    {
        u[k] = __builtin_shuffle (t[k], t[k + 2], pairsLow);
        u[k + 1] = __builtin_shuffle (t[k], t[k + 2], pairsHigh);
        u[k + 2] = __builtin_shuffle (t[k + 1], t[k + 3], pairsLow);
        u[k + 3] = __builtin_shuffle (t[k + 1], t[k + 3], pairsHigh);
    }

    for (int k = 0; k < 4; ++k)
    {
        rows[k] = __builtin_shuffle (u[k], u[k + 4], halvesLow);
        rows[k + 4] = __builtin_shuffle (u[k], u[k + 4], halvesHigh);
    }
}

/** bandSum of eight consecutive samples' values at once, one sample to a lane:
    each lane adds its bands in band order, as bandSum does. */
[[gnu::always_inline]] inline Lanes bandSums (const BandValues* samples, int count) noexcept
{
    Lanes sums {};

    for (int first = 0; first < count; first += lanesPerVector)
    {
        Lanes bandsOf[lanesPerVector];

        for (int k = 0; k < lanesPerVector; ++k)
            bandsOf[k] = BandPassBank::load (samples[k].data() + first);

        transpose (bandsOf);

        if (count - first >= lanesPerVector)
        {
            for (int k = 0; k < lanesPerVector; ++k)
                sums += bandsOf[k];
        }
        else
        {
            for (int k = 0; k < count - first; ++k)
                sums += bandsOf[k];
        }
    }

    return sums;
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

        // The running values live in locals over the block, away from the stores
        // to the output, and go back to their members after it.
        auto [x1, x2, y1, y2] = outputShelfState[c];
        auto envelope = carrierEnvelope[c];
        auto smoothedWeightSum = weightSum[c];

        // Without noise depth every draw would add zero; the draws are then made
        // all at once after the block, so each band's sequence stays where it was.
        const auto noiseShare = mixing ? mixNoise : soloNoise;
        const auto drawsNoise = noiseShare != 0.0f;

        if (numSamples > 0 && carrier != lastCarrier[c])
        {
            smoother.setTargetValue (selectedLevel);
            lastCarrier[c] = carrier;
        }

        // Static mode applies this level; the vocoder only keeps it current,
        // one step a sample (steps of a settled smoother change nothing).
        for (int i = 0; i < numSamples && smoother.isSmoothing(); ++i)
            smoother.getNextValue();

        FollowerLanes lanes (bandFollowers);

        for (int start = 0; start < numSamples; start += carrierChunk)
        {
            const auto chunk = std::min (carrierChunk, numSamples - start);
            alignas (16) std::array<float, carrierChunk> saturatedA, saturatedB;
            alignas (32) std::array<BandValues, carrierChunk> chunkWeights, chunkProductsA, chunkProductsB, chunkNoise;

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

            // The carrier envelope sets the noise depth, so with noise it runs
            // ahead and the noise of the chunk is drawn before the bands.
            const auto followEnvelope = [&] (int i)
            {
                const auto sa = saturatedA[(size_t) i];
                if (! mixing)
                    envelope += (std::abs (sa) - envelope) * carrierEnvelopeCoef;
                else
                    envelope += (std::abs (sa + saturatedB[(size_t) i]) * 0.5f - envelope) * carrierEnvelopeCoef;
            };

            if (drawsNoise)
            {
                for (int i = 0; i < chunk; ++i)
                {
                    followEnvelope (i);
                    const auto depth = envelope * noiseShare;
                    auto& noise = chunkNoise[(size_t) i];

                    // The same noise value reaches both synthesis banks of a band.
                    for (int j = 0; j < bands; ++j)
                        noise[(size_t) j] = (bandNoise[(size_t) j].nextFloat() - 0.5f) * 2.0f * depth;
                    for (int j = bands; j < maxBands; ++j)
                        noise[(size_t) j] = 0.0f;
                }
            }

            // The band work of every sample, eight bands to a vector.
            const BandChunk work { in + start,           saturatedA.data(),     saturatedB.data(),     chunkNoise.data(),
                                   chunkWeights.data(), chunkProductsA.data(), chunkProductsB.data(), chunk };
            if (bands <= lanesPerVector)
                runBandsFor<1> (mixing, drawsNoise, ! freeze, analysis, synthesisA, synthesisB, lanes, work, bands);
            else
                runBandsFor<2> (mixing, drawsNoise, ! freeze, analysis, synthesisA, synthesisB, lanes, work, bands);

            // The band sums, eight samples at a time. The smoothing of the weight
            // total and the carrier envelope follow each group, so that their
            // chains run beside the next group's sums.
            alignas (32) std::array<float, carrierChunk> sumsA, sumsB, gains;

            for (int first = 0; first < chunk; first += lanesPerVector)
            {
                const auto f = (size_t) first;
                const auto group = std::min (lanesPerVector, chunk - first);

                if (group == lanesPerVector)
                {
                    BandPassBank::store (&gains[f], bandSums (&chunkWeights[f], bands));
                    BandPassBank::store (&sumsA[f], bandSums (&chunkProductsA[f], bands));
                    if (mixing)
                        BandPassBank::store (&sumsB[f], bandSums (&chunkProductsB[f], bands));
                }
                else
                {
                    for (size_t i = f; i < f + (size_t) group; ++i)
                    {
                        gains[i] = bandSum (chunkWeights[i], bands);
                        sumsA[i] = bandSum (chunkProductsA[i], bands);
                        if (mixing)
                            sumsB[i] = bandSum (chunkProductsB[i], bands);
                    }
                }

                // Louder overall band activity is tamed so that dense material does
                // not come out much hotter than sparse material.
                for (size_t i = f; i < f + (size_t) group; ++i)
                {
                    smoothedWeightSum += (gains[i] - smoothedWeightSum) * weightSumCoef;
                    gains[i] = smoothedWeightSum;
                }

                if (! drawsNoise)
                    for (int i = first; i < first + group; ++i)
                        followEnvelope (i);
            }

            // The powers do not depend on one another, so their calls overlap.
            for (int i = 0; i < chunk; ++i)
            {
                const auto smoothed = gains[(size_t) i];
                gains[(size_t) i] = smoothed > 1.0f ? std::pow (1.0f / smoothed, weightSumCompression) : 1.0f;
            }

            // The wet value, and the output shelf's feed-forward half, which does not
            // depend on its output: both are computed ahead, so that only the
            // feedback runs sample by sample.
            alignas (32) std::array<float, carrierChunk> wet, forward;

            for (int i = 0; i < chunk; ++i)
            {
                const auto k = gains[(size_t) i];
                wet[(size_t) i] = mixing ? secondLevel * bandGain * k * sumsB[(size_t) i] * crossfade
                                               + selectedLevel * bandGain * k * sumsA[(size_t) i] * (1.0f - crossfade)
                                         : sumsA[(size_t) i] * soloLevel * bandGain * k;
            }

            for (int i = 0; i < chunk; ++i)
            {
                const auto v = wet[(size_t) i];
                forward[(size_t) i] = shelf.b0 * v + shelf.b1 * x1 + shelf.b2 * x2;
                x2 = x1;
                x1 = v;
            }

            for (int i = 0; i < chunk; ++i)
            {
                const auto y = forward[(size_t) i] - shelf.a1 * y1 - shelf.a2 * y2;
                y2 = y1;
                y1 = y;
                forward[(size_t) i] = y;
            }

            for (int i = 0; i < chunk; ++i)
                out[start + i] = forward[(size_t) i] * wetGain;
        }

        lanes.store (bandFollowers);
        outputShelfState[c] = { x1, x2, y1, y2 };
        carrierEnvelope[c] = envelope;
        weightSum[c] = smoothedWeightSum;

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
