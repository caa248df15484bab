/*
 * Drives the vocoder core directly, through process() and nextCarrierSample(), and reads or
 * overwrites its state to check one stage at a time. The fixture prepares a core at 96 kHz with
 * fixed filter Qs; scripted engines put in its engine table make the carrier a known function of
 * the number of calls. Order matters: prepare() rebuilds the engines, so scripted ones go in after
 * it. A block has to run before band levels are written by hand, because process() applies the
 * settings and lays out the bands. The tests at the end draw from the engines prepare() builds.
 */
#include "CarrierTable.h"
#include "TextureCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double coreRate = 96000.0;
constexpr int blockSize = 1024;
constexpr float defaultAnalysisQ = 0.79f;
constexpr float defaultSynthesisQ = 0.84f;

// Two engine carriers and their neighbours in the table.
constexpr int engineCarrier = 8;
constexpr int otherEngineCarrier = 11;

// Searches the table instead of fixing a number, so the caller follows the table if its order
// changes. The result is -1 when no carrier has a sample slot, and must be checked before it is
// used as an index.
int firstSampleCarrier()
{
    for (int k = 0; k < Velmor::numCarriers; ++k)
        if (Velmor::carrierSampleSlot[(size_t) k] >= 0)
            return k;
    return -1;
}

/** A deterministic engine: plays a given signal, counts its calls and
    remembers what it was handed. */
struct ScriptedEngine : fennick::Candidate
{
    explicit ScriptedEngine (std::function<float (int)> signalToPlay) : signal (std::move (signalToPlay)) {}

    const char* id() const override { return "scripted"; }
    const char* category() const override { return "digital"; }
    void prepare (double) override {}
    void setAmount (float amount) override
    {
        ++setAmountCalls;
        lastAmount = amount;
    }
    float process (float input) override
    {
        lastInput = input;
        // The signal is indexed by the calls made so far, not by time: the first call plays signal
        // (0). A carrier drawn twice per sample would run at double speed, and one that is not
        // drawn keeps its place.
        return signal (calls++);
    }

    std::function<float (int)> signal;
    int calls = 0;
    int setAmountCalls = 0;
    float lastAmount = 0.0f;
    float lastInput = 0.0f;
};

// At the 96 kHz core rate these are sines near 188 Hz and 9.3 kHz, so low and high bands both have
// something to pass. The sum stays within 0.9.
float testTone (int n) { return 0.6f * std::sin (0.0123f * (float) n) + 0.3f * std::sin (0.61f * (float) n); }

// Common starting point for the tests. Fields not set here keep the defaults of BlockSettings, and
// some checks lean on those, such as the four-band figures that assume a range of 50 Hz to 18 kHz.
struct ProcessSettings : TextureCore::BlockSettings
{
    ProcessSettings()
    {
        texture = 0.25f; // with the wet scale of 4: unity
        // The release runs linearly from 10 ms at 0 to 30000 ms at 1, so this is the inverse for
        // 100 ms: 90 / 29990, about 0.003.
        releaseNorm = (100.0f - 10.0f) / 29990.0f;
        amount = 0.0f; // flat output shelf
        // With the same carrier on both sides, the crossfade position does not decide which one
        // plays. A test that changes the carrier has to set both, unless it means to fade.
        carrier = secondCarrier = Velmor::BuiltInCarrier::white;
        attackMs = 5.0f;
    }
};

class TextureCoreTest : public ::testing::Test
{
protected:
    void SetUp() override { core = makeCore(); }

    static std::unique_ptr<TextureCore> makeCore (double rate = coreRate)
    {
        auto c = std::make_unique<TextureCore>();
        // The layout tests expect each band's resonance to be one of these two Qs times a factor
        // that depends on the band count and the band's position.
        c->analysisQ = defaultAnalysisQ;
        c->synthesisQ = defaultSynthesisQ;
        c->prepare (rate);
        return c;
    }

