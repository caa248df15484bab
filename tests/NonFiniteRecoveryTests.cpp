// A NaN or an infinity that gets into the sound, from a damaged carrier or from
// absurd input, is gone within a few blocks: nothing latches the output.

#include "CarrierTable.h"
#include "SampleFixtures.h"
#include "TextureCore.h"

#include <gtest/gtest.h>

#include <limits>

using namespace SampleFixtures;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 480; // 10 ms
constexpr int whiteCarrier = 0;
constexpr int sampleCarrier = 27; // slot 3, no tempo tag
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** A sample that no loader would publish: NaN, infinities and a sine. */
std::shared_ptr<Velmor::SampleSource> poisonedSource()
{
    return makeSource (4800, hostRate, 0.0f, [] (int, int i)
                       { return i % 7 == 0 ? notANumber : (i % 11 == 0 ? INFINITY : 0.5f * std::sin (0.05f * (float) i)); });
}

/** Places a source in a slot as the render worker would publish it. */
void publish (TextureCore& core, int slot, std::shared_ptr<Velmor::SampleSource> source)
{
    const auto* raw = source.get();
    {
        const juce::ScopedLock lock (core.coreLock);
        core.sampleSlots[(size_t) slot] = std::move (source);
    }
    core.publishedSources[(size_t) slot].store (raw, std::memory_order_release);
}

struct Level
{
    double mean = 0.0, ripple = 0.0; // DC and the RMS around it, over both channels
    bool finite = true;
};

class RecoveryRig
{
public:
    RecoveryRig (bool staticMode, bool wetOnly, float inputGainDb)
    {
        useSamplesFolder (processor, folder.folder);
        processor.setPlayHead (&playHead);
        set ("staticMode", staticMode ? 1.0f : 0.0f);
        set ("wetOnly", wetOnly ? 1.0f : 0.0f);
        set ("texture", 100.0f);
        set ("inputGain", inputGainDb);
        set ("carrierType", (float) whiteCarrier);
        processor.prepareToPlay (hostRate, blockSize);
    }
    ~RecoveryRig() { processor.setPlayHead (nullptr); }

    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** Blocks of noise input (or of the given constant) and their output's level. */
    Level run (int blocks, std::optional<float> constantInput = {})
    {
        double sum = 0.0, squares = 0.0;
        Level level;
        for (int b = 0; b < blocks; ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, constantInput ? *constantInput : 0.2f * (random.nextFloat() - 0.5f));
            processor.processBlock (buffer, midi);
            playHead.advance (blockSize, hostRate);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                {
                    const double x = buffer.getSample (channel, i);
                    level.finite = level.finite && std::isfinite (x);
                    sum += x;
                    squares += x * x;
                }
        }
        const double count = 2.0 * blocks * blockSize;
        level.mean = sum / count;
        level.ripple = std::sqrt (std::max (0.0, squares / count - level.mean * level.mean));
        return level;
    }

    TemporaryFolder folder;
    ScriptedPlayHead playHead;
    VelmorAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::Random random { 11 };
};
} // namespace

TEST (NonFiniteRecovery, TheCoreClearsWhatABadCarrierLeftAndSoundsAgain)
{
    TextureCore core;
    core.prepare (2.0 * hostRate);
    const int slot = Velmor::sampleSlotOf (sampleCarrier);
    publish (core, slot, poisonedSource());
    core.attachLoadedSamples();

    juce::AudioBuffer<float> input (2, 2 * blockSize), output (2, 2 * blockSize);
    juce::Random random (5);
    const auto block = [&] (int carrier)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (channel, i, 0.2f * (random.nextFloat() - 0.5f));
        TextureCore::BlockSettings settings;
        settings.texture = 0.5f;
        settings.releaseNorm = 0.1f;
        settings.amount = 0.5f;
        settings.carrier = settings.secondCarrier = carrier;
        settings.attackMs = 5.0f;
        settings.bandCount = 16;
        core.process (input, output, settings);
        return core.recoverFromNonFinite (output, output.getNumSamples());
    };

    EXPECT_TRUE (block (sampleCarrier)) << "the damaged carrier reached the output";
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), 0.0f) << "a damaged block is silenced";

    // The next carrier's very first block is clean, and it sounds.
    EXPECT_FALSE (block (whiteCarrier));
    EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 1e-4f);
}

