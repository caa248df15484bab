/*
 * Compares fast audio code with plainer or independent versions of the same arithmetic, mostly bit
 * for bit. For the cascade, a string of letters becomes two equal lists of stages with separate
 * state; one goes through WetChain::Cascade, the other through runStageAlone, one stage after
 * another. The oversampler is held to a recorded hash, to double precision filters within a bound,
 * and to JUCE's design and output. The per-sample compressor and width are held to their block
 * versions. State is carried from block to block throughout, so one wrong bit in a state can
 * surface in a later block.
 */
#include "FloatBits.h"
#include "FloatSweep.h"
#include "WetChain.h"
#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
/** One stage over one channel of a block, written out plainly. */
void runStageAlone (const WetChain::Stage& stage, float* state, float* x, int n)
{
    // The bits depend on the order of the float operations below, so regrouping a formula, even
    // into an algebraically equal one, can break the comparison with the cascade.
    const float* k = stage.k;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        switch (stage.kind)
        {
            // Transposed direct form II, with k holding b0, b1, b2, a1, a2. state[0] is renewed
            // from the old state[1], so it has to be written first.
            case WetChain::Stage::Kind::biquad:
            {
                const float y = k[0] * in + state[0];
                state[0] = k[1] * in - k[3] * y + state[1];
                state[1] = k[2] * in - k[4] * y;
                x[i] = y;
                break;
            }
            // state holds the previous input and the previous output. A constant input cancels in
            // in - state[0], leaving an output that decays by the factor k[0] each sample.
            case WetChain::Stage::Kind::dcBlocker:
            {
                const float y = in - state[0] + k[0] * state[1];
                state[0] = in;
                state[1] = y;
                x[i] = y;
                break;
            }
            // A one-pole low-pass in state[0] splits the signal; the rest, in - state[0], is the
            // high part. k[2] weighs the high part, k[3] the low part and k[1] the sum. One float
            // per channel is enough, hence ChainState::singles.
            case WetChain::Stage::Kind::tiltShelf:
                state[0] += k[0] * (in - state[0]);
                x[i] = k[1] * ((in - state[0]) * k[2] + state[0] * k[3]);
                break;
            // Both band and low are worked out from the old states before either state is
            // overwritten. Each new state is twice the output minus the old state, the trapezoidal
            // integrator's update.
            case WetChain::Stage::Kind::darkening:
            {
                const float u = in - state[1];
                const float band = k[0] * state[0] + k[1] * u;
                const float low = state[1] + k[1] * state[0] + k[2] * u;
                state[0] = 2.0f * band - state[0];
                state[1] = 2.0f * low - state[1];
                x[i] = low;
                break;
            }
            case WetChain::Stage::Kind::gain: x[i] = in * k[0]; break;
            // A true division: multiplying by 1 / k[0] rounds twice and could give other bits.
            case WetChain::Stage::Kind::divide: x[i] = in / k[0]; break;
        }
    }
}

/** State for every stage of a chain, for the cascade and for the plain run. */
struct ChainState
{
    // The stages built by stagesOf point into these arrays, so a ChainState has to outlive its
    // stages and stay where it is. Each stage uses the row of its own position, in whichever array
    // fits its kind, so a chain may have at most maxStages letters.
    WetChain::BiquadState biquads[WetChain::maxStages] {};
    float pairs[WetChain::maxStages][WetChain::maxChannels][2] {};
    float singles[WetChain::maxStages][WetChain::maxChannels] {};
};

/** The stages a letter stands for: b biquad, d DC blocker, t tilt shelf,
    k darkening, g gain, s the saturation's division. */