    /** Installs a scripted engine on both channels; returns the left one. */
    static ScriptedEngine* install (TextureCore& c, int carrier, std::function<float (int)> signal = testTone)
    {
        // Call this after prepare(), which would replace the scripted engines. Each channel needs
        // its own engine, since a shared call counter would advance twice per sample. The table
        // owns them, so the returned pointer is valid only until the slot is refilled, the core is
        // prepared again or it is destroyed.
        ScriptedEngine* left = nullptr;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto engine = std::make_unique<ScriptedEngine> (signal);
            if (ch == 0)
                left = engine.get();
            c.engineTable[ch][(size_t) carrier] = std::move (engine);
        }
        return left;
    }

    static juce::AudioBuffer<float> run (TextureCore& c,
                                         const juce::AudioBuffer<float>& input,
                                         const ProcessSettings& s)
    {
        // The whole input goes through as one block, whatever its length, so one set of settings
        // holds for all of it.
        juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
        c.process (input, output, s);
        return output;
    }

    static juce::AudioBuffer<float> silence (int samples = blockSize)
    {
        juce::AudioBuffer<float> b (2, samples);
        b.clear();
        return b;
    }

    static juce::AudioBuffer<float> noise (int samples, juce::int64 seed, float gain = 0.5f)
    {
        juce::AudioBuffer<float> b (2, samples);
        juce::Random random (seed);
        for (int i = 0; i < samples; ++i)
        {
            // One draw feeds both channels, so left and right are bit-identical and any difference
            // in the output comes from the core. The fixed seed lets two renders be compared
            // sample by sample.
            const auto x = gain * (2.0f * random.nextFloat() - 1.0f);
            b.setSample (0, i, x);
            b.setSample (1, i, x);
        }
        return b;
    }

    std::unique_ptr<TextureCore> core;
};

//==============================================================================
struct LayoutCase
{
    int count;
    float low, high;
    // Resonance factor before the reduction for the top bands. The case with 5 bands shows that a
    // count between the listed ones need not lie between their factors: 4 gives 0.4 and 6 gives
    // 0.6, but 5 gives 1.
    float baseFactor;
};

TEST_F (TextureCoreTest, LaysOutBandsGeometricallyWithNarrowerTopBands)
{
    const LayoutCase cases[] { { 1, 50.0f, 18000.0f, 1.0f },   { 4, 50.0f, 18000.0f, 0.4f },
                               { 6, 100.0f, 8000.0f, 0.6f },   { 8, 50.0f, 18000.0f, 0.8f },
                               { 12, 200.0f, 12000.0f, 0.95f }, { 16, 50.0f, 18000.0f, 1.0f },
                               { 5, 50.0f, 18000.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        ProcessSettings s;
        s.bandCount = c.count;
        s.rangeLow = c.low;
        s.rangeHigh = c.high;
        // One core serves all the cases, so each run also has to replace the layout left by the
        // case before it.
        run (*core, silence(), s);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int j = 0; j < c.count; ++j)
            {
                // Position of the band on a logarithmic frequency axis, from 0 to 1. A single band
                // would divide 0 by 0, so it is placed at the low edge.
                const auto t = c.count > 1 ? (float) j / (float) (c.count - 1) : 0.0f;
                const auto frequency = c.low * std::pow (c.high / c.low, t);
                // Resonance falls over the top quarter of the axis, by 0.15 at the very top. Four
                // bands lie at 0, 1/3, 2/3 and 1, so only the last is lowered: 0.4 - 0.25 x 0.6 =
                // 0.25.
                const auto factor = c.baseFactor - (t > 0.75f ? (t - 0.75f) * 0.6f : 0.0f);
                const auto b = (size_t) ch;

                EXPECT_NEAR (core->analysisFilters[b].getCutoffFrequency (j), frequency, frequency * 1.0e-5f);
                EXPECT_NEAR (core->synthesisFiltersA[b].getCutoffFrequency (j), frequency, frequency * 1.0e-5f);
                EXPECT_NEAR (core->synthesisFiltersB[b].getCutoffFrequency (j), frequency, frequency * 1.0e-5f);
                EXPECT_NEAR (core->analysisFilters[b].getResonance (j), factor * defaultAnalysisQ, 1.0e-5f);
                EXPECT_NEAR (core->synthesisFiltersA[b].getResonance (j), factor * defaultSynthesisQ, 1.0e-5f);
                EXPECT_NEAR (core->synthesisFiltersB[b].getResonance (j), factor * defaultSynthesisQ, 1.0e-5f);
            }
        }
    }

    // The figures a user would read off the four-band layout.
    ProcessSettings s;
    s.bandCount = 4;
    run (*core, silence(), s);
    // Neighbouring bands differ by the cube root of 18000 / 50, about 7.114: 50 becomes 355.7,
    // then 2530.3, then 18000.
    const float expected[] { 50.0f, 355.7f, 2530.3f, 18000.0f };
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR (core->analysisFilters[0].getCutoffFrequency (j), expected[j], 0.1f);
    EXPECT_NEAR (core->analysisFilters[0].getResonance (3), 0.25f * defaultAnalysisQ, 1.0e-5f);
}

