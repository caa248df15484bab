// Stored states and automation from outside: whatever a host or a damaged file
// hands the processor, the running effect keeps sounding like itself.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Feeds a processor with noise and checks that damaged stored states, NaN automation and poisoned
// running state leave its output finite and free of a frozen offset. RunningProcessor owns the
// processor and its input; run fills, processes and measures blocks, and load hands over a state
// between runs. The states begin as the XML of a fresh processor, are damaged as a tree or as
// bytes and go back in through load. A rig keeps its processor state from one run to the next, so
// an unmeasured run comes before each level comparison to let it settle.
constexpr double sampleRate = 48000.0;

/** One running processor fed with steady noise, measured block by block. */
struct RunningProcessor
{
    explicit RunningProcessor (int blockSize) : buffer (2, blockSize)
    {
        processor.prepareToPlay (sampleRate, blockSize);
    }

    struct Measure
    {
        bool finite = true;
        double sum = 0.0, sumOfSquares = 0.0;
        float lowest = 0.0f, highest = 0.0f;
        int64_t samples = 0;

        double mean() const { return samples > 0 ? sum / (double) samples : 0.0; }
        double rms() const { return samples > 0 ? std::sqrt (sumOfSquares / (double) samples) : 0.0; }
        /** The fault this guards against: the output frozen at one level. */
        bool isConstantOffset() const { return highest - lowest < 1.0e-4f && std::abs (highest) > 1.0e-3f; }
    };

    Measure run (int blocks)
    {
        Measure measure;
        // The bounds start at opposite extremes, so the first ordinary sample replaces both. A NaN
        // loses both comparisons and leaves them alone, which is why finite is tracked separately.
        measure.lowest = std::numeric_limits<float>::max();
        measure.highest = -std::numeric_limits<float>::max();
        for (int b = 0; b < blocks; ++b)
        {
            // The buffer is processed in place, so each block needs fresh noise or the last output
            // would be fed back in. The input stays within ±0.25.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, 0.25f * (noise.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float x = buffer.getSample (channel, i);
                    // One bad sample marks the whole measure; later good ones can't clear it.
                    measure.finite = measure.finite && std::isfinite (x);
                    measure.sum += x;
                    measure.sumOfSquares += (double) x * x;
                    measure.lowest = std::min (measure.lowest, x);
                    measure.highest = std::max (measure.highest, x);
                    ++measure.samples;
                }
            }
        }
        return measure;
    }

    void load (const juce::MemoryBlock& state) { processor.setStateInformation (state.getData(), (int) state.getSize()); }

    VelmorAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random noise { 7 };
};

/** Finite, without an offset and at the level of the reference run. */
void expectTheEffectAsItSounds (const RunningProcessor::Measure& heard, const RunningProcessor::Measure& reference)
{
    EXPECT_TRUE (heard.finite);
    EXPECT_FALSE (heard.isConstantOffset());
    EXPECT_LT (std::abs (heard.mean()), 0.02);
    // In decibels the tolerance is relative: 3 dB allows a ratio of about 0.71 to 1.41 at any
    // level.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (heard.rms()), juce::Decibels::gainToDecibels (reference.rms()), 3.0);
}

// Wraps the tree in the container that getXmlFromBinary unpacks, so an edited tree arrives in the
// form a host would hand back.
juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Uses a throwaway processor, so the values of a running rig can't leak into the defaults.
std::unique_ptr<juce::XmlElement> defaultStateXml()
{
    VelmorAudioProcessor fresh;
    juce::MemoryBlock block;
    fresh.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Parameters of other types fail the cast and are skipped.
std::vector<juce::String> floatParameterIds (VelmorAudioProcessor& processor)
{
    std::vector<juce::String> ids;
    for (auto* parameter : processor.getParameters())
        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter))
            ids.push_back (floatParameter->getParameterID());
    return ids;
}
} // namespace

