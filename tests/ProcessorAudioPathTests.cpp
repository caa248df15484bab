// What a user hears and a host relies on from one processBlock: bypass, the
// zero-texture shortcut, the mix, carrier changes, output safety and meters.

#include "CarrierTable.h"
#include "MessageLoop.h"
#include "PluginProcessor.h"
#include "WetChain.h"
#include "engines/Candidate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Times in the rig tests are turned into sample and block counts with this rate. One 512-sample
// block lasts about 10.67 ms, so 100 ms is 9.375 blocks and rounds up to 10.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A built-in generator with steady noise, and a sample carrier, which is silent
// because no sample file lies beside the test program.
constexpr int whiteCarrier = Velmor::BuiltInCarrier::white;
constexpr int silentCarrier = 4;
constexpr int radioCarrier = Velmor::BuiltInCarrier::radio;

constexpr float softClipCeiling = 0.87096357f;

using Signal = std::function<float (int channel, int64_t sampleIndex)>;

// The phase comes from the absolute sample index, in double precision, so consecutive blocks join
// without a jump. Having no state, the signal can be evaluated again at any index, which is how
// tests work out the expected output. The channel is ignored: both sides get the same wave.
Signal sine (float amplitude, float hz = 440.0f)
{
    return [=] (int, int64_t i)
    { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / sampleRate); };
}

Signal noise (float amplitude)
{
    // Hash-based so that every channel and sample index has its own fixed value.
    return [=] (int channel, int64_t i)
    {
        // Unsigned arithmetic wraps modulo 2^64 by definition, so large indices are fine here.
        // Index 0 of channel 0 hashes to 0 and stays 0 through every step, so the first left
        // sample is exactly -amplitude.
        auto x = (uint64_t) i * uint64_t { 0x9e3779b97f4a7c15 } + (uint64_t) channel * uint64_t { 0xbf58476d1ce4e5b9 };
        x ^= x >> 31;
        x *= 0x94d049bb133111ebull;
        x ^= x >> 29;
        // The top 24 bits give an integer from 0 to 2^24 - 1, which a float holds exactly.
        // Dividing by 2^24, doubling and subtracting 1 maps it to [-1, 1) before the amplitude is
        // applied: 0 gives -1, and 2^23 gives 0.
        return amplitude * ((float) (x >> 40) / (float) (uint64_t { 1 } << 24) * 2.0f - 1.0f);
    };
}

/** One processor driven the way a host drives it, with its input generated on the fly. */
class Rig
{
public:
    // Construction does not prepare the processor. Tests set their starting parameters first and
    // then call prepare(), so that those values are the initial state and not a change made while
    // running.
    explicit Rig (int samplesPerBlock = blockSize, bool monoInput = false) : block (samplesPerBlock)
    {
        // The bus layout has to be settled before prepareToPlay. Only the input becomes mono. The
        // output stays stereo, so runBlock can go on using a two-channel buffer.
        if (monoInput)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            EXPECT_TRUE (processor.setBusesLayout (layout));
        }
    }

    // Takes the value in the parameter's own units (dB, percent, carrier number) and converts it
    // to the 0 to 1 range that the host interface expects. Listeners are notified as for a host
    // change, so a ParameterChangeCounter already attached counts this call too. An unknown id
    // fails the test but returns only from this method; the test itself carries on.
    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Returns the value in plain units, the counterpart of what set() takes. The id must exist,
    // since the pointer is used without a check.
    float get (const char* id) const
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    void prepare() { processor.prepareToPlay (sampleRate, block); }

    /** Runs one block of the given length and returns the processed buffer. */
    juce::AudioBuffer<float>& runBlock (const Signal& input, int length = -1)
    {
        // Only a negative length means the prepared size; 0 is a real request for an empty block.
        // A length above the prepared size is passed on as it is, which the long-block test relies
        // on.
        const int n = length < 0 ? block : length;
        // The last argument keeps the existing allocation when it is big enough, and the old
        // contents are not cleared, so the loops below must write every sample of both channels.
        // The returned reference is to this one buffer: the next runBlock overwrites it, so
        // results needed later must be copied out first.
        buffer.setSize (2, n, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < n; ++i)
                buffer.setSample (channel, i, input (channel, position + i));
        // The position moves on by the block length, so a test that needs the index of a block's
        // first sample has to read position before calling runBlock.
        position += n;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    /** Runs blocks for about the given time; returns the RMS of the last block. */
    float runFor (const Signal& input, double seconds)
    {
        // Rounds up to whole blocks and runs at least one. For example, 0.3 s at 512 samples is
        // 28.125 blocks and becomes 29, while 0.5 s at 4096 samples is 5.86 and becomes 6.
        const int blocks = juce::jmax (1, (int) std::ceil (seconds * sampleRate / block));
        for (int b = 0; b < blocks - 1; ++b)
            runBlock (input);
        return rmsOf (runBlock (input));
    }

    /** Runs the message thread long enough for the processor's timer to take up
        whatever the blocks so far posted, as a host's message loop would. */
    void runMessageThread()
    {
        MessageLoop::runFor (3 * VelmorAudioProcessor::carrierChangePollMs);
        EXPECT_TRUE (MessageLoop::runUntil ([this] { return ! processor.carrierChangePosted.load(); }))
            << "a posted carrier change was never taken up";
    }

    static float rmsOf (const juce::AudioBuffer<float>& b)
    {
        // Averages the power of the two channels, not their levels: 0.3 on the left and 0.1 on the
        // right give sqrt (0.5 * (0.09 + 0.01)), about 0.224. The buffer must have two channels.
        return std::sqrt (0.5f * (juce::square (b.getRMSLevel (0, 0, b.getNumSamples()))
                                  + juce::square (b.getRMSLevel (1, 0, b.getNumSamples()))));
    }

    const int block;
    VelmorAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int64_t position = 0;
};

