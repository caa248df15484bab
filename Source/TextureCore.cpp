#include "TextureCore.h"

#include "dsp/CpuDispatch.h"
#include "dsp/RandomSkip.h"
#include "dsp/Transpose8.h"
#include "dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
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

    FollowerLanes() = default;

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
    [[gnu::always_inline]] const float* levels() const noexcept { return value.data(); }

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

/** One channel's banks and followers with the chunk they work on. */
struct BandWork
{
    BandPassBank& analysis;
    BandPassBank& synthesisA;
    BandPassBank& synthesisB;
    FollowerLanes& followers;
    BandChunk chunk;
};

/** One channel's band state over a chunk, held in registers: named rather than
    in arrays, so that none of it is kept in memory. */
struct BandRegisters
{
    BandPassBank::State analysis0, analysis1, synthesisA0, synthesisA1, synthesisB0, synthesisB1;
    Lanes levels0, levels1;
};

/** The band work of a chunk: analysis filters, followers and synthesis filters,
    so that the recursions of all banks and vectors overlap. Writes each sample's
    follower levels and weighted synthesis bands; the lanes from bands on carry
    values that are never summed. */
template <std::size_t vectors, bool mixing, bool noisy, bool follow>
struct BandKernel
{
    static_assert (vectors == 1 || vectors == 2);
    static constexpr auto two = vectors == 2;
    static constexpr auto second = (size_t) lanesPerVector;

    [[gnu::always_inline]] static BandRegisters load (const BandWork& work) noexcept
    {
        const auto upper = two ? second : 0;
        return { work.analysis.loadState (0),       work.analysis.loadState (upper),   work.synthesisA.loadState (0),
                 work.synthesisA.loadState (upper), work.synthesisB.loadState (0),     work.synthesisB.loadState (upper),
                 work.followers.loadLevels (0),     work.followers.loadLevels (upper) };
    }

    [[gnu::always_inline]] static void store (const BandWork& work, const BandRegisters& r, int bands) noexcept
    {
        work.analysis.storeState (0, r.analysis0, bands);
        work.synthesisA.storeState (0, r.synthesisA0, bands);
        if constexpr (mixing)
            work.synthesisB.storeState (0, r.synthesisB0, bands);
        work.followers.storeLevels (0, r.levels0, bands);

        if constexpr (two)
        {
            work.analysis.storeState (second, r.analysis1, bands);
            work.synthesisA.storeState (second, r.synthesisA1, bands);
            if constexpr (mixing)
                work.synthesisB.storeState (second, r.synthesisB1, bands);
            work.followers.storeLevels (second, r.levels1, bands);
        }
    }