TEST_F (TextureCoreTest, ClampsBandCountAndRange)
{
    struct Case
    {
        int count;
        float low, high;
        int expectedCount;
        float expectedLow, expectedHigh;
    };

    // The low edge is limited first, to 20 to 2000 Hz, and the high edge then has to be at least
    // 1.5 times the limited value and at most 20 kHz. In the second case 5000 becomes 2000, and
    // 2500 is raised to 3000, not to 1.5 x 5000. The last case sits exactly on the 1.5 ratio and
    // passes unchanged.
    const Case cases[] { { 0, 10.0f, 25.0f, 1, 20.0f, 30.0f },
                         { 40, 5000.0f, 2500.0f, 16, 2000.0f, 3000.0f },
                         { 8, 100.0f, 30000.0f, 8, 100.0f, 20000.0f },
                         { 12, 300.0f, 450.0f, 12, 300.0f, 450.0f } };

    for (const auto& c : cases)
    {
        ProcessSettings s;
        s.bandCount = c.count;
        s.rangeLow = c.low;
        s.rangeHigh = c.high;
        run (*core, silence (16), s);
        EXPECT_EQ (core->bandCount, c.expectedCount);
        EXPECT_FLOAT_EQ (core->rangeLowHz, c.expectedLow);
        EXPECT_FLOAT_EQ (core->rangeHighHz, c.expectedHigh);
        // The first band sits at the low edge, so this shows that the limited value reaches the
        // filters and not just the stored setting.
        EXPECT_FLOAT_EQ (core->analysisFilters[0].getCutoffFrequency (0), c.expectedLow);
    }
}

TEST_F (TextureCoreTest, SecondPrepareAtNewRateGivesTheSameFirstLayout)
{
    ProcessSettings s;
    s.bandCount = 6;
    s.rangeLow = 80.0f;
    s.rangeHigh = 9000.0f;

    auto other = makeCore (88200.0);
    run (*other, silence(), s);
    std::vector<float> first;
    // Cutoff and resonance are added into one number per band, so a change in either shows up in
    // the comparison.
    for (int j = 0; j < 6; ++j)
        first.push_back (other->synthesisFiltersA[1].getCutoffFrequency (j) + other->synthesisFiltersA[1].getResonance (j));

    // The settings stay the same across the second prepare(), so the layout has to return without
    // a changed setting to prompt it. The rate differs, which must not move cutoffs or resonances.
    other->prepare (coreRate);
    run (*other, silence(), s);
    for (int j = 0; j < 6; ++j)
        EXPECT_FLOAT_EQ (other->synthesisFiltersA[1].getCutoffFrequency (j) + other->synthesisFiltersA[1].getResonance (j),
                         first[(size_t) j]);
}

TEST_F (TextureCoreTest, FollowersTakeAttackAndReleaseOfTheBlock)
{
    // The release times follow from 10 + 29990 x releaseNorm: 0.01 gives 309.9 ms. The first two
    // cases are the ends of the range.
    for (const auto& [attackMs, releaseNorm, releaseMs] :
         { std::tuple { 5.0f, 0.0f, 10.0f }, std::tuple { 0.5f, 1.0f, 30000.0f }, std::tuple { 20.0f, 0.01f, 309.9f } })
    {
        ProcessSettings s;
        s.attackMs = attackMs;
        s.releaseNorm = releaseNorm;
        run (*core, silence (16), s);

        for (size_t ch = 0; ch < 2; ++ch)
            for (const auto& follower : core->followers[ch])
            {
                EXPECT_FLOAT_EQ (follower.attackMs, attackMs);
                EXPECT_NEAR (follower.releaseMs, releaseMs, 0.01f);
                // One-pole coefficient for a time constant counted in core samples. An attack of 5
                // ms is 480 samples at 96 kHz, so the coefficient is 1 - exp (-1 / 480), about
                // 0.0021.
                EXPECT_FLOAT_EQ (follower.attackCoef, 1.0f - std::exp (-1.0f / (attackMs * 0.001f * (float) coreRate)));
            }
    }
}