/** Counts host notifications per parameter index. */
struct ParameterChangeCounter : juce::AudioProcessorListener
{
    // Every notification counts, including those caused by the test's own set() calls, so tests
    // attach the counter late or clear it after setting. Looking up an index that never changed
    // inserts a zero, which leaves total() as it was.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int total() const
    {
        int sum = 0;
        for (auto& [index, count] : changes)
            sum += count;
        return sum;
    }

    std::map<int, int> changes;
};

// Listeners are told an index and not an id, so this translates between them. The id must exist;
// the result of the lookup is not checked.
int parameterIndex (VelmorAudioProcessor& processor, const char* id)
{
    return processor.parameters.getParameter (id)->getParameterIndex();
}
} // namespace

TEST (ProcessorAudioPath, BypassDelaysByExactlyTheReportedLatency)
{
    Rig rig;
    rig.set ("bypass", 1.0f);
    rig.prepare();

    const int latency = rig.processor.getLatencySamples();
    // These bounds also keep the test valid: the impulse at 100 comes out at 115 at the latest,
    // well inside the one block that is examined.
    ASSERT_GE (latency, 1);
    ASSERT_LE (latency, 15);

    constexpr int impulseAt = 100;
    // Different sizes and signs on the two sides would reveal swapped or summed channels. Both
    // values are exact in binary, so a pure delay must return them bit for bit, and interpolation
    // or gain would fail the comparison.
    const Signal impulse = [] (int channel, int64_t i) { return i == impulseAt ? (channel == 0 ? 0.5f : -0.25f) : 0.0f; };
    auto& out = rig.runBlock (impulse);

    for (int i = 0; i < blockSize; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), i == impulseAt + latency ? 0.5f : 0.0f) << i;
        EXPECT_EQ (out.getSample (1, i), i == impulseAt + latency ? -0.25f : 0.0f) << i;
    }
    EXPECT_EQ (rig.processor.inputPeakLeft.load(), 0.5f);
    EXPECT_EQ (rig.processor.outputPeakLeft.load(), 0.5f);
    // A meter holds a magnitude, so the right channel's -0.25 reads as 0.25. Input and output
    // agree because the impulse and its delayed copy fall in the same block.
    EXPECT_EQ (rig.processor.inputPeakRight.load(), 0.25f);
    EXPECT_EQ (rig.processor.outputPeakRight.load(), 0.25f);
}

TEST (ProcessorAudioPath, ZeroTexturePassesTheInputDryOrSilenceWithWetOnly)
{
    for (const bool wetOnly : { false, true })
    {
        SCOPED_TRACE (wetOnly ? "wet only" : "mixed");
        Rig rig;
        rig.set ("texture", 0.0f);
        rig.set ("inputGain", 12.0f); // the shortcut ignores input and output gain
        rig.set ("outputGain", -6.0f);
        rig.set ("wetOnly", wetOnly ? 1.0f : 0.0f);
        rig.prepare();

        // Dry, but as late as the reported latency, like every other path.
        const int latency = rig.processor.getLatencySamples();
        const auto input = sine (0.3f);
        // After prepare() the delay is empty, so the first samples are zero. With a latency of 3,
        // outputs 0 to 2 are 0 and output 3 is input 0. In the second block, output 512 must be
        // input 509, which checks that the delay carries over between blocks.
        const auto delayedInput = [&] (int channel, int64_t i) { return i < latency ? 0.0f : input (channel, i - latency); };
        for (int b = 0; b < 4; ++b)
        {
            const auto start = rig.position;
            auto& out = rig.runBlock (input);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (out.getSample (channel, i), wetOnly ? 0.0f : delayedInput (channel, start + i));

            // The block is processed in place, so the input is generated again for comparison. No
            // 12 dB gain is applied to the reference: in this shortcut the input meter must show
            // the level as the host sent it.
            juce::AudioBuffer<float> reference (2, blockSize);
            for (int i = 0; i < blockSize; ++i)
                reference.setSample (0, i, input (0, start + i));
            EXPECT_FLOAT_EQ (rig.processor.inputPeakLeft.load(), reference.getMagnitude (0, 0, blockSize));
            EXPECT_EQ (rig.processor.outputPeakLeft.load(), out.getMagnitude (0, 0, blockSize));
        }
    }
}

