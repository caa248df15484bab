// Static mode: the carrier itself, gated by the input while the host plays.

#include "SampleFixtures.h"

#include <gtest/gtest.h>

using namespace SampleFixtures;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 480; // 10 ms
constexpr float silence = 1e-9f;

class StaticRig
{
public:
    StaticRig()
    {
        processor.setPlayHead (&playHead);
        for (const auto& [id, value] : { std::pair { "staticMode", 1.0f }, std::pair { "wetOnly", 1.0f },
                                         std::pair { "texture", 100.0f }, std::pair { "carrierType", 0.0f },
                                         std::pair { "release", 100.0f } })
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        processor.prepareToPlay (hostRate, blockSize);
    }
    ~StaticRig() { processor.setPlayHead (nullptr); }

    /** Output peak of blocks with the given input level. */
    float run (int blocks, float inputLevel)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, inputLevel); // steady, so upsampling keeps its level
            processor.processBlock (buffer, midi);
            playHead.advance (blockSize, hostRate);
            peak = std::max (peak, std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize)));
        }
        return peak;
    }

    ScriptedPlayHead playHead;
    VelmorAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};
} // namespace

TEST (StaticMode, IsSilentWhileTheTransportIsStoppedOrAbsent)
{
    StaticRig rig;
    rig.playHead.playing = false;
    EXPECT_EQ (rig.run (20, 0.3f), 0.0f);
    rig.playHead.present = false;
    EXPECT_EQ (rig.run (20, 0.3f), 0.0f);
}

TEST (StaticMode, OpensWithInputWhilePlayingAndFadesWithTheRelease)
{
    StaticRig rig;
    EXPECT_GT (rig.run (20, 0.3f), 0.01f) << "the carrier sounds while input is present";

    // Release of 100 ms: once the input stops, the gate itself (not the wet
    // chain's tail after it) falls by exp (-10 ms / 100 ms) a block.
    const double perBlock = std::exp (-(double) blockSize / hostRate / 0.1);
    auto& gate = rig.processor.core.staticGateEnvelope;
    rig.run (1, 0.0f);
    EXPECT_GT (gate[0], 0.7f) << "the carrier fades rather than stopping at once";
    for (int block = 2; block <= 5; ++block)
    {
        const auto before = gate;
        rig.run (1, 0.0f);
        for (size_t channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (gate[channel] / before[channel], perBlock, 0.005) << "block " << block;
    }
    // After about 9.2 x 0.1 s the gate has closed completely.
    rig.run (100, 0.0f);
    // Only the wet chain's own filter tails remain.
    EXPECT_LT (rig.run (5, 0.0f), silence);
    EXPECT_EQ (rig.processor.core.staticGateEnvelope[0], 0.0f);
    EXPECT_EQ (rig.processor.core.staticGateEnvelope[1], 0.0f);

    // Input below 0.001 keeps it closed.
    EXPECT_LT (rig.run (10, 0.0005f), silence);
    EXPECT_GT (rig.run (10, 0.3f), 0.01f);
}