std::vector<WetChain::Stage> stagesOf (const std::string& letters, ChainState& state)
{
    constexpr float rate = 48000.0f;
    std::vector<WetChain::Stage> stages;
    for (size_t j = 0; j < letters.size(); ++j)
    {
        const auto f = (float) j;
        switch (letters[j])
        {
            // Coefficients depend on the position, so that swapped or mixed-up biquads would show.
            // Position 2 is a peak at 200 + 1400 = 1600 Hz with a gain argument of 4, position 3 a
            // high-pass at 60 + 120 = 180 Hz.
            case 'b':
                stages.push_back (WetChain::biquadStage (
                    j % 2 == 0 ? WetChain::computePeakingCoefficients (200.0f + 700.0f * f, 0.7f, 6.0f - f, rate)
                               : WetChain::computeHighPassCoefficients (60.0f + 40.0f * f, rate),
                    state.biquads[j]));
                break;
            case 'd': stages.push_back (WetChain::dcBlockerStage (state.pairs[j])); break;
            case 't': stages.push_back (WetChain::tiltShelfStage (-0.6f, rate, state.singles[j])); break;
            case 'k': stages.push_back (WetChain::darkeningLowPassStage (0.6f, rate, state.pairs[j])); break;
            // The factor is 1 at position 0 and 1 + 0.37 * 6 = 3.22 at position 6.
            case 'g': stages.push_back (WetChain::gainStage (1.0f + 0.37f * f)); break;
            // Any letter without a case of its own ends up here, so a new kind of stage needs its
            // case above.
            default: stages.push_back (WetChain::saturationScaleStage()); break;
        }
    }
    return stages;
}

constexpr const char* juceMoved =
    "JUCE's Oversampling no longer computes as JUCE 7.0.5's, which this copies; the copy's own record is checked "
    "in the HalfBandOversampler suite";

// Channel 0 uses the left state and any other channel the right one, so this serves one or two
// channels only.
float* stateOf (const WetChain::Stage& stage, int channel)
{
    return channel == 0 ? stage.left : stage.right;
}
} // namespace

TEST (WetChainCascade, GivesTheBitsOfItsStagesRunOneAfterAnother)
{
    // The usual chains (with and without the pitch shift between), chains that
    // pair biquads across gains and divisions, lone and repeated factors, every
    // kind, and the longest chain; blocks shorter than the pipeline and long
    // ones, one and two channels, state carried from block to block.
    const char* chains[] { "sbdbbbgbbb", "dbbbgbbb", "sb", "sbb", "b", "g", "gb", "bgb", "ggbsb",
                           "tkdbgbb", "bdtkbsgd", "bbbbbbbbbbbb", "sbbtkdbbbgbb" };
    const int lengths[] { 1, 2, 3, 7, 64, 333 };

    juce::Random random (5);
    for (const std::string letters : chains)
        for (const int channels : { 1, 2 })
        {
            // Two separate states, both starting at zero: with a shared one, the second run would
            // continue from where the first left off. They live outside the loop over lengths, so
            // each block carries on from the one before.
            ChainState cascadeState, plainState;
            auto cascadeStages = stagesOf (letters, cascadeState);
            auto plainStages = stagesOf (letters, plainState);

            for (const int n : lengths)
            {
                // Two channels are filled even when only one is processed. The comparison below
                // covers both halves, so a mono run that wrote into the second channel would be
                // caught.
                std::vector<float> cascadeSamples ((size_t) (2 * n)), plainSamples;
                for (auto& x : cascadeSamples)
                    x = 1.5f * (2.0f * random.nextFloat() - 1.0f);
                // Negative zero equals zero as a value but not in its bits, so this catches a
                // cascade that loses the sign. It has to be set before the copy, so that both runs
                // get it.
                cascadeSamples[0] = -0.0f;
                plainSamples = cascadeSamples;

                float* cascadeChannels[] { cascadeSamples.data(), cascadeSamples.data() + n };
                // A new cascade for each block loses nothing, since the filter memory is in
                // cascadeState, behind the stages' pointers.
                WetChain::Cascade cascade;
                for (const auto& stage : cascadeStages)
                    cascade.add (stage);
                cascade.run ({ cascadeChannels, channels, n });
                // Running also empties the list of stages, so they have to be added again before
                // another run.
                EXPECT_EQ (cascade.numStages, 0);

                // The reference finishes a whole block with one stage before the next begins,
                // which is the order the cascade has to be equivalent to.
                for (int c = 0; c < channels; ++c)
                    for (const auto& stage : plainStages)
                        runStageAlone (stage, stateOf (stage, c), plainSamples.data() + c * n, n);

                // An index of n or more is in the second channel: with n = 7, index 9 is its
                // sample 2.
                for (size_t i = 0; i < cascadeSamples.size(); ++i)
                    ASSERT_EQ (bitsOf (cascadeSamples[i]), bitsOf (plainSamples[i]))
                        << letters << ", " << channels << " channels, length " << n << ", index " << i;
            }
        }
}