TEST (ProcessorAudioPath, WetOnlyLeavesOutTheCarrierWetGain)
{
    // At a carrier change the first block still sounds only the old carrier, while
    // the mix already uses the new carrier's wet gain: the level step is that gain
    // in the mix and nothing with Wet Only.
    for (const int carrier : { 1, 27, 32, 40, 44 })
    {
        for (const bool wetOnly : { false, true })
        {
            SCOPED_TRACE (juce::String (carrier) + (wetOnly ? " wet only" : " mixed"));
            // Each level is the RMS of a single block of noise, which varies from block to block.
            // Averaging 4096 samples per channel keeps that variation small against the 12%
            // tolerance below.
            constexpr int longBlock = 4096;
            Rig rig (longBlock);
            rig.set ("texture", 100.0f); // with the full dry duck no dry signal remains
            rig.set ("outputGain", -24.0f); // keeps the output limiter in its linear range
            rig.set ("wetOnly", wetOnly ? 1.0f : 0.0f);
            rig.prepare();

            const auto input = noise (0.1f);
            const float before = rig.runFor (input, 0.5);
            rig.set ("carrierType", (float) carrier);
            const float after = Rig::rmsOf (rig.runBlock (input));

            ASSERT_GT (before, 1.0e-4f);
            // The ratio equals the new carrier's wet gain only while the carrier selected at the
            // start has a wet gain of 1. If the default carrier had another gain, the expected
            // value would have to be divided by it.
            const float expected = wetOnly ? 1.0f : Velmor::wetGainOf (carrier);
            EXPECT_NEAR (after / before, expected, 0.12f * expected);
        }
    }
}

TEST (ProcessorAudioPath, DryDuckScalesTheDryByTheRawTexture)
{
    struct Case
    {
        float texture, duck, dryGain;
    };
    // The expected gain is 1 - texture * duck with both as fractions. At 50% and 50% that is 1 -
    // 0.5 * 0.5 = 0.75; with no duck it is 1 at any texture.
    for (const auto& c : { Case { 100.0f, 100.0f, 0.0f }, Case { 50.0f, 100.0f, 0.5f }, Case { 50.0f, 0.0f, 1.0f },
                           Case { 100.0f, 0.0f, 1.0f }, Case { 50.0f, 50.0f, 0.75f } })
    {
        SCOPED_TRACE (juce::String (c.texture) + "% texture, duck " + juce::String (c.duck));
        // Each level comes from a new processor fed from sample 0, so the two measurements cover
        // the same stretch of the sine and share no state. Dividing by the level at the same
        // texture without duck cancels every other gain in the path.
        const auto levelWith = [] (float texture, float duck)
        {
            Rig rig;
            rig.set ("carrierType", (float) silentCarrier);
            rig.set ("texture", texture);
            rig.set ("devDryDuck", duck);
            rig.prepare();
            return rig.runFor (sine (0.05f), 0.3);
        };
        const float fullDry = levelWith (c.texture, 0.0f);
        ASSERT_GT (fullDry, 0.01f);
        EXPECT_NEAR (levelWith (c.texture, c.duck) / fullDry, c.dryGain, 0.01f);
    }
}

TEST (ProcessorAudioPath, ATextureJumpChangesTheDryGainAtTheNextBlock)
{
    Rig rig;
    rig.set ("carrierType", (float) silentCarrier);
    rig.set ("texture", 50.0f);
    rig.prepare();
    EXPECT_GT (rig.runFor (sine (0.05f), 0.3), 0.01f);

    rig.set ("texture", 100.0f);
    // The carrier is silent, so the output is the dry signal alone. The comparison with zero is
    // exact over the whole block, so even a short ramp from the old gain at its start would fail.
    EXPECT_EQ (rig.runBlock (sine (0.05f)).getMagnitude (0, blockSize), 0.0f);
}