TEST (HostileState, NonFiniteStoredOrAutomatedValuesLeaveTheEffectAtItsDefaultLevel)
{
    RunningProcessor rig (256);
    // 40 blocks of 256 samples, about 213 ms, let the start-up pass before the 107 ms that set the
    // reference.
    rig.run (40);
    const auto reference = rig.run (20);
    // With a silent reference the level comparisons below would also pass for a silenced effect.
    ASSERT_GT (reference.rms(), 0.01);

    const auto defaults = defaultStateXml();
    for (const auto& id : floatParameterIds (rig.processor))
    {
        auto* parameter = rig.processor.parameters.getParameter (id);
        for (const char* text : { "nan", "inf", "-inf" })
        {
            SCOPED_TRACE (id + " = " + text + " (stored)");
            // A new copy each time, so only one parameter is hostile in each state.
            juce::XmlElement xml (*defaults);
            xml.getChildByAttribute ("id", id)->setAttribute ("value", text);
            rig.load (binaryOf (xml));
            // Checked before any audio runs, so a non-finite value kept by the parameter is
            // reported here and not just through the sound.
            EXPECT_TRUE (std::isfinite (rig.processor.parameters.getRawParameterValue (id)->load()));

            // 12 blocks, 64 ms, pass unmeasured to let the effect settle after the load; the 8
            // after them are judged.
            rig.run (12);
            expectTheEffectAsItSounds (rig.run (8), reference);
        }

        // A host's automation reaches the parameter without the state loader.
        SCOPED_TRACE (id + " = nan (automated)");
        parameter->setValue (std::numeric_limits<float>::quiet_NaN());
        rig.run (12);
        expectTheEffectAsItSounds (rig.run (8), reference);
        // Puts the default back so that the next parameter is tried on its own.
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
}

TEST (HostileState, PreparingAgainClearsEveryRunningStateOfTheChain)
{
    // A host deactivates and re-prepares a plug-in to recover it: whatever the
    // chain held before, the next prepare starts it clean.
    RunningProcessor reference (256), poisoned (256);
    reference.run (40);
    const auto expected = reference.run (20);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    auto& p = poisoned.processor;
    poisoned.run (4);
    // NaN survives arithmetic, so a state computed from its own last value can't decay back to a
    // number. A field that prepareToPlay left alone would tend to show up in the output.
    for (auto& smoother : p.parameterSmoothers)
        smoother.setCurrentAndTargetValue (nan);
    for (int channel = 0; channel < 2; ++channel)
    {
        p.compressorEnvelope[channel] = nan;
        p.tiltShelf[channel] = nan;
        std::fill (std::begin (p.tiltLowPass[channel]), std::end (p.tiltLowPass[channel]), nan);
        std::fill (std::begin (p.dcBlocker[channel]), std::end (p.dcBlocker[channel]), nan);
        std::fill (std::begin (p.bypassRing[channel]), std::end (p.bypassRing[channel]), nan);
        p.core.carrierEnvelope[(size_t) channel] = nan;
        p.core.outputShelfState[(size_t) channel].fill (nan);
        for (auto& follower : p.core.followers[(size_t) channel])
            follower.value = nan;
    }
    p.carrierFade = nan;
    // No block runs between the poisoning and this call, so the cleaning is down to prepareToPlay
    // alone.
    p.prepareToPlay (sampleRate, 256);

    // The same 40 and 20 blocks as the reference, so both are measured equally long after their
    // prepare.
    poisoned.run (40);
    expectTheEffectAsItSounds (poisoned.run (20), expected);
}

TEST (HostileState, TenThousandMutatedStatesNeverFreezeTheOutputAtAnOffset)
{
    // Seeded: a failing case is replayed by its index.
    juce::Random random (20240611);
    const auto defaults = defaultStateXml();
    const auto saved = binaryOf (*defaults);
    // Besides the non-finite words, 1e39 fits a double but exceeds the float maximum of about
    // 3.4e38, and 1e-45 lies at the bottom of the subnormal floats.
    const char* hostileTexts[] { "nan", "inf", "-inf", "1e39", "-1e39", "", "abc", "1e-45", "-0", "99999999" };

    RunningProcessor rig (32);
    rig.run (20);

    constexpr int cases = 10000;
    for (int index = 0; index < cases; ++index)
    {
        juce::MemoryBlock state;
        // Values 2 and 3 both reach the default branch, so about half the states are edited trees
        // and a quarter each are flipped or truncated.
        switch (random.nextInt (4))
        {
            case 0: // flipped bytes
            {
                state = saved;
                auto* bytes = static_cast<juce::uint8*> (state.getData());
                // Flips one to four single bits: a start value of 1 passes the test once, at 0,
                // and then stops.
                for (int flips = 1 + random.nextInt (4); --flips >= 0;)
                    bytes[random.nextInt ((int) state.getSize())] ^= (juce::uint8) (1 << random.nextInt (8));
                break;
            }
            case 1: // truncated
                // The length runs from 0 to one byte less than the full state, so the result is
                // always incomplete and may be empty.
                state = juce::MemoryBlock (saved.getData(), (size_t) random.nextInt ((int) saved.getSize()));
                break;
            default: // edited tree: hostile values, dropped attributes and children, an odd scale
            {
                juce::XmlElement xml (*defaults);
                for (int edits = 1 + random.nextInt (4); --edits >= 0;)
                {
                    // Picked anew for each edit, because an earlier one may have deleted its
                    // child. Up to three can be gone before a fourth pick, so the default state
                    // needs at least four children.
                    auto* child = xml.getChildElement (random.nextInt (xml.getNumChildElements()));
                    switch (random.nextInt (5))
                    {
                        case 0: xml.setAttribute ("uiScale", hostileTexts[random.nextInt ((int) std::size (hostileTexts))]); break;
                        case 1: child->removeAttribute (random.nextBool() ? "value" : "id"); break;
                        case 2: xml.removeChildElement (child, true); break;
                        default:
                            child->setAttribute ("value", hostileTexts[random.nextInt ((int) std::size (hostileTexts))]);
                            break;
                    }
                }
                state = binaryOf (xml);
                break;
            }
        }

        // The rig isn't rebuilt between cases, so each state lands on whatever the earlier ones
        // left behind.
        rig.load (state);
        const auto heard = rig.run (1);
        ASSERT_TRUE (heard.finite) << "case " << index;
        ASSERT_FALSE (heard.isConstantOffset()) << "case " << index << " froze the output at " << heard.highest;
    }

    // Nothing a mutated state did outlives loading a good one.
    rig.load (saved);
    // 200 blocks of 32 samples, about 133 ms, for the last mutated state to fade out before
    // measuring.
    rig.run (200);
    const auto heard = rig.run (100);
    EXPECT_GT (heard.rms(), 0.01);
    EXPECT_LT (std::abs (heard.mean()), 0.02);
}