TEST (HalfBandOversampler, KeepsItsRecordedOutput)
{
    // Both directions over noise with silent stretches, one and two channels,
    // blocks of several lengths; hashed against what they gave when recorded.
    const int lengths[] { 1, 5, 64, 512, 37, 200, 3 };
    // One hash runs through both channel counts, so the order of the loops, the seed, the lengths
    // and the shaping between the two directions all belong to the record.
    std::uint64_t hash = hashStart;
    for (const int channels : { 1, 2 })
    {
        // A fresh oversampler and the same seed for each channel count, so neither pass depends on
        // the other.
        HalfBandOversampler oversampler;
        oversampler.prepare();
        juce::Random random (9);
        for (int round = 0; round < 3; ++round)
            for (const int n : lengths)
            {
                juce::AudioBuffer<float> input (2, n), up (2, 2 * n), down (2, n);
                // Each length is silent in exactly one of the three rounds: 3 in round 0, then 5,
                // 512 and 200, then 1, 64 and 37. Silence follows noise, so decaying states are
                // covered as well.
                const bool silent = (round + n) % 3 == 0;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        input.setSample (c, i, silent ? 0.0f : 2.0f * random.nextFloat() - 1.0f);
                oversampler.upsample (input.getArrayOfReadPointers(), up.getArrayOfWritePointers(), channels, n);
                // Changes the signal so that the way down is not fed the plain result of the way
                // up. In a silent block every third sample still gets 0.1. The hash below takes up
                // after this change.
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < 2 * n; ++i)
                        up.setSample (c, i, 0.5f * up.getSample (c, i) + (i % 3 == 0 ? 0.1f : 0.0f));
                oversampler.downsample (up.getArrayOfReadPointers(), down.getArrayOfWritePointers(), channels, n);
                for (int c = 0; c < channels; ++c)
                {
                    hash = hashBits (hash, std::vector<float> (up.getReadPointer (c), up.getReadPointer (c) + 2 * n));
                    hash = hashBits (hash, std::vector<float> (down.getReadPointer (c), down.getReadPointer (c) + n));
                }
            }
    }
    EXPECT_EQ (hash, 0x70db2f82ad61af0aull) << std::hex << hash;
}

namespace
{
/** One direction's half-band filter in double precision: the polyphase
    allpass cascades of the oversampler's coefficients. */
struct DoubleHalfBand
{
    // Both lists come from one array of coefficients, the direct path's first. Each coefficient
    // has one state at the same index in directState or delayedState.
    std::vector<double> direct, delayed; // the delayed path without its leading pure delay
    std::vector<double> directState, delayedState;
    // The pure delay of the delayed path, used on the way down only: the previous odd sample's
    // result.
    double delay = 0.0;

    explicit DoubleHalfBand (const HalfBandOversampler::Design& design)
    {
        // The direct path gets the extra stage when the number is odd: 5 stages split into 5 - 2 =
        // 3 direct and 2 delayed.
        const int directStages = design.numStages - design.numStages / 2;
        for (int i = 0; i < design.numStages; ++i)
            (i < directStages ? direct : delayed).push_back (design.coefficients[i]);
        directState.assign (direct.size(), 0.0);
        delayedState.assign (delayed.size(), 0.0);
    }

