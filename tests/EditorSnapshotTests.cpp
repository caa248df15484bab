// The editor as a user sees it: rendered to PNG files in the build folder
// (build/editor-snapshots) at the lower limit, standard and upper limit
// scales, with the meters driven by real audio; and opened, resized and
// closed many times while other threads keep processing audio and saving the
// state.

#include "EditorTestSupport.h"
#include "editor/CanvasLayout.h"
#include "editor/EditorScale.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace EditorTesting;
namespace Scale = Velmor::EditorScale;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void processSine (VelmorAudioProcessor& processor, juce::AudioBuffer<float>& buffer, float amplitude, int64_t& position)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
    {
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) position / sampleRate);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, i, value);
    }
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

/** Sum of the brightness over a rectangle of the picture. */
float brightnessOver (const juce::Image& image, juce::Rectangle<int> area)
{
    float sum = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();
    return sum;
}

/** A canvas rectangle in the pixels of an editor at the given scale. */
juce::Rectangle<int> onScreen (juce::Rectangle<float> canvasArea, float scale)
{
    return canvasArea.transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
}

class EditorPictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }
    void TearDown() override { processor.releaseResources(); }

    TemporarySettings settings;
    VelmorAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    int64_t position = 0;
};
} // namespace

TEST_F (EditorPictureTest, RendersAtItsThreeScalesWithTheMetersMoving)
{
    VelmorAudioProcessorEditor editor (processor);
    editor.timerCallback();

    // The input meter's area, just above its base, where any level lights it.
    const juce::Rectangle<float> inputMeterCanvas { 31.0f, 420.0f, 9.0f, 60.0f };
    const juce::Rectangle<float> outputMeterCanvas { 523.0f, 420.0f, 9.0f, 60.0f };
    const auto silent = snapshot (editor);
    const float silentInput = brightnessOver (silent, onScreen (inputMeterCanvas, 0.55f));
    const float silentOutput = brightnessOver (silent, onScreen (outputMeterCanvas, 0.55f));

    for (int block = 0; block < 8; ++block)
        processSine (processor, buffer, 0.5f, position);
    ASSERT_GT (processor.inputPeakLeft.load(), 0.4f);
    editor.timerCallback();

    const struct
    {
        float scale;
        const char* name;
        juce::Point<int> size;
    } scales[] = { { Scale::lowerLimit, "lower-limit", { 231, 388 } },
                   { Scale::upperLimit, "upper-limit", { 462, 776 } },
                   { Scale::standard, "standard", { 308, 517 } } };
    for (const auto& s : scales)
    {
        editor.setUiScale (s.scale);
        const auto picture = snapshot (editor);
        EXPECT_EQ (picture.getWidth(), s.size.x) << s.name;
        EXPECT_EQ (picture.getHeight(), s.size.y) << s.name;
        writePng (picture, s.name);
    }

    const auto playing = snapshot (editor);
    EXPECT_GT (brightnessOver (playing, onScreen (inputMeterCanvas, 0.55f)), silentInput + 5.0f);
    EXPECT_GT (brightnessOver (playing, onScreen (outputMeterCanvas, 0.55f)), silentOutput + 1.0f);
}

TEST_F (EditorPictureTest, CanvasShowsTheCarrierNameAndItsFillWithoutArt)
{
    VelmorAudioProcessorEditor editor (processor);
    setParameter (processor, "carrierType", 2.0f);
    editor.backgroundImage = {};
    editor.panelTypeface = nullptr;
    editor.timerCallback();
    editor.setUiScale (Scale::upperLimit);
    const auto picture = snapshot (editor);

    // The fill colour where nothing else is painted.
    EXPECT_EQ (picture.getPixelAt (230, 20), Velmor::CanvasLayout::canvasFill);
    // Carrier name in the accent colour, centred in its row.
    const auto nameArea = onScreen (Velmor::CanvasLayout::carrierArea.withTrimmedLeft (60).withTrimmedRight (60), Scale::upperLimit);
    bool accentFound = false;
    for (int y = nameArea.getY(); y < nameArea.getBottom() && ! accentFound; ++y)
        for (int x = nameArea.getX(); x < nameArea.getRight() && ! accentFound; ++x)
            accentFound = picture.getPixelAt (x, y).getBlue() > 200 && picture.getPixelAt (x, y).getRed() < 180;
    EXPECT_TRUE (accentFound);
    EXPECT_EQ (editor.brightnessLabel.getText(), "COUNT");
}

TEST_F (EditorPictureTest, OpeningAndClosingWhileAudioRunsIsSafe)
{
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> audioBuffer (2, blockSize);
        int64_t audioPosition = 0;
        while (running.load())
        {
            processSine (processor, audioBuffer, 0.3f, audioPosition);
            blocks.fetch_add (1);
        }
    });

    // A host saving the state from a thread of its own while the editor resizes.
    std::atomic<int> saves { 0 };
    std::thread host ([&]
    {
        while (running.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            saves.fetch_add (1);
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        auto editor = std::make_unique<VelmorAudioProcessorEditor> (processor);
        editor->timerCallback();
        editor->setUiScale (round % 2 == 0 ? Scale::upperLimit : Scale::lowerLimit);
        editor->textureKnob.setValue (round, juce::sendNotificationSync);
        if (round % 8 == 0)
            snapshot (*editor);
        pumpMessages();
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    running = false;
    audio.join();
    host.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (saves.load(), 0);
    EXPECT_TRUE (std::isfinite (processor.outputPeakLeft.load()));
}