TEST (ProcessorAudioPath, TheFirstBlockAfterPreparePostsNothing)
{
    Rig rig;
    rig.set ("carrierType", (float) radioCarrier);
    rig.set ("rangeLow", 100.0f);
    rig.set ("pitch", 3.0f);
    rig.prepare();

    ParameterChangeCounter counter;
    rig.processor.addListener (&counter);
    rig.runFor (noise (0.1f), 0.1);
    rig.runMessageThread();
    rig.processor.removeListener (&counter);

    EXPECT_EQ (counter.total(), 0);
    EXPECT_EQ (rig.get ("rangeLow"), 100.0f);
    EXPECT_EQ (rig.get ("pitch"), 3.0f);
}

TEST (ProcessorAudioPath, ACarrierChangePostsTheNewRangeAndAPitchResetOnce)
{
    Rig rig;
    rig.set ("carrierType", (float) whiteCarrier);
    rig.set ("pitch", 5.0f);
    rig.prepare();
    rig.runFor (noise (0.1f), 0.05);

    ParameterChangeCounter counter;
    rig.processor.addListener (&counter);
    rig.set ("carrierType", (float) radioCarrier);
    counter.changes.clear();

    rig.runBlock (noise (0.1f));
    rig.runMessageThread();
    EXPECT_EQ (rig.get ("rangeLow"), 500.0f);
    EXPECT_EQ (rig.get ("rangeHigh"), 5000.0f);
    EXPECT_EQ (rig.get ("pitch"), 0.0f);
    EXPECT_EQ (counter.changes[parameterIndex (rig.processor, "rangeLow")], 1);
    EXPECT_EQ (counter.changes[parameterIndex (rig.processor, "rangeHigh")], 1);
    EXPECT_EQ (counter.changes[parameterIndex (rig.processor, "pitch")], 1);
    EXPECT_EQ (counter.total(), 3);

    // Later blocks with the same carrier post nothing more.
    rig.runFor (noise (0.1f), 0.2);
    rig.runMessageThread();
    EXPECT_EQ (counter.total(), 3);
    rig.processor.removeListener (&counter);
}

TEST (ProcessorAudioPath, CarrierChangesBeforeOneUpdateApplyOnlyTheLastRange)
{
    Rig rig;
    rig.prepare();
    rig.runBlock (noise (0.1f));

    ParameterChangeCounter counter;
    for (const int carrier : { 9, 6, radioCarrier })
    {
        rig.set ("carrierType", (float) carrier);
        rig.runBlock (noise (0.1f));
    }
    rig.processor.addListener (&counter);
    rig.runMessageThread();
    rig.processor.removeListener (&counter);

    EXPECT_EQ (rig.get ("rangeLow"), 500.0f);
    EXPECT_EQ (rig.get ("rangeHigh"), 5000.0f);
    EXPECT_EQ (counter.changes[parameterIndex (rig.processor, "rangeLow")], 1);
    EXPECT_EQ (counter.changes[parameterIndex (rig.processor, "rangeHigh")], 1);
}

TEST (ProcessorAudioPath, ACarrierChangeCrossfadesOver100Milliseconds)
{
    // From steady noise to a silent carrier, heard wet only: the old carrier stays
    // at full level in the first block and is gone once 100 ms of blocks have run.
    // A second change during the fade must not restart it.
    for (const bool secondChange : { false, true })
    {
        SCOPED_TRACE (secondChange ? "second change midway" : "one change");
        Rig rig;
        rig.set ("wetOnly", 1.0f);
        rig.set ("outputGain", -24.0f);
        rig.prepare();

        const auto input = noise (0.1f);
        const float before = rig.runFor (input, 0.5);
        ASSERT_GT (before, 1.0e-4f);

        rig.set ("carrierType", (float) silentCarrier);
        const float first = Rig::rmsOf (rig.runBlock (input));
        EXPECT_NEAR (first / before, 1.0f, 0.2f);

        // 100 ms is 9.375 blocks, so this is 10. The block measured above is already the first of
        // them, which is why the loop starts at 1.
        const int fadeBlocks = (int) std::ceil (0.1 * sampleRate / blockSize);
        for (int b = 1; b < fadeBlocks; ++b)
        {
            // The second change comes with block 5, 2560 samples after the first. A 4800-sample
            // fade restarted there would last until sample 7360. The block measured at the end
            // covers samples 6656 to 7167, so it would still lie inside such a fade.
            if (secondChange && b == fadeBlocks / 2)
                rig.set ("carrierType", (float) silentCarrier + 1);
            rig.runBlock (input);
        }

        // Only the band filters' and the wet chain's short tails remain.
        rig.runFor (input, 0.03);
        EXPECT_LT (Rig::rmsOf (rig.runBlock (input)), 0.01f * before);
    }
}

/** A host transport that is playing. */
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        return info;
    }
};