    // First-order allpasses in series, each feeding the next. With a coefficient of 0.5 and no
    // state, an input of 1 gives y = 0.5 and leaves 1 - 0.25 = 0.75, which is the next output if
    // the next input is 0. An empty list passes x through.
    static double cascade (const std::vector<double>& alphas, std::vector<double>& states, double x)
    {
        for (size_t n = 0; n < alphas.size(); ++n)
        {
            const auto y = alphas[n] * x + states[n];
            states[n] = x - alphas[n] * y;
            x = y;
        }
        return x;
    }
    // Both paths get the same input, and their outputs are the two samples at the doubled rate, so
    // no zeros need to be put between the inputs.
    void up (double x, double& even, double& odd)
    {
        even = cascade (direct, directState, x);
        odd = cascade (delayed, delayedState, x);
    }
    double down (double even, double odd)
    {
        // delay is read before it is replaced, so the odd path lags by one pair. Both paths have a
        // gain of 1 for a constant signal, and the factor 0.5 makes their sum 1 too.
        const auto y = (delay + cascade (direct, directState, even)) * 0.5;
        delay = cascade (delayed, delayedState, odd);
        return y;
    }
};
} // namespace

TEST (HalfBandOversampler, FollowsItsFiltersInDoublePrecision)
{
    // Full-scale noise up and, a changed signal, down, in blocks of several
    // lengths: float rounding in the cascades, and the tiny states snapped to
    // zero, keep both within 1e-6 of the same filters in double (full scale 1;
    // 3.2e-7 is the largest found).
    const int lengths[] { 1, 5, 64, 512, 37, 200, 3 };
    HalfBandOversampler oversampler;
    oversampler.prepare();
    // Each direction has its own design and its own state, kept over all the blocks like the
    // oversampler's.
    DoubleHalfBand up (HalfBandOversampler::upDesign), down (HalfBandOversampler::downDesign);
    juce::Random random (17);
    double largestUp = 0.0, largestDown = 0.0;
    for (int round = 0; round < 3; ++round)
        for (const int n : lengths)
        {
            std::vector<float> input ((size_t) n), upsampled ((size_t) (2 * n)), output ((size_t) n);
            for (auto& x : input)
                x = 2.0f * random.nextFloat() - 1.0f;
            const float* in[] { input.data() };
            float* upOut[] { upsampled.data() };
            oversampler.upsample (in, upOut, 1, n);
            // Each input sample i is compared with the pair at 2i and 2i + 1. This has to happen
            // before the loop below overwrites upsampled.
            for (int i = 0; i < n; ++i)
            {
                double even, odd;
                up.up (input[(size_t) i], even, odd);
                largestUp = std::max ({ largestUp, std::abs (even - upsampled[(size_t) (2 * i)]),
                                        std::abs (odd - upsampled[(size_t) (2 * i + 1)]) });
            }

            // Stays near full scale but adds fresh noise, so the way down sees content that the
            // way up did not produce.
            for (auto& x : upsampled)
                x = 0.8f * x + 0.1f * (2.0f * random.nextFloat() - 1.0f);
            const float* downIn[] { upsampled.data() };
            float* downOut[] { output.data() };
            oversampler.downsample (downIn, downOut, 1, n);
            // The reference takes the same float samples as the oversampler, not its own double
            // ones, so errors from the way up do not count in largestDown.
            for (int i = 0; i < n; ++i)
                largestDown = std::max (largestDown, std::abs (down.down (upsampled[(size_t) (2 * i)], upsampled[(size_t) (2 * i + 1)])
                                                               - output[(size_t) i]));
        }
    EXPECT_LE (largestUp, 1.0e-6);
    EXPECT_LE (largestDown, 1.0e-6);
}