TEST_F (TextureCoreTest, PrepareAimsLevelSmoothersAtTheFirstCarrier)
{
    EXPECT_EQ (core->lastCarrier[0], 0);
    EXPECT_FLOAT_EQ (core->levelSmoothers[1].getCurrentValue(), Velmor::carrierLevel[0]);

    ProcessSettings s;
    s.carrier = s.secondCarrier = Velmor::BuiltInCarrier::pink;
    // 100 samples are about 1 ms, far less than the 100 ms ramp, so the target has moved while the
    // smoother is still on its way.
    run (*core, silence (100), s);
    EXPECT_EQ (core->lastCarrier[1], Velmor::BuiltInCarrier::pink);
    EXPECT_FLOAT_EQ (core->levelSmoothers[0].getTargetValue(), Velmor::carrierLevel[Velmor::BuiltInCarrier::pink]);
    EXPECT_TRUE (core->levelSmoothers[0].isSmoothing());

    run (*core, silence ((int) coreRate / 10), s); // the rest of the 100 ms ramp
    EXPECT_FLOAT_EQ (core->levelSmoothers[0].getCurrentValue(), Velmor::carrierLevel[Velmor::BuiltInCarrier::pink]);
}

//==============================================================================
// Synthesis with held band levels against a direct computation: the saturated
// carrier through the synthesis bands, weighted by the levels, times the carrier
// level and the band gain sqrt(16 / bands).
TEST_F (TextureCoreTest, SynthesisImposesHeldLevelsWithBandGain)
{
    for (const auto& [bands, gain] : { std::pair { 1, 4.0f }, std::pair { 4, 2.0f }, std::pair { 16, 1.0f } })
    {
        SCOPED_TRACE (bands);
        auto c = makeCore();
        ProcessSettings s;
        s.bandCount = bands;
        s.carrier = s.secondCarrier = engineCarrier;
        install (*c, engineCarrier);
        // This block lays out the bands, so that the levels and the filter copy below belong to
        // the right layout. It also uses up 1024 engine calls, which is why the reference tone
        // starts at blockSize and not at 0.
        run (*c, silence(), s);

        // Levels that sum to 1 keep the weight-sum normalisation out of play.
        std::vector<float> levels;
        // Half of the total rises with the band number and half is spread evenly, so each band has
        // a different level and swapped bands would be noticed. Four bands get 0.175, 0.225, 0.275
        // and 0.325, which add up to 1.
        for (int j = 0; j < bands; ++j)
            levels.push_back (0.5f * (float) (j + 1) / (float) (bands * (bands + 1) / 2) + 0.5f / (float) bands);
        for (size_t ch = 0; ch < 2; ++ch)
            for (int j = 0; j < bands; ++j)
                c->followers[ch][(size_t) j].value = levels[(size_t) j];

        // The copy has to be taken here, after the first block and before the measured one: it
        // then carries the same coefficients and filter memory as the core's own bank. A fresh
        // filter would differ until its start-up transient had died away.
        auto reference = c->synthesisFiltersA[0];
        const auto level = Velmor::carrierLevel[engineCarrier];
        s.freeze = true;
        // The input is loud noise on purpose. With freeze on it must not reach the band levels, so
        // the result can still be computed from the levels written above.
        const auto out = run (*c, noise (blockSize, 3), s);

        std::array<float, 16> z {};
        for (int i = 0; i < blockSize; ++i)
        {
            const auto carrierSample = std::tanh (1.5f * testTone (blockSize + i));
            reference.process (carrierSample, z.data(), bands);
            float sum = 0.0f;
            for (int j = 0; j < bands; ++j)
                sum += z[(size_t) j] * levels[(size_t) j];
            // The fixed part of the tolerance covers samples near zero, where a purely relative
            // limit would be tighter than float rounding.
            ASSERT_NEAR (out.getSample (0, i), sum * level * gain, 1.0e-6f + 1.0e-5f * std::abs (sum * level * gain))
                << "sample " << i;
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < bands; ++j)
                EXPECT_EQ (c->followers[(size_t) ch][(size_t) j].value, levels[(size_t) j]) << "freeze held the level";
    }
}