    /** Sample i of the chunk. */
    [[gnu::always_inline]] static void step (const BandWork& work,
                                             int i,
                                             BandPassBank::State& analysis0,
                                             BandPassBank::State& analysis1,
                                             BandPassBank::State& synthesisA0,
                                             BandPassBank::State& synthesisA1,
                                             BandPassBank::State& synthesisB0,
                                             BandPassBank::State& synthesisB1,
                                             Lanes& levels0,
                                             Lanes& levels1) noexcept
    {
        const auto& chunk = work.chunk;

        // The levels come back from the row the last sample stored: off the
        // filters' chains, that leaves the registers to the filters' state.
        const auto& previous = BandPassBank::reloaded (i == 0 ? *work.followers.levels() : *chunk.weights[i - 1].data());
        levels0 = BandPassBank::load (&previous);
        if constexpr (two)
            levels1 = BandPassBank::load (&previous + second);

        const auto x = Lanes {} + chunk.input[i];
        const auto band0 = work.analysis.step (0, analysis0, x);
        if constexpr (follow)
            work.followers.follow (0, levels0, band0);

        if constexpr (two)
        {
            const auto band1 = work.analysis.step (second, analysis1, x);
            if constexpr (follow)
                work.followers.follow (second, levels1, band1);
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
        BandPassBank::store (productsA, work.synthesisA.step (0, synthesisA0, inputA0) * levels0);
        if constexpr (two)
            BandPassBank::store (productsA + second, work.synthesisA.step (second, synthesisA1, inputA1) * levels1);

        if constexpr (mixing)
        {
            auto* productsB = chunk.productsB[i].data();
            BandPassBank::store (productsB, work.synthesisB.step (0, synthesisB0, inputB0) * levels0);
            if constexpr (two)
                BandPassBank::store (productsB + second, work.synthesisB.step (second, synthesisB1, inputB1) * levels1);
        }
    }

    /** One channel's chunk. */
    [[gnu::always_inline]] static void run (const BandWork& work, int bands) noexcept
    {
        auto [a0, a1, sA0, sA1, sB0, sB1, l0, l1] = load (work);

        for (int i = 0; i < work.chunk.length; ++i)
            step (work, i, a0, a1, sA0, sA1, sB0, sB1, l0, l1);

        store (work, { a0, a1, sA0, sA1, sB0, sB1, l0, l1 }, bands);
    }

    /** Two channels' chunks of one length, sample by sample together, so that the
        two channels' recursions overlap as well. */
    [[gnu::always_inline]] static void run (const BandWork& left, const BandWork& right, int bands) noexcept
    {
        auto [a0, a1, sA0, sA1, sB0, sB1, l0, l1] = load (left);
        auto [b0, b1, tA0, tA1, tB0, tB1, m0, m1] = load (right);

        for (int i = 0; i < left.chunk.length; ++i)
        {
            step (left, i, a0, a1, sA0, sA1, sB0, sB1, l0, l1);
            step (right, i, b0, b1, tA0, tA1, tB0, tB1, m0, m1);
        }

        store (left, { a0, a1, sA0, sA1, sB0, sB1, l0, l1 }, bands);
        store (right, { b0, b1, tA0, tA1, tB0, tB1, m0, m1 }, bands);
    }
};

/** BandKernel for the case at hand, on one channel or (given right, and without
    noise) on two. */
template <std::size_t vectors>
[[gnu::always_inline]] inline void runBandsFor (bool mixing, bool noisy, bool follow, const BandWork& left,
                                                const BandWork* right, int bands) noexcept
{
    const auto run = [&] (auto mix, auto noise, auto move) __attribute__ ((always_inline))
    {
        using Kernel = BandKernel<vectors, decltype (mix)::value, decltype (noise)::value, decltype (move)::value>;

        if constexpr (decltype (noise)::value)
            Kernel::run (left, bands);
        else if (right == nullptr)
            Kernel::run (left, bands);
        else
            Kernel::run (left, *right, bands);
    };

    const auto withFollow = [&] (auto mix, auto noise) __attribute__ ((always_inline))
    {
        if (follow)
            run (mix, noise, std::true_type {});
        else
            run (mix, noise, std::false_type {});
    };

    const auto withNoise = [&] (auto mix) __attribute__ ((always_inline))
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

        transpose8 (bandsOf);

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

/** count samples of nextWhiteSample (random), leaving random where count calls
    leave it: juce::Random's own 48-bit generator and float conversion, inline.
    Four draws at a time come straight from the seed before them (with the
    generator's multiplier and increment for one to four steps), so the chain
    of multiplications is a quarter as long. */
void whiteNoise (juce::Random& random, float* output, int count) noexcept
{
    constexpr juce::uint64 multiplier = 0x5deece66dULL, increment = 11, mask = 0xffffffffffffULL;
    constexpr auto multiplier2 = (multiplier * multiplier) & mask, increment2 = (multiplier * increment + increment) & mask;
    constexpr auto multiplier3 = (multiplier2 * multiplier) & mask, increment3 = (increment2 * multiplier + increment) & mask;
    constexpr auto multiplier4 = (multiplier3 * multiplier) & mask, increment4 = (increment3 * multiplier + increment) & mask;

    const auto toWhite = [] (juce::uint64 seed) __attribute__ ((always_inline))
    {
        // Random::nextFloat of the draw that left this seed.
        const auto draw = (juce::uint32) (seed >> 16);
        auto result = static_cast<float> (draw) / (static_cast<float> (std::numeric_limits<juce::uint32>::max()) + 1.0f);
        result = result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
        return 2.0f * result - 1.0f;
    };

    auto seed = (juce::uint64) random.getSeed();
    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        const auto s1 = (seed * multiplier + increment) & mask;
        const auto s2 = (seed * multiplier2 + increment2) & mask;
        const auto s3 = (seed * multiplier3 + increment3) & mask;
        const auto s4 = (seed * multiplier4 + increment4) & mask;
        output[i] = toWhite (s1);
        output[i + 1] = toWhite (s2);
        output[i + 2] = toWhite (s3);
        output[i + 3] = toWhite (s4);
        seed = s4;
    }

    for (; i < count; ++i)
    {
        seed = (seed * multiplier + increment) & mask;
        output[i] = toWhite (seed);
    }

    random.setSeed ((juce::int64) seed);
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
void TextureCore::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                           const BlockSettings& settings)
{
    const auto texture = settings.texture;
    const auto releaseNorm = settings.releaseNorm;
    const auto amount = settings.amount;
    const auto carrier = settings.carrier;
    const auto secondCarrier = settings.secondCarrier;
    const auto crossfade = settings.crossfade;
    const auto attackMs = settings.attackMs;
    const auto requestedBandCount = settings.bandCount;
    const auto requestedRangeLow = settings.rangeLow;
    const auto requestedRangeHigh = settings.rangeHigh;
    const auto freeze = settings.freeze;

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

    // Without noise depth every draw would add zero; the draws are then made
    // all at once after the block, so each band's sequence stays where it was.
    const auto noiseShare = mixing ? mixNoise : soloNoise;
    const auto drawsNoise = noiseShare != 0.0f;

    /** One channel's share of the block: its banks and sources, its running values
        (in locals over the block, away from the stores to the output, back in
        their members after it) and its chunk's buffers. */
    struct Channel
    {
        int ch = 0;
        const float* in = nullptr;
        float* out = nullptr;
        FollowerLanes lanes;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f, envelope = 0.0f, smoothedWeightSum = 0.0f;
        alignas (32) std::array<float, carrierChunk> saturatedA, saturatedB;
        alignas (32) std::array<BandValues, carrierChunk> weights, productsA, productsB;
        alignas (32) std::array<float, carrierChunk> sumsA, sumsB, gains;
    };

    const auto begin = [&] (Channel& channel, int ch) __attribute__ ((always_inline))
    {
        const auto c = (size_t) ch;
        channel.ch = ch;
        channel.in = input.getReadPointer (ch);
        channel.out = output.getWritePointer (ch);
        channel.lanes = FollowerLanes (followers[c]);
        const auto& shelfState = outputShelfState[c];
        channel.x1 = shelfState[0];
        channel.x2 = shelfState[1];
        channel.y1 = shelfState[2];
        channel.y2 = shelfState[3];
        channel.envelope = carrierEnvelope[c];
        channel.smoothedWeightSum = weightSum[c];

        auto& smoother = levelSmoothers[c];

        if (numSamples > 0 && carrier != lastCarrier[c])
        {
            smoother.setTargetValue (selectedLevel);
            lastCarrier[c] = carrier;
        }

        // Static mode applies this level; the vocoder only keeps it current,
        // one step a sample (steps of a settled smoother change nothing).
        for (int i = 0; i < numSamples && smoother.isSmoothing(); ++i)
            smoother.getNextValue();
    };

    const auto end = [&] (const Channel& channel) __attribute__ ((always_inline))
    {
        const auto c = (size_t) channel.ch;
        channel.lanes.store (followers[c]);
        outputShelfState[c] = { channel.x1, channel.x2, channel.y1, channel.y2 };
        carrierEnvelope[c] = channel.envelope;
        weightSum[c] = channel.smoothedWeightSum;

        if (! drawsNoise)
            for (int j = 0; j < bands; ++j)
                skipRandomDraws (bandNoiseRandom[c][(size_t) j], numSamples);
    };

    // The carriers run ahead of the bands over a chunk: no band work feeds them,
    // and each source still advances in the same order.
    const auto makeCarriers = [&] (Channel& channel, int start, int chunk) __attribute__ ((always_inline))
    {
        const auto ch = channel.ch;
        auto& saturatedA = channel.saturatedA;
        auto& saturatedB = channel.saturatedB;

        if (crossfade < crossfadeLowerEdge)
            nextCarrierSamples (ch, carrier, amount, channel.in + start, saturatedA.data(), chunk);
        else if (onlySecond)
            nextCarrierSamples (ch, secondCarrier, amount, channel.in + start, saturatedA.data(), chunk);
        else
        {
            for (int i = 0; i < chunk; ++i)
            {
                const auto x = channel.in[start + i];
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
    };

    const auto followEnvelope = [&] (Channel& channel, int i) __attribute__ ((always_inline))
    {
        const auto sa = channel.saturatedA[(size_t) i];
        auto& envelope = channel.envelope;
        if (! mixing)
            envelope += (std::abs (sa) - envelope) * carrierEnvelopeCoef;
        else
            envelope += (std::abs (sa + channel.saturatedB[(size_t) i]) * 0.5f - envelope) * carrierEnvelopeCoef;
    };

    const auto bandWork = [&] (Channel& channel, int start, int chunk, const BandValues* noise) __attribute__ ((always_inline))
    {
        const auto c = (size_t) channel.ch;
        return BandWork { analysisFilters[c],
                          synthesisFiltersA[c],
                          synthesisFiltersB[c],
                          channel.lanes,
                          { channel.in + start,
                            channel.saturatedA.data(),
                            channel.saturatedB.data(),
                            noise,
                            channel.weights.data(),
                            channel.productsA.data(),
                            channel.productsB.data(),
                            chunk } };
    };

    const auto runBands = [&] (const BandWork& left, const BandWork* right) __attribute__ ((always_inline))
    {
        if (bands <= lanesPerVector)
            runBandsFor<1> (mixing, drawsNoise, ! freeze, left, right, bands);
        else
            runBandsFor<2> (mixing, drawsNoise, ! freeze, left, right, bands);
    };

    // After the band work, for one channel or two side by side (whose chains of
    // dependent steps then overlap): the band sums, the weight normalisation,
    // the wet value and the output shelf.
    const auto finish = [&] (auto& group, int start, int chunk) __attribute__ ((always_inline))
    {
        constexpr auto count = std::tuple_size_v<std::decay_t<decltype (group)>>;

        // Louder overall band activity is tamed so that dense material does not
        // come out much hotter than sparse material. The smoothing of the weight
        // total and the carrier envelope run sample by sample, the channels' side
        // by side, each group of eight samples right after the group's band sums,
        // so that the chains run beside the next group's sums.
        float smoothedWeightSum[count], envelope[count];

        for (size_t c = 0; c < count; ++c)
        {
            smoothedWeightSum[c] = group[c]->smoothedWeightSum;
            envelope[c] = group[c]->envelope;
        }

        for (int first = 0; first < chunk; first += lanesPerVector)
        {
            const auto f = (size_t) first;
            const auto length = (size_t) std::min (lanesPerVector, chunk - first);

            for (auto* channel : group)
            {
                if (length == (size_t) lanesPerVector)
                {
                    BandPassBank::store (&channel->gains[f], bandSums (&channel->weights[f], bands));
                    BandPassBank::store (&channel->sumsA[f], bandSums (&channel->productsA[f], bands));
                    if (mixing)
                        BandPassBank::store (&channel->sumsB[f], bandSums (&channel->productsB[f], bands));
                }
                else
                {
                    for (auto i = f; i < f + length; ++i)
                    {
                        channel->gains[i] = bandSum (channel->weights[i], bands);
                        channel->sumsA[i] = bandSum (channel->productsA[i], bands);
                        if (mixing)
                            channel->sumsB[i] = bandSum (channel->productsB[i], bands);
                    }
                }
            }

            for (auto i = f; i < f + length; ++i)
            {
                for (size_t c = 0; c < count; ++c)
                {
                    auto& channel = *group[c];
                    smoothedWeightSum[c] += (channel.gains[i] - smoothedWeightSum[c]) * weightSumCoef;
                    channel.gains[i] = smoothedWeightSum[c];

                    if (! drawsNoise)
                    {
                        const auto sa = channel.saturatedA[i];
                        if (! mixing)
                            envelope[c] += (std::abs (sa) - envelope[c]) * carrierEnvelopeCoef;
                        else
                            envelope[c] += (std::abs (sa + channel.saturatedB[i]) * 0.5f - envelope[c]) * carrierEnvelopeCoef;
                    }
                }
            }
        }

        for (size_t c = 0; c < count; ++c)
        {
            group[c]->smoothedWeightSum = smoothedWeightSum[c];
            group[c]->envelope = envelope[c];
        }

        // The powers do not depend on one another, so their calls overlap.
        for (auto* channel : group)
        {
            for (size_t i = 0; i < (size_t) chunk; ++i)
            {
                const auto smoothed = channel->gains[i];
                channel->gains[i] = smoothed > 1.0f ? std::pow (1.0f / smoothed, weightSumCompression) : 1.0f;
            }
        }

        // The wet value through the output shelf, the channels side by side.
        float x1[count], x2[count], y1[count], y2[count];

        for (size_t c = 0; c < count; ++c)
        {
            x1[c] = group[c]->x1;
            x2[c] = group[c]->x2;
            y1[c] = group[c]->y1;
            y2[c] = group[c]->y2;
        }

        for (size_t i = 0; i < (size_t) chunk; ++i)
        {
            for (size_t c = 0; c < count; ++c)
            {
                auto& channel = *group[c];
                const auto k = channel.gains[i];
                const auto v = mixing ? secondLevel * bandGain * k * channel.sumsB[i] * crossfade
                                            + selectedLevel * bandGain * k * channel.sumsA[i] * (1.0f - crossfade)
                                      : channel.sumsA[i] * soloLevel * bandGain * k;
                const auto y = shelf.b0 * v + shelf.b1 * x1[c] + shelf.b2 * x2[c] - shelf.a1 * y1[c] - shelf.a2 * y2[c];
                x2[c] = x1[c];
                x1[c] = v;
                y2[c] = y1[c];
                y1[c] = y;
                channel.out[(size_t) start + i] = y * wetGain;
            }
        }

        for (size_t c = 0; c < count; ++c)
        {
            group[c]->x1 = x1[c];
            group[c]->x2 = x2[c];
            group[c]->y1 = y1[c];
            group[c]->y2 = y2[c];
        }
    };

    // Without sample carriers (whose loop fade channel 1 takes over from channel
    // 0 at the end of its block) and so without band noise, the two channels run
    // chunk by chunk together; their band work then runs as one.
    if (channels == numChannels && ! eitherIsSample)
    {
        Channel left, right;
        begin (left, 0);
        begin (right, 1);

        for (int start = 0; start < numSamples; start += carrierChunk)
        {
            const auto chunk = std::min (carrierChunk, numSamples - start);
            makeCarriers (left, start, chunk);
            makeCarriers (right, start, chunk);

            const auto leftWork = bandWork (left, start, chunk, nullptr);
            const auto rightWork = bandWork (right, start, chunk, nullptr);
            runBands (leftWork, &rightWork);

            std::array<Channel*, 2> both { &left, &right };
            finish (both, start, chunk);
        }

        end (left);
        end (right);
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        Channel channel;
        begin (channel, ch);
        auto& bandNoise = bandNoiseRandom[(size_t) ch];

        for (int start = 0; start < numSamples; start += carrierChunk)
        {
            const auto chunk = std::min (carrierChunk, numSamples - start);
            alignas (32) std::array<BandValues, carrierChunk> chunkNoise;

            makeCarriers (channel, start, chunk);

            // The carrier envelope sets the noise depth, so with noise it runs
            // ahead and the noise of the chunk is drawn before the bands.
            if (drawsNoise)
            {
                for (int i = 0; i < chunk; ++i)
                {
                    followEnvelope (channel, i);
                    const auto depth = channel.envelope * noiseShare;
                    auto& noise = chunkNoise[(size_t) i];

                    // The same noise value reaches both synthesis banks of a band.
                    for (int j = 0; j < bands; ++j)
                        noise[(size_t) j] = (bandNoise[(size_t) j].nextFloat() - 0.5f) * 2.0f * depth;
                    for (int j = bands; j < maxBands; ++j)
                        noise[(size_t) j] = 0.0f;
                }
            }

            runBands (bandWork (channel, start, chunk, chunkNoise.data()), nullptr);
            std::array<Channel*, 1> one { &channel };
            finish (one, start, chunk);
        }

        end (channel);
    }
}

fennick::Candidate* TextureCore::engineWithAmount (int channel, int carrier, float amount)
{
    const auto c = (size_t) channel;
    const auto k = (size_t) carrier;
    auto* engine = engineTable[c][k].get();

    // setAmount may be costly; small moves of the amount are not worth it.
    if (engine != nullptr && std::abs (amount - lastEngineAmount[c][k]) > engineAmountTolerance)
    {
        engine->setAmount (amount);
        lastEngineAmount[c][k] = amount;
    }

    return engine;
}

float TextureCore::nextCarrierSample (int channel, int carrier, float amount, float input)
{
    jassert (channel >= 0 && channel < numChannels);

    if (! Velmor::isCarrierIndex (carrier))
        return 0.0f;

    if (auto* engine = engineWithAmount (channel, carrier, amount))
        return engine->process (input);

    if (const auto slot = Velmor::carrierSampleSlot[(size_t) carrier]; slot >= 0)
        return nextSampleCarrierSample (channel, slot);

    return nextBuiltInSample (channel, carrier);
}

void TextureCore::nextCarrierSamples (int channel, int carrier, float amount, const float* input, float* output,
                                      int count)
{
    if (Velmor::isCarrierIndex (carrier))
    {
        if (auto* engine = engineWithAmount (channel, carrier, amount))
        {
            engine->processBlock (input, output, count);
            return;
        }

        if (Velmor::carrierSampleSlot[(size_t) carrier] < 0)
        {
            nextBuiltInSamples (channel, carrier, output, count);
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
        case Velmor::BuiltInCarrier::white: return nextWhiteSample (random);
        case Velmor::BuiltInCarrier::pink: return pink[c].next (random);
        case Velmor::BuiltInCarrier::geiger: return geiger[c].next (random);
        case Velmor::BuiltInCarrier::velvet: return velvet[c].next();
        case Velmor::BuiltInCarrier::vinyl: return vinyl[c].next (random);
        case Velmor::BuiltInCarrier::crush: return crush[c].next (random);
        case Velmor::BuiltInCarrier::voice: return voice[c].next (random);
        case Velmor::BuiltInCarrier::resonant: return resonant[c].next (random);
        case Velmor::BuiltInCarrier::radio: return radio[c].next (random);
        case Velmor::BuiltInCarrier::sizzle: return sizzle[c].next();
        default: return 0.0f;
    }
}

void TextureCore::nextBuiltInSamples (int channel, int carrier, float* output, int count) noexcept
{
    const auto c = (size_t) channel;
    auto& random = generatorRandom[c];

    // One choice of generator for the run instead of one a sample.
    const auto fill = [&] (auto&& next) __attribute__ ((always_inline))
    {
        for (int i = 0; i < count; ++i)
            output[i] = next();
    };

    switch (carrier)
    {
        case Velmor::BuiltInCarrier::white: return whiteNoise (random, output, count);
        case Velmor::BuiltInCarrier::pink: return pink[c].process (random, output, count);
        case Velmor::BuiltInCarrier::geiger: return geiger[c].process (random, output, count);
        case Velmor::BuiltInCarrier::velvet: return fill ([&] { return velvet[c].next(); });
        case Velmor::BuiltInCarrier::vinyl: return vinyl[c].process (random, output, count);
        case Velmor::BuiltInCarrier::crush: return fill ([&] { return crush[c].next (random); });
        case Velmor::BuiltInCarrier::voice: return voice[c].process (random, output, count);
        case Velmor::BuiltInCarrier::resonant: return resonant[c].process (random, output, count);
        case Velmor::BuiltInCarrier::radio: return radio[c].process (random, output, count);
        case Velmor::BuiltInCarrier::sizzle: return sizzle[c].process (output, count);
        default: return fill ([] { return 0.0f; });
    }
}