TEST (HalfBandOversamplerReplica, HoldsTheCoefficientsOfJucesDesign)
{
    // juce::dsp::Oversampling's first stage at maximum quality, both ways.
    const struct
    {
        // Refers to the oversampler's own design, so the comparison is with the numbers it really
        // runs on.
        const HalfBandOversampler::Design& design;
        float transitionWidth, stopbandDb;
    } directions[] { { HalfBandOversampler::upDesign, 0.10f * 0.5f, -90.0f },
                     { HalfBandOversampler::downDesign, 0.12f * 0.5f, -75.0f } };
    for (const auto& d : directions)
    {
        const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (d.transitionWidth,
                                                                                                             d.stopbandDb);
        std::vector<float> designed;
        for (int i = 0; i < structure.directPath.size(); ++i)
            designed.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
        // Starts at 1 because the delayed path's first entry is the pure delay, which the design
        // does not store as a stage. The direct path has no such entry and starts at 0.
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            designed.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        // Hexadecimal floats show every bit, so the values printed on a failure can be copied
        // without rounding.
        std::string listed;
        for (const auto alpha : designed)
            listed += juce::String::formatted ("%a, ", (double) alpha).toStdString();
        // A wrong count does not end the test; the loop below then stops at the shorter list and
        // still compares what both have.
        EXPECT_EQ (d.design.numStages, (int) designed.size()) << listed << juceMoved;
        for (size_t i = 0; i < std::min (designed.size(), (size_t) d.design.numStages); ++i)
            EXPECT_EQ (bitsOf (d.design.coefficients[i]), bitsOf (designed[i])) << "coefficient " << i << " of " << listed << juceMoved;
    }
}