/** An engine that counts how often the core draws it. */
struct CountingEngine : fennick::Candidate
{
    const char* id() const override { return "counting"; }
    const char* category() const override { return "digital"; }
    void prepare (double) override {}
    void setAmount (float) override {}
    // The output ignores the input and repeats every 7 calls: -0.10, -0.05, 0, 0.05, 0.10, 0.15,
    // -0.15. It is never constant and sums to zero over a period. Resetting calls between blocks
    // only restarts this pattern.
    float process (float) override { return (++calls % 7) * 0.05f - 0.15f; }
    int calls = 0;
};

TEST (ProcessorAudioPath, GoingBackToTheCarrierBeingFadedFromDrawsItOncePerSample)
{
    // A, then B, then A again while the fade from A still runs.
    constexpr int carrierA = 11, carrierB = 12;
    const auto rangeA = Velmor::defaultRangeOf (carrierA), rangeB = Velmor::defaultRangeOf (carrierB);
    ASSERT_TRUE (rangeA && rangeB);
    ASSERT_NE (rangeA->high, rangeB->high);

    // Both the vocoder and static mode draw the carriers.
    for (const bool staticMode : { false, true })
    {
        SCOPED_TRACE (staticMode ? "static mode" : "vocoder");
        Rig rig;
        rig.set ("staticMode", staticMode ? 1.0f : 0.0f);
        rig.set ("carrierType", (float) carrierA);
        PlayingHead playing; // static mode sounds only while the host plays
        rig.processor.setPlayHead (&playing);
        rig.set ("pitch", 4.0f);
        rig.prepare();
        CountingEngine* engines[2] {};
        for (size_t channel = 0; channel < 2; ++channel)
        {
            for (const int carrier : { carrierA, carrierB })
            {
                auto engine = std::make_unique<CountingEngine>();
                if (channel == 0)
                    engines[carrier == carrierA ? 0 : 1] = engine.get();
                rig.processor.core.engineTable[channel][(size_t) carrier] = std::move (engine);
            }
        }
        auto& [a, b] = engines;
        const int coreSamplesPerBlock = 2 * blockSize;
        for (int block = 0; block < 4; ++block) // past static mode's gate attack
            rig.runBlock (noise (0.1f));
        a->calls = 0;
        rig.runBlock (noise (0.1f));
        ASSERT_EQ (a->calls, coreSamplesPerBlock);

        ParameterChangeCounter counter;
        rig.processor.addListener (&counter);
        const auto change = [&] (int carrier, const Velmor::FrequencyRange& range)
        {
            rig.set ("pitch", 4.0f);
            rig.set ("carrierType", (float) carrier);
            counter.changes.clear();
            a->calls = b->calls = 0;
            rig.runBlock (noise (0.1f));
            rig.runMessageThread();
            EXPECT_EQ (rig.get ("rangeLow"), range.low);
            EXPECT_EQ (rig.get ("rangeHigh"), range.high);
            EXPECT_EQ (rig.get ("pitch"), 0.0f);
            EXPECT_EQ (counter.changes[parameterIndex (rig.processor, "rangeLow")], 1);
            EXPECT_EQ (counter.changes[parameterIndex (rig.processor, "rangeHigh")], 1);
            EXPECT_EQ (counter.changes[parameterIndex (rig.processor, "pitch")], 1);
            EXPECT_EQ (counter.total(), 3);
        };

        change (carrierB, *rangeB);
        EXPECT_EQ (a->calls, coreSamplesPerBlock) << "the first block of a fade sounds only the old carrier";
        change (carrierA, *rangeA);

        // For the rest of the fade and after it, A runs at its own speed.
        const int fadeBlocks = (int) std::ceil (0.1 * sampleRate / blockSize);
        for (int block = 0; block < fadeBlocks + 2; ++block)
        {
            a->calls = b->calls = 0;
            rig.runBlock (noise (0.1f));
            EXPECT_EQ (a->calls, coreSamplesPerBlock) << "block " << block;
            EXPECT_EQ (b->calls, 0) << "block " << block;
        }
        rig.runMessageThread();
        EXPECT_EQ (counter.total(), 3) << "nothing more is posted";
        rig.processor.removeListener (&counter);
    }
}