TEST_F (TextureCoreTest, DenseBandActivityIsNormalisedAboveAWeightSumOfOne)
{
    // Output ratio between two runs whose held levels differ by a factor of 2 or 4.
    struct Case
    {
        float levelA, levelB;
        float expectedRatio;
    };

    // In the first case the sums over four bands are 0.8 and 0.4, so doubling the levels doubles
    // the output. In the second, the sum of 4 is scaled by (1 / 4) to the power 0.58, so four
    // times the level gives only about 1.79 times the output.
    const Case cases[] { { 0.2f, 0.1f, 2.0f },                               // both sums at or below 1: linear
                         { 1.0f, 0.25f, 4.0f * std::pow (0.25f, 0.58f) } }; // sum 4 against sum 1

    for (const auto& testCase : cases)
    {
        std::array<double, 2> energy {};

        // Each pass starts from a new core and a new engine, so both hear the same carrier from
        // the same point and their ratio depends on the held levels alone.
        for (size_t pass = 0; pass < 2; ++pass)
        {
            auto c = makeCore();
            ProcessSettings s;
            s.bandCount = 4;
            s.carrier = s.secondCarrier = engineCarrier;
            install (*c, engineCarrier);
            TextureCoreTest::run (*c, silence(), s);

            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t j = 0; j < 4; ++j)
                    c->followers[ch][j].value = pass == 0 ? testCase.levelA : testCase.levelB;

            s.freeze = true;
            const auto out = TextureCoreTest::run (*c, silence (9600), s); // 100 ms: the sum has settled
            // Adds up absolute values, not squares, so the quotient below is an amplitude ratio
            // and compares directly with the ratio of the levels. Only the last 1000 samples
            // count, after the start has died away.
            for (int i = 8600; i < 9600; ++i)
                energy[pass] += std::abs ((double) out.getSample (0, i));
        }

        EXPECT_NEAR (energy[0] / energy[1], testCase.expectedRatio, 1.0e-3 * testCase.expectedRatio);
    }
}

TEST_F (TextureCoreTest, FreezeHoldsBandLevelsWhileTheCarrierGoesOn)
{
    ProcessSettings s;
    run (*core, noise (4096, 11), s);

    // This is a copy of the followers, so it keeps the levels reached by the noise while the core
    // runs on.
    const auto held = core->followers;
    s.freeze = true;
    const auto frozen = run (*core, silence (4096), s);

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t j = 0; j < 16; ++j)
            EXPECT_EQ (core->followers[ch][j].value, held[ch][j].value);
    // The input is silent here, so sound this late in the block can only come from the carrier
    // shaped by the held levels.
    EXPECT_GT (frozen.getRMSLevel (0, 3000, 1000), 1.0e-3f);

    // Once freeze is off the same silence must let the levels fall; otherwise followers that had
    // stopped for good would pass the checks above.
    s.freeze = false;
    run (*core, silence (4096), s);
    EXPECT_LT (core->followers[0][8].value, held[0][8].value);
}

TEST_F (TextureCoreTest, CrossfadeDrawsBothCarriersOnlyBetweenItsEdges)
{
    struct Case
    {
        float crossfade;
        bool first, second;
    };

    // Both edges belong to the fade: at 0.001 and 0.999 both carriers are drawn, while 0.0009 and
    // 0.9991 draw one. An engine not drawn must show 0 calls, because one extra call would shift
    // its signal.
    for (const auto& c : { Case { 0.0f, true, false }, Case { 0.0009f, true, false }, Case { 0.001f, true, true },
                           Case { 0.5f, true, true }, Case { 0.999f, true, true }, Case { 0.9991f, false, true } })
    {
        SCOPED_TRACE (c.crossfade);
        auto fresh = makeCore();
        auto* first = install (*fresh, engineCarrier);
        auto* second = install (*fresh, otherEngineCarrier);
        ProcessSettings s;
        s.carrier = engineCarrier;
        s.secondCarrier = otherEngineCarrier;
        s.crossfade = c.crossfade;
        run (*fresh, noise (256, 5), s);
        EXPECT_EQ (first->calls, c.first ? 256 : 0);
        EXPECT_EQ (second->calls, c.second ? 256 : 0);
    }
}

TEST_F (TextureCoreTest, OneCarrierOnBothSidesOfAFadeIsDrawnOncePerSample)
{
    for (const float crossfade : { 0.0f, 0.001f, 0.5f, 0.999f, 0.9991f })
    {
        SCOPED_TRACE (crossfade);
        auto fresh = makeCore();
        auto* engine = install (*fresh, engineCarrier);
        ProcessSettings s;
        s.carrier = engineCarrier;
        s.secondCarrier = engineCarrier;
        s.crossfade = crossfade;
        const auto output = run (*fresh, noise (256, 5), s);
        // Drawing the engine for each side of the fade would give 512 calls and hand each side
        // every second sample of the signal.
        EXPECT_EQ (engine->calls, 256);
        EXPECT_GT (output.getRMSLevel (0, 0, 256), 0.0f);
    }
}