TEST (HalfBandOversamplerReplica, GivesTheBitsOfJuceOversampling)
{
    // Noise with silent stretches (so the tiny states snap to zero), block
    // lengths odd and even, one and two channels, state carried across blocks.
    const int lengths[] { 1, 5, 64, 512, 37, 200, 3 };
    for (const int channels : { 1, 2 })
    {
        // Two channels and one stage of doubling, with maximum quality on and integer latency off.
        // The two flags select what is compared: quality affects the filter design, and integer
        // latency would add a delay to the output.
        juce::dsp::Oversampling<float> reference ((size_t) 2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                  true, false);
        // Has to be at least the longest entry in lengths, now 512, as the reference sizes its
        // buffers from it.
        reference.initProcessing (512);
        HalfBandOversampler oversampler;
        oversampler.prepare();

        juce::Random random (9);
        for (int round = 0; round < 3; ++round)
            for (const int n : lengths)
            {
                juce::AudioBuffer<float> input (2, n), up (2, 2 * n), core (2, 2 * n), down (2, n);
                const bool silent = (round + n) % 3 == 0;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        input.setSample (c, i, silent ? 0.0f : 2.0f * random.nextFloat() - 1.0f);

                const juce::dsp::AudioBlock<const float> inputBlock (input.getArrayOfReadPointers(), (size_t) channels,
                                                                     (size_t) n);
                // This is a view of the reference's internal buffer, not a copy, which is how the
                // changed signal gets back into it below.
                auto expectedUp = reference.processSamplesUp (inputBlock);
                oversampler.upsample (input.getArrayOfReadPointers(), up.getArrayOfWritePointers(), channels, n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < 2 * n; ++i)
                        ASSERT_EQ (bitsOf (up.getSample (c, i)), bitsOf (expectedUp.getSample (c, i)))
                            << channels << " channels, length " << n << ", up index " << i << ". " << juceMoved;

                // What the core makes differs from what went up.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 2 * n; ++i)
                        core.setSample (c, i, silent ? 0.0f : 0.5f * up.getSample (c, i) + 0.1f * random.nextFloat());
                // Puts the changed signal where processSamplesDown will read it, so both
                // implementations come down from the same samples. The way up has to be compared
                // before this overwrites it.
                for (int c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::copy (expectedUp.getChannelPointer ((size_t) c), core.getReadPointer (c),
                                                       2 * n);
                // The reference writes its result over input, which from here on holds the
                // expected output. That is possible only because both upsamplers have already read
                // it.
                juce::dsp::AudioBlock<float> expectedDown (input.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
                reference.processSamplesDown (expectedDown);
                oversampler.downsample (core.getArrayOfReadPointers(), down.getArrayOfWritePointers(), channels, n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (bitsOf (down.getSample (c, i)), bitsOf (input.getSample (c, i)))
                            << channels << " channels, length " << n << ", down index " << i << ". " << juceMoved;
            }
    }
}

TEST (WetChainCascade, CompressorAndWidthPerSampleGiveTheBitsOfTheirBlockPasses)
{
    // Hard and gentle compression (levels over and under the threshold), the
    // compressor off, widths from mono to doubled side; state over three blocks.
    struct Case
    {
        WetChain::CompressorSettings settings;
        float width;
    };
    // Width 0 removes the side signal, 1 leaves it as it is and 2 doubles it.
    const Case cases[] { { { -8.0f, 1.5f, 30.0f, 200.0f }, 1.0f }, { { -30.0f, 8.0f, 1.0f, 10.0f }, 0.0f },
                         { { -2.0f, 3.0f, 100.0f, 1000.0f }, 2.0f }, { { 0.0f, 1.0f, 30.0f, 200.0f }, 1.37f } };

    juce::Random random (3);
    for (const auto& c : cases)
    {
        const bool active = WetChain::compressorIsActive (c.settings);
        // The envelopes start equal for both versions but differ between the channels, so swapped
        // channels would show. They are declared outside the block loop so that each block
        // continues from the last.
        float envelopeBySample[2] { 0.1f, 0.0f }, envelopeByBlock[2] { 0.1f, 0.0f };
        for (int block = 0; block < 3; ++block)
        {
            constexpr int n = 300;
            std::vector<float> left (n), right (n);
            for (int i = 0; i < n; ++i)
            {
                // The level drops halfway through each block, so the envelopes are driven both up
                // and down, and up again when the next block starts.
                const float level = i < 150 ? 1.2f : 0.05f;
                left[(size_t) i] = level * (2.0f * random.nextFloat() - 1.0f);
                right[(size_t) i] = level * (2.0f * random.nextFloat() - 1.0f);
            }
            auto expectedLeft = left, expectedRight = right;

            float* expected[] { expectedLeft.data(), expectedRight.data() };
            const WetChain::Block wet { expected, 2, n };
            // When the compressor is inactive, envelopeByBlock keeps its starting values, and the
            // last two checks then require the per-sample version to leave its envelopes alone
            // too.
            if (active)
                WetChain::applyCompressor (c.settings, 48000.0f, envelopeByBlock, wet);
            WetChain::applyWidth (c.width, wet);

            // Built anew for each block from the saved envelopes, with the compressor applied
            // before the width as in the block passes.
            WetChain::CompressorAndWidth perSample (c.settings, active, 48000.0f, envelopeBySample, c.width);
            for (int i = 0; i < n; ++i)
            {
                // Left and right go in together because the width mixes them. They take lanes 0
                // and 1; the other two are filled with zeros and not read back.
                const auto y = perSample.process (WetChain::SampleLanes { left[(size_t) i], right[(size_t) i], 0.0f, 0.0f });
                left[(size_t) i] = y[0];
                right[(size_t) i] = y[1];
            }
            // Writes the running envelopes back to envelopeBySample. Without it the next block
            // would start from old values and the envelope checks below would compare them.
            perSample.save();

            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (bitsOf (left[(size_t) i]), bitsOf (expectedLeft[(size_t) i])) << "block " << block << " sample " << i;
                ASSERT_EQ (bitsOf (right[(size_t) i]), bitsOf (expectedRight[(size_t) i])) << "block " << block << " sample " << i;
            }
            // An envelope can be off by a bit before any output shows it, so the state is compared
            // as well as the samples.
            ASSERT_EQ (bitsOf (envelopeBySample[0]), bitsOf (envelopeByBlock[0]));
            ASSERT_EQ (bitsOf (envelopeBySample[1]), bitsOf (envelopeByBlock[1]));
        }
    }
}