TEST (NonFiniteRecovery, TheProcessorSoundsNormallyAgainAfterABadCarrierOrInput)
{
    struct Case
    {
        const char* what;
        bool badCarrier; // else absurd input: finite, but infinite after the input gain
        bool staticMode;
        bool wetOnly;
    };
    const Case cases[] {
        { "bad carrier", true, false, true },
        { "bad carrier, dry mixed in", true, false, false },
        { "bad carrier, static mode", true, true, true },
        { "absurd input", false, false, false },
        { "absurd input, static mode", false, true, true },
    };
    constexpr float maxInputGainDb = 24.0f;
    constexpr float absurdInput = 3.0e38f;

    for (const auto& c : cases)
    {
        const float gainDb = c.badCarrier ? 0.0f : maxInputGainDb;
        RecoveryRig reference (c.staticMode, c.wetOnly, gainDb);
        reference.run (60);
        const auto normal = reference.run (20);
        ASSERT_GT (normal.ripple, 1e-3) << c.what;

        RecoveryRig rig (c.staticMode, c.wetOnly, gainDb);
        if (c.badCarrier)
        {
            publish (rig.processor.core, Velmor::sampleSlotOf (sampleCarrier), poisonedSource());
            rig.set ("carrierType", (float) sampleCarrier);
            EXPECT_TRUE (rig.run (20).finite) << c.what;
            rig.set ("carrierType", (float) whiteCarrier);
        }
        else
        {
            rig.run (10);
            EXPECT_TRUE (rig.run (3, absurdInput).finite) << c.what;
        }

        // Past the 100 ms carrier crossfade, or the input's few blocks through the delays.
        rig.run (20);
        const auto after = rig.run (20);
        EXPECT_TRUE (after.finite) << c.what;
        EXPECT_LT (std::abs (after.mean), 0.05) << c.what << ": the output is stuck";
        EXPECT_GT (after.ripple, 0.3 * normal.ripple) << c.what << ": the output stays silent or stuck";
        EXPECT_LT (after.ripple, 3.0 * normal.ripple) << c.what;
    }
}

TEST (NonFiniteRecovery, AStageHoldingANaNIsClearedWithinTwoBlocks)
{
    struct Case
    {
        const char* what;
        std::function<void (VelmorAudioProcessor&)> poison;
        float pitch = 0.0f; // while the wet signal is pitch-shifted, the limiter cannot see the stages before the shifter
    };
    constexpr float fifthUp = 7.0f;
    const Case cases[] {
        { "band follower", [] (VelmorAudioProcessor& p) { p.core.followers[0][3].value = notANumber; } },
        { "output shelf", [] (VelmorAudioProcessor& p) { p.core.outputShelfState[1][2] = INFINITY; } },
        { "carrier envelope", [] (VelmorAudioProcessor& p) { p.core.carrierEnvelope[0] = notANumber; } },
        { "wet DC blocker", [] (VelmorAudioProcessor& p) { p.dcBlocker[0][1] = notANumber; } },
        { "wet equaliser", [] (VelmorAudioProcessor& p) { p.fixedEq[0].state[1][0] = -INFINITY; } },
        // In both channels: the level of the two together would hide one silent channel.
        { "carrier high-pass, pitch shifted", [] (VelmorAudioProcessor& p)
          { p.carrierHighPass.state[0][1] = p.carrierHighPass.state[1][1] = notANumber; }, fifthUp },
        { "carrier low-pass, pitch shifted", [] (VelmorAudioProcessor& p)
          { p.carrierLowPass[0][0] = p.carrierLowPass[1][0] = INFINITY; }, fifthUp },
        { "wet DC blocker, pitch shifted", [] (VelmorAudioProcessor& p) { p.dcBlocker[1][0] = notANumber; }, fifthUp },
    };
    constexpr float carrierLowPassHz = 8000.0f; // in the chain: at its default it is left out

    for (const auto& c : cases)
    {
        const auto rigFor = [&c] (RecoveryRig& rig)
        {
            rig.set ("pitch", c.pitch);
            rig.set ("devCarrierLP", carrierLowPassHz);
        };
        // Wet only: the dry signal would hide a wet chain that stays silent.
        RecoveryRig reference (false, true, 0.0f);
        rigFor (reference);
        reference.run (32);
        const auto normal = reference.run (20);

        RecoveryRig rig (false, true, 0.0f);
        rigFor (rig);
        rig.run (30);
        c.poison (rig.processor);
        rig.run (2);
        const auto after = rig.run (20);
        EXPECT_TRUE (after.finite) << c.what;
        EXPECT_LT (std::abs (after.mean), 0.05) << c.what << ": the output is stuck";
        EXPECT_GT (after.ripple, 0.5 * normal.ripple) << c.what << ": the output stays silent or stuck";
    }
}