// Just above the upper edge only the second carrier plays, through the first
// synthesis bank and at the second carrier's level: exactly what selecting it gives.
TEST_F (TextureCoreTest, CrossfadeAboveItsUpperEdgePlaysTheSecondCarrierAtItsOwnLevel)
{
    // With equal levels the test could not tell whether the first or the second carrier's level
    // was applied.
    ASSERT_NE (Velmor::carrierLevel[engineCarrier], Velmor::carrierLevel[otherEngineCarrier]);

    const auto render = [&] (int carrier, float crossfade)
    {
        auto c = makeCore();
        // The first carrier plays zeros, so if the faded render used it in place of the second,
        // the output would be missing instead of merely similar.
        install (*c, engineCarrier, [] (int) { return 0.0f; });
        install (*c, otherEngineCarrier);
        ProcessSettings s;
        s.carrier = carrier;
        s.secondCarrier = otherEngineCarrier;
        s.crossfade = crossfade;
        return run (*c, noise (2048, 13), s);
    };

    const auto faded = render (engineCarrier, 0.9991f);
    const auto selected = render (otherEngineCarrier, 0.0f);
    // Two silent renders would also be equal, so the reference has to be audible before the
    // comparison means anything.
    ASSERT_GT (selected.getRMSLevel (0, 1024, 1024), 1.0e-4f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (faded.getSample (ch, i), selected.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST_F (TextureCoreTest, SampleCarrierBandNoiseIsIdenticalOnBothChannels)
{
    const auto sampleCarrier = firstSampleCarrier();
    ASSERT_GE (sampleCarrier, 0);

    // The sample carrier is silent here; mixed with a tone it makes the noise audible.
    const auto render = [&] (int carrier)
    {
        auto c = makeCore();
        install (*c, engineCarrier);
        install (*c, otherEngineCarrier, [] (int) { return 0.0f; });
        ProcessSettings s;
        s.carrier = carrier;
        s.secondCarrier = engineCarrier;
        // At the middle of the fade both sides sound. The tone is the same in both renders, so
        // what differs between them comes from the other side of the fade.
        s.crossfade = 0.5f;
        return run (*c, noise (4096, 9), s);
    };

    const auto withNoise = render (sampleCarrier);
    const auto withoutNoise = render (otherEngineCarrier);

    double difference = 0.0;
    for (int i = 0; i < 4096; ++i)
    {
        // Exact equality can be asked for because input and scripted tone are the same on both
        // channels, which leaves the band noise as the part that could differ.
        ASSERT_EQ (withNoise.getSample (0, i), withNoise.getSample (1, i)) << "sample " << i;
        difference += std::abs (withNoise.getSample (0, i) - withoutNoise.getSample (0, i));
    }
    // Without this the channel check would also pass if the sample carrier added no noise.
    EXPECT_GT (difference, 1.0e-3);
}

TEST_F (TextureCoreTest, EngineAmountReachesTheEngineOnlyWhenItMoves)
{
    for (const auto& channelAmounts : core->lastEngineAmount)
        for (const auto amount : channelAmounts)
            EXPECT_EQ (amount, -1.0f);

    auto* engine = install (*core, engineCarrier);

    const struct
    {
        float amount;
        // Changes of 0.003 from the amount last passed on are held back, and changes of 0.01 go
        // through. With 0.5 set, 0.503 and 0.497 add no call; 0.51 does, and so does the return
        // from there to 0.5. This spares the engine a new setting on each sample while a control
        // barely moves.
        int expectedCalls;
    } steps[] { { 0.5f, 1 }, { 0.5f, 1 }, { 0.503f, 1 }, { 0.497f, 1 }, { 0.51f, 2 }, { 0.507f, 2 }, { 0.5f, 3 } };

    for (const auto& step : steps)
    {
        core->nextCarrierSample (0, engineCarrier, step.amount, 0.25f);
        EXPECT_EQ (engine->setAmountCalls, step.expectedCalls) << step.amount;
    }

    EXPECT_FLOAT_EQ (engine->lastAmount, 0.5f);
    EXPECT_FLOAT_EQ (engine->lastInput, 0.25f);
    // Each draw still takes one sample from the engine, whether or not the amount was passed on.
    EXPECT_EQ (engine->calls, (int) std::size (steps));
}

TEST_F (TextureCoreTest, OnlyTheSourceAskedAdvances)
{
    auto* first = install (*core, engineCarrier);
    auto* second = install (*core, otherEngineCarrier);

    core->nextCarrierSample (0, engineCarrier, 0.5f, 0.0f);
    core->nextCarrierSample (0, otherEngineCarrier, 0.5f, 0.0f);
    core->nextCarrierSample (0, engineCarrier, 0.5f, 0.0f);
    EXPECT_EQ (first->calls, 2);
    EXPECT_EQ (second->calls, 1);

    const auto velvetCounter = core->velvet[0].counter;
    core->nextCarrierSample (0, Velmor::BuiltInCarrier::sizzle, 0.5f, 0.0f);
    // Drawing a different built-in source must leave this counter alone, so a source resumes where
    // it stopped when it is selected again.
    EXPECT_EQ (core->velvet[0].counter, velvetCounter);
    // Numbers just outside the table, one below and one past the end, give silence instead of an
    // index out of range.
    EXPECT_EQ (core->nextCarrierSample (0, -1, 0.5f, 0.0f), 0.0f);
    EXPECT_EQ (core->nextCarrierSample (1, Velmor::numCarriers, 0.5f, 0.0f), 0.0f);
}

//==============================================================================
/** Share of the spectrum's energy between two frequencies. */
double energyShare (const juce::AudioBuffer<float>& b, int start, float lowHz, float highHz)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    // The transform works in place and needs room for twice its size, though only the first half
    // is filled with input.
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        // A Hann window fades both ends of the stretch to zero; without it a tone that does not
        // fit a whole number of periods would spread over distant bins and blur the shares.
        const auto window = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size);
        data[(size_t) i] = b.getSample (0, start + i) * window;
    }
    fft.performFrequencyOnlyForwardTransform (data.data());

    double inside = 0.0, total = 0.0;
    // Bin 0 is left out, so a constant offset does not count as low-frequency energy. Bins are
    // 96000 / 16384, about 5.9 Hz apart.
    for (int k = 1; k < size / 2; ++k)
    {
        const auto f = (float) k * (float) coreRate / (float) size;
        const auto e = (double) data[(size_t) k] * data[(size_t) k];
        total += e;
        // The upper limit is excluded, so ranges that meet at a frequency do not count its bin
        // twice.
        if (f >= lowHz && f < highHz)
            inside += e;
    }
    return inside / total;
}