TEST (ProcessorAudioPath, TheOutputIsAlwaysFiniteAndBelowTheSoftClipCeiling)
{
    const Signal hostile = [] (int channel, int64_t i)
    {
        // In every 97 samples three are not finite. The channel offset places them 7 samples
        // earlier on the right: the left has its first NaN at index 0 and the right at index 90.
        // As 512 is not a multiple of 97, they also fall at different places in successive blocks.
        switch ((i + channel * 7) % 97)
        {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return -std::numeric_limits<float>::infinity();
            default: return noise (1.0f) (channel, i);
        }
    };

    struct Case
    {
        int carrier;
        bool wetOnly;
        float texture;
    };
    for (const auto& c : { Case { whiteCarrier, false, 100.0f }, Case { 1, true, 100.0f }, Case { 2, false, 60.0f },
                           Case { radioCarrier, false, 0.0f }, Case { silentCarrier, false, 75.0f } })
    {
        SCOPED_TRACE ("carrier " + juce::String (c.carrier));
        Rig rig;
        rig.set ("carrierType", (float) c.carrier);
        rig.set ("wetOnly", c.wetOnly ? 1.0f : 0.0f);
        rig.set ("texture", c.texture);
        rig.set ("inputGain", 24.0f);
        rig.set ("outputGain", 24.0f);
        rig.set ("devGain", 24.0f);
        rig.prepare();

        for (int b = 0; b < 40; ++b)
        {
            auto& out = rig.runBlock (hostile);
            // The final scrub would hide a non-finite sample, so look where the input's
            // scrub is what keeps them out: the core's output, the finished wet
            // signal, and the zero-texture shortcut, which skips the output stage.
            for (int channel = 0; channel < 2; ++channel)
            {
                for (int i = 0; i < 2 * blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (rig.processor.oversampledWet.getSample (channel, i))) << "block " << b;
                for (int i = 0; i < blockSize; ++i)
                {
                    const float x = out.getSample (channel, i);
                    ASSERT_TRUE (std::isfinite (rig.processor.wetBuffer.getSample (channel, i))) << "block " << b;
                    // With zero texture the output stage is skipped, so its ceiling does not
                    // apply: full-scale noise may pass above 0.871 there, and only finiteness is
                    // required.
                    if (c.texture > 0.0f)
                        ASSERT_LT (std::abs (x), softClipCeiling) << "block " << b << " sample " << i;
                    else
                        ASSERT_TRUE (std::isfinite (x)) << "block " << b << " sample " << i;
                }
            }
        }

        // Nothing non-finite got into a filter state: clean input still sounds.
        EXPECT_GT (rig.runFor (noise (0.5f), 0.2), 1.0e-3f);
    }
}

TEST (ProcessorAudioPath, MonoInputPlaysOnBothSides)
{
    for (const float texture : { 0.0f, 75.0f })
    {
        SCOPED_TRACE ("texture " + juce::String (texture));
        Rig rig (blockSize, true);
        ASSERT_EQ (rig.processor.getTotalNumInputChannels(), 1);
        rig.set ("carrierType", (float) silentCarrier);
        rig.set ("devDryDuck", 0.0f);
        rig.set ("texture", texture);
        rig.prepare();

        // Only channel 0 carries the input; the host leaves junk in channel 1.
        const Signal monoInput = [] (int channel, int64_t i) { return channel == 0 ? sine (0.2f) (0, i) : 0.7f; };
        for (int b = 0; b < 10; ++b)
        {
            auto& out = rig.runBlock (monoInput);
            // Two silent channels would also be equal, so the right side must first be shown to
            // carry sound. The equality below then rules out any trace of the 0.7 left in channel
            // 1, both in the shortcut and on the full path.
            ASSERT_GT (out.getMagnitude (1, 0, blockSize), 0.01f);
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
        }
    }
}

TEST (ProcessorAudioPath, MetersShowTheInputAfterGainAndTheFinalOutput)
{
    Rig rig;
    rig.set ("inputGain", 6.0f);
    rig.set ("outputGain", 12.0f);
    rig.prepare();

    const auto input = sine (0.4f);
    rig.runFor (input, 0.2);
    for (int b = 0; b < 5; ++b)
    {
        const auto start = rig.position;
        auto& out = rig.runBlock (input);
        // The comparison is exact, so the meter has to be read from the finished samples, after
        // the last stage that alters them.
        EXPECT_EQ (rig.processor.outputPeakLeft.load(), out.getMagnitude (0, 0, blockSize));
        EXPECT_EQ (rig.processor.outputPeakRight.load(), out.getMagnitude (1, 0, blockSize));

        // The peak is taken over the same 512 samples because a block does not hold a whole number
        // of sine periods, so its highest sample differs from block to block. With 6 dB of gain a
        // peak of 0.4 should read about 0.798.
        float inputPeak = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            inputPeak = std::max (inputPeak, std::abs (input (0, start + i)));
        EXPECT_NEAR (rig.processor.inputPeakLeft.load(), inputPeak * juce::Decibels::decibelsToGain (6.0f), 1.0e-4f);
    }
}

