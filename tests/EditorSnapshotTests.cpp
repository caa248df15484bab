// The editor as a user sees it: rendered to PNG files in the build folder
// (build/editor-snapshots) at the lower limit, standard and upper limit
// scales, with the meters driven by real audio and with a knob's value bubble
// showing; the panel's thin strokes, the bubble and the resize corner at
// those sizes; and opened, resized and closed many times while other threads
// keep processing audio and saving the state.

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

/** Mean of the three colour channels of a pixel. */
float levelOf (juce::Colour pixel)
{
    return (float) (pixel.getRed() + pixel.getGreen() + pixel.getBlue()) / 3.0f;
}

/** The level of one screen pixel as the exact mean of the panel image over
    the area it covers (`perPixel` panel pixels on a side), each panel pixel
    weighted by how much of it lies inside. */
float areaMeanLevel (const juce::Image& panel, int x, int y, float perPixel)
{
    const float left = (float) x * perPixel, right = left + perPixel;
    const float top = (float) y * perPixel, bottom = top + perPixel;
    float sum = 0.0f, weights = 0.0f;
    for (int py = (int) top; (float) py < bottom; ++py)
        for (int px = (int) left; (float) px < right; ++px)
        {
            const float w = (juce::jmin (right, (float) px + 1.0f) - juce::jmax (left, (float) px))
                            * (juce::jmin (bottom, (float) py + 1.0f) - juce::jmax (top, (float) py));
            sum += w * levelOf (panel.getPixelAt (px, py));
            weights += w;
        }
    return sum / weights;
}

/** The value bubble a slider shows while it is pressed, wherever it was put. */
juce::BubbleComponent* findBubble (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* bubble = dynamic_cast<juce::BubbleComponent*> (child))
            return bubble;
        if (auto* inner = findBubble (*child))
            return inner;
    }
    return nullptr;
}

juce::MouseEvent pressAt (juce::Component& target, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys button { juce::ModifierKeys::leftButtonModifier };
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, button, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &target, &target, now, position, now, 1, false);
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

TEST_F (EditorPictureTest, ThinStrokesOfThePanelSurviveAtTheLowerLimit)
{
    // Engraved lettering and tick marks a pixel or less wide on screen: each
    // screen pixel must come close to the exact mean of the panel image it
    // covers, which strokes that break up or vanish do not.
    VelmorAudioProcessorEditor editor (processor);
    editor.setUiScale (Scale::lowerLimit);
    const auto picture = snapshot (editor);
    const auto& panel = editor.backgroundImage;
    ASSERT_TRUE (panel.isValid());

    const struct
    {
        const char* name;
        juce::Rectangle<float> canvasArea;
    } strokes[] = { { "title", { 200.0f, 14.0f, 160.0f, 38.0f } },     { "IN", { 20.0f, 190.0f, 32.0f, 18.0f } },
                    { "OUT", { 510.0f, 190.0f, 36.0f, 18.0f } },       { "input ticks", { 18.0f, 215.0f, 10.0f, 290.0f } },
                    { "output ticks", { 536.0f, 215.0f, 10.0f, 290.0f } }, { "maker", { 200.0f, 905.0f, 160.0f, 14.0f } } };
    const float perPixel = 2.0f / Scale::lowerLimit;
    for (const auto& stroke : strokes)
    {
        const auto onScreenArea = (stroke.canvasArea * Scale::lowerLimit).toNearestInt();
        float error = 0.0f;
        for (int y = onScreenArea.getY(); y < onScreenArea.getBottom(); ++y)
            for (int x = onScreenArea.getX(); x < onScreenArea.getRight(); ++x)
                error += std::abs (levelOf (picture.getPixelAt (x, y)) - areaMeanLevel (panel, x, y, perPixel));
        error /= (float) (onScreenArea.getWidth() * onScreenArea.getHeight());
        EXPECT_LT (error, 0.5f) << stroke.name;
    }
}

TEST_F (EditorPictureTest, ValueBubbleScalesWithThePanel)
{
    VelmorAudioProcessorEditor editor (processor);
    editor.timerCallback();
    auto bubbleHeightAt = [&] (float scale, const char* picture)
    {
        editor.setUiScale (scale);
        auto& knob = editor.brightnessKnob;
        knob.mouseDown (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));
        auto* bubble = findBubble (editor);
        if (bubble == nullptr)
            return 0.0f;
        EXPECT_TRUE (bubble->isVisible());
        writePng (snapshot (editor), picture);
        const auto onScreen = editor.getLocalArea (bubble->getParentComponent(), bubble->getBounds().toFloat());
        knob.mouseUp (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));
        return onScreen.getHeight();
    };
    const auto lower = bubbleHeightAt (Scale::lowerLimit, "lower-limit-value");
    const auto upper = bubbleHeightAt (Scale::upperLimit, "upper-limit-value");
    ASSERT_GT (lower, 0.0f) << "the press shows the bubble";
    EXPECT_NEAR (upper / lower, Scale::upperLimit / Scale::lowerLimit, 0.15f);
}

TEST_F (EditorPictureTest, ResizeCornerIsDrawnInThePanelColours)
{
    VelmorAudioProcessorEditor editor (processor);
    for (const auto scale : { Scale::lowerLimit, Scale::upperLimit })
    {
        editor.setUiScale (scale);
        auto* corner = editor.resizableCorner.get();
        ASSERT_NE (corner, nullptr);
        EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (editor.getWidth() - 18, editor.getHeight() - 18, 18, 18));
        EXPECT_EQ (&corner->getLookAndFeel(), &editor.panelLookAndFeel);

        // JUCE's own corner is light grey stripes; the panel's grip stays as dim as its engraving.
        const auto picture = snapshot (editor);
        float brightest = 0.0f;
        for (int y = corner->getY(); y < corner->getBottom(); ++y)
            for (int x = corner->getX(); x < corner->getRight(); ++x)
                brightest = juce::jmax (brightest, picture.getPixelAt (x, y).getBrightness());
        EXPECT_LT (brightest, 0.6f) << scale;
        EXPECT_GT (brightest, 0.25f) << "the grip shows at " << scale;
    }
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