// The vocoder's point: the input's spectral envelope is imposed on a flat carrier.
TEST_F (TextureCoreTest, BandsAboveHalfTheCoreRateStayStable)
{
    // At low host rates the top of the default range lies above half the core rate.
    for (const double rate : { 16000.0, 22050.0, 32000.0 })
    {
        // At 16 kHz half the rate is 8 kHz and at 32 kHz it is 16 kHz, both below the 18 kHz top
        // band.
        auto c = makeCore (rate);
        const auto out = run (*c, noise (8 * blockSize, 7), ProcessSettings {});
        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << rate;
                peak = std::max (peak, std::abs (out.getSample (ch, i)));
            }
        // The limit is far above a normal level: it catches filters that run away, while the check
        // for finite values catches those that already have.
        EXPECT_LT (peak, 100.0f) << rate;
    }
}

TEST_F (TextureCoreTest, ImposesTheInputSpectrumOnTheCarrier)
{
    constexpr int totalSamples = 49152;

    const auto render = [&] (float toneHz)
    {
        auto c = makeCore();
        juce::AudioBuffer<float> input (2, totalSamples);
        for (int i = 0; i < totalSamples; ++i)
        {
            const auto x = 0.5f * std::sin (juce::MathConstants<float>::twoPi * toneHz * (float) i / (float) coreRate);
            input.setSample (0, i, x);
            input.setSample (1, i, x);
        }

        juce::AudioBuffer<float> output (2, totalSamples);
        ProcessSettings s;
        s.amount = 0.5f;
        for (int start = 0; start < totalSamples; start += blockSize)
        {
            // These buffers are windows onto the long ones and copy nothing, so process() writes
            // straight into the full output. The total length must stay a multiple of the block
            // size, here 48 blocks, or the last window would reach past the end.
            juce::AudioBuffer<float> in (input.getArrayOfWritePointers(), 2, start, blockSize);
            juce::AudioBuffer<float> out (output.getArrayOfWritePointers(), 2, start, blockSize);
            c->process (in, out, s);
        }
        return output;
    };

    const auto low = render (150.0f);
    const auto high = render (7000.0f);
    // Only the last 16384 samples are analysed. The 32768 before them, about 0.34 s, give
    // followers and filters time to settle.
    const auto analysed = totalSamples - (1 << 14);

    // Second-order bands leak: the skirts of strongly weighted low bands still
    // pass some of the flat carrier's highs, so the split is clear but not total.
    const auto nyquist = (float) coreRate / 2.0f;
    EXPECT_GT (energyShare (low, analysed, 0.0f, 1000.0f), 0.35);
    EXPECT_LT (energyShare (high, analysed, 0.0f, 1000.0f), 0.01);
    EXPECT_GT (energyShare (high, analysed, 4000.0f, nyquist), 0.9);
    EXPECT_LT (energyShare (low, analysed, 4000.0f, nyquist), 0.4);
    // Shares say nothing about loudness, so this makes sure that the spectrum measured is not that
    // of a nearly silent output.
    EXPECT_GT (low.getRMSLevel (0, analysed, 1 << 14), 1.0e-3f);
}
} // namespace