TEST (ProcessorAudioPath, LongBlocksSoundLikeBlocksOfThePreparedSize)
{
    // Velvet pulses come from a fixed seed, so two processors make the same wet.
    constexpr int velvetCarrier = Velmor::BuiltInCarrier::velvet;
    const auto input = noise (0.2f);

    Rig whole, sliced;
    for (auto* rig : { &whole, &sliced })
    {
        rig->set ("carrierType", (float) velvetCarrier);
        rig->prepare();
    }

    // One long block must sound exactly like the same audio in prepared-size blocks.
    const auto compareWithSliced = [&] (int length)
    {
        const auto start = whole.position;
        juce::AudioBuffer<float> expected (2, length);
        for (int offset = 0; offset < length; offset += blockSize)
        {
            const int part = std::min (blockSize, length - offset);
            auto& out = sliced.runBlock (input, part);
            for (int channel = 0; channel < 2; ++channel)
                expected.copyFrom (channel, offset, out, channel, 0, part);
        }

        auto& out = whole.runBlock (input, length);
        ASSERT_EQ (whole.position, start + length);
        ASSERT_GT (out.getMagnitude (0, length), 0.0f);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (out.getSample (channel, i), expected.getSample (channel, i)) << channel << " " << i;
    };

    for (int round = 0; round < 3; ++round)
        compareWithSliced (5 * blockSize + 440);

    // An empty block is harmless, and a block longer than the preallocated buffers
    // still runs, in slices.
    EXPECT_EQ (whole.runBlock (input, 0).getNumSamples(), 0);
    compareWithSliced (3 * VelmorAudioProcessor::maxHostBlock / 2);
}

TEST (ProcessorAudioPath, ZeroWidthMakesTheWetSignalMono)
{
    for (const float width : { 0.0f, 100.0f })
    {
        SCOPED_TRACE ("width " + juce::String (width));
        Rig rig;
        rig.set ("wetOnly", 1.0f);
        rig.set ("width", width);
        rig.prepare();
        rig.runFor (noise (0.2f), 0.2);

        auto& out = rig.runBlock (noise (0.2f));
        ASSERT_GT (out.getMagnitude (0, 0, blockSize), 1.0e-4f);
        float largestDifference = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            largestDifference = std::max (largestDifference, std::abs (out.getSample (0, i) - out.getSample (1, i)));
        // The noise differs between the channels, so a mono result has to come from the width
        // control. Full width is the control case: it shows that this signal does differ between
        // the sides when nothing narrows it.
        if (width == 0.0f)
            EXPECT_EQ (largestDifference, 0.0f);
        else
            EXPECT_GT (largestDifference, 1.0e-4f);
    }
}

TEST (ProcessorAudioPath, TheDryPathWaitsForThePitchShifterWhileItRuns)
{
    // A silent carrier leaves only the dry path; an impulse shows its delay.
    Rig rig;
    rig.set ("carrierType", (float) silentCarrier);
    rig.set ("devDryDuck", 0.0f);
    rig.prepare();

    const auto delayOfAnImpulse = [&rig]
    {
        rig.runFor ([] (int, int64_t) { return 0.0f; }, 0.1); // past the 20 ms glide
        constexpr int impulseAt = 10;
        const auto start = rig.position;
        // At the longest delay the impulse lands at 10 + 3 + 576 = 589, beyond the first block, so
        // four blocks are joined before the search.
        juce::AudioBuffer<float> response (2, 4 * blockSize);
        for (int offset = 0; offset < response.getNumSamples(); offset += blockSize)
        {
            // start is captured by value and stays fixed while the rig's position moves on, so the
            // impulse occurs once, in the first of the four blocks.
            auto& out = rig.runBlock ([start] (int, int64_t i) { return i == start + impulseAt ? 0.1f : 0.0f; });
            for (int channel = 0; channel < 2; ++channel)
                response.copyFrom (channel, offset, out, channel, 0, blockSize);
        }
        int loudest = 0;
        for (int i = 0; i < response.getNumSamples(); ++i)
            if (std::abs (response.getSample (0, i)) > std::abs (response.getSample (0, loudest)))
                loudest = i;
        EXPECT_EQ (response.getSample (0, loudest), response.getSample (1, loudest));
        return loudest - impulseAt;
    };

    const int latency = rig.processor.getLatencySamples();
    EXPECT_EQ (latency, 3);
    EXPECT_EQ (delayOfAnImpulse(), latency);
    rig.set ("pitch", 5.0f);
    EXPECT_EQ (delayOfAnImpulse(), latency + 576); // the shifter's latency at 48 kHz
    rig.set ("pitch", 0.0f);
    EXPECT_EQ (delayOfAnImpulse(), latency);
}