namespace
{
std::vector<int> engineCarriers (const TextureCore& c)
{
    // Reads the left channel's table after prepare() has filled it; an empty slot means the
    // carrier is not played by an engine.
    std::vector<int> carriers;
    for (int k = 0; k < Velmor::numCarriers; ++k)
        if (c.engineTable[0][(size_t) k] != nullptr)
            carriers.push_back (k);
    return carriers;
}

std::vector<float> drawEngine (TextureCore& c, int channel, int carrier, int samples)
{
    std::vector<float> out;
    // Amount and input stay constant, so the result depends only on the engine's own state. Each
    // call moves that state on, and a second draw continues where the first ended.
    for (int i = 0; i < samples; ++i)
        out.push_back (c.nextCarrierSample (channel, carrier, 0.5f, 0.0f));
    return out;
}

constexpr int channelLead = 1009;

// The right channel's engines run a fixed distance ahead of their left twins, so
// the channels never coincide; the amount is the same on both, except for Gendy,
// whose lead was run at its construction amount.
TEST (TextureCoreEngines, RightChannelRunsAheadOfTheLeft)
{
    auto core = std::make_unique<TextureCore>();
    core->prepare (coreRate);
    const auto carriers = engineCarriers (*core);
    ASSERT_FALSE (carriers.empty());

    for (const auto carrier : carriers)
    {
        if (carrier == Velmor::EngineCarrier::gendy || core->engineTable[0][(size_t) carrier]->paramCount() > 0)
            continue; // input-reactive engines and Gendy do not keep the lead exactly

        SCOPED_TRACE (Velmor::carrierNames[(size_t) carrier]);
        // The left channel is drawn 1009 samples further, so that left[1009 + i] can be set
        // against right[i] for all 2000 samples. Each channel has its own engine, so drawing the
        // left first does not move the right.
        const auto left = drawEngine (*core, 0, carrier, channelLead + 2000);
        const auto right = drawEngine (*core, 1, carrier, 2000);
        EXPECT_TRUE (std::equal (right.begin(), right.end(), left.begin() + channelLead));
    }
}

TEST (TextureCoreEngines, PrepareRebuildsEnginesFromTheirSeeds)
{
    auto core = std::make_unique<TextureCore>();
    core->prepare (coreRate);
    const auto carriers = engineCarriers (*core);
    ASSERT_FALSE (carriers.empty());

    std::vector<std::vector<float>> first;
    // The right channel is used because its engines also have a lead to run, so the seed and the
    // lead both have to be restored for the samples to match.
    for (const auto carrier : carriers)
        first.push_back (drawEngine (*core, 1, carrier, 500));

    // The amount sent earlier has to be forgotten here as well. If it were still remembered as
    // 0.5, the rebuilt engines would not be given it and would play at their construction amount.
    core->prepare (coreRate);
    for (size_t i = 0; i < carriers.size(); ++i)
        EXPECT_EQ (drawEngine (*core, 1, carriers[i], 500), first[i]) << Velmor::carrierNames[(size_t) carriers[i]];
}
} // namespace