TEST (ProcessorAudioPath, EveryPathDelaysTheDrySignalByTheReportedLatencyAtEveryRate)
{
    // A silent carrier leaves only the dry path, so an impulse shows where the
    // dry signal lands: with the effect running, in the zero-texture shortcut
    // and bypassed, switching between them as a user does.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        // Rig always prepares at 48 kHz, so this test drives a processor of its own.
        VelmorAudioProcessor processor;
        auto set = [&processor] (const char* id, float value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };
        set ("carrierType", (float) silentCarrier);
        set ("devDryDuck", 0.0f);
        processor.prepareToPlay (rate, blockSize);
        const int latency = processor.getLatencySamples();
        ASSERT_GE (latency, 1);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // The steps build on each other on one processor. The first bypass is entered from the
        // running effect and the second from the zero-texture shortcut; the step between them
        // returns to the effect with the texture still at 75.
        for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
                 { "texture", 75.0f }, { "bypass", 1.0f }, { "bypass", 0.0f }, { "texture", 0.0f }, { "bypass", 1.0f } })
        {
            SCOPED_TRACE (std::string (id) + " = " + std::to_string (value));
            set (id, value);
            // Steady blocks of a constant first, so that a stale sample would show.
            for (int b = 0; b < 30; ++b)
            {
                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.0f, blockSize);
                processor.processBlock (buffer, midi);
            }
            // The impulse plus the latency must stay inside this single block of 512, because no
            // later block is searched.
            constexpr int impulseAt = 100;
            buffer.clear();
            buffer.setSample (0, impulseAt, 0.25f);
            buffer.setSample (1, impulseAt, 0.25f);
            processor.processBlock (buffer, midi);
            int loudest = 0;
            for (int i = 0; i < blockSize; ++i)
                if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, loudest)))
                    loudest = i;
            EXPECT_EQ (loudest - impulseAt, latency);
            // Requiring more than 0.2 of the original 0.25 makes sure that the loudest sample is
            // the impulse itself and not a small residue in an otherwise silent block.
            EXPECT_GT (std::abs (buffer.getSample (0, loudest)), 0.2f);
        }
    }
}

TEST (ProcessorAudioPath, SwitchingBypassOnPlaysOnFromTheLatestInput)
{
    // A ramp makes each sample unique: bypass must continue it delayed by the
    // latency, never replay samples from an earlier bypass.
    Rig rig;
    rig.set ("texture", 0.0f);
    rig.prepare();
    const int latency = rig.processor.getLatencySamples();
    // The ramp repeats only after 700 samples, more than a block, so values within any one block
    // are unique. The last bypass starts at sample 2048. With a latency of 3 its first output must
    // be sample 2045, or 0.645, whereas a leftover from the first bypass, such as sample 509,
    // would give 0.509.
    const Signal ramp = [] (int, int64_t i) { return 0.001f * (float) (i % 700); };

    rig.set ("bypass", 1.0f);
    rig.runBlock (ramp);
    rig.set ("bypass", 0.0f);
    for (int b = 0; b < 3; ++b)
        rig.runBlock (ramp);

    rig.set ("bypass", 1.0f);
    const auto start = rig.position;
    auto& out = rig.runBlock (ramp);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (out.getSample (channel, i), ramp (channel, start + i - latency)) << "sample " << i;
}

TEST (ProcessorAudioPath, WetFiltersTunedAtOrAboveNyquistStayStable)
{
    // At low host rates the 5 kHz peaks and a low-pass set (or ramping) towards
    // 19 kHz lie at or above half the rate; their impulse responses must still die out.
    struct Case
    {
        const char* design; // "peak" or "low-pass"
        float frequency, rate;
    };
    // Half the rate is 4000, 5000, 16000 and 11025 Hz in turn, so the second case lies exactly at
    // the limit and the others above it.
    for (const auto& c : { Case { "peak", 5000.0f, 8000.0f }, Case { "peak", 5000.0f, 10000.0f },
                           Case { "low-pass", 18000.0f, 32000.0f }, Case { "low-pass", 12000.0f, 22050.0f } })
    {
        SCOPED_TRACE (juce::String (c.design) + " at " + juce::String (c.frequency) + " Hz, rate " + juce::String (c.rate));
        const std::string design = c.design;
        const auto coefficients = design == "peak" ? WetChain::computePeakingCoefficients (c.frequency, 0.7f, 7.6f, c.rate)
                                                   : WetChain::computeLowPassCoefficients (c.frequency, c.rate);

        constexpr int length = 8192;
        std::vector<float> left (length, 0.0f), right (length, 0.0f);
        left[0] = right[0] = 1.0f;
        float* channels[] { left.data(), right.data() };
        WetChain::BiquadState state {};
        WetChain::runBiquad (coefficients, state, { channels, 2, length });

        // Checked separately because std::max (tail, NaN) returns tail: the loop below would skip
        // a NaN and could report a quiet tail.
        EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float x) { return std::isfinite (x); }));
        float tail = 0.0f;
        // The last 256 of 8192 samples show whether the response has died out. A pole on or
        // outside the unit circle would leave it ringing or growing this long after the impulse.
        for (int i = length - 256; i < length; ++i)
            tail = std::max (tail, std::abs (left[(size_t) i]));
        EXPECT_LT (tail, 1.0e-6f);
    }
}
