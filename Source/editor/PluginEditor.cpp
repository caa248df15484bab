#include "PluginEditor.h"

#include "EditorScale.h"
#include "EditorSettings.h"
#include "PluginProcessor.h"

namespace
{
namespace Scale = Velmor::EditorScale;

const juce::Identifier uiScaleProperty { "uiScale" };
const juce::String defaultUiScaleKey { "defaultUiScale" };
constexpr int timerIntervalMs = 33;
} // namespace

VelmorAudioProcessorEditor::VelmorAudioProcessorEditor (VelmorAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      processorRef (processor),
      canvas (this),
      pocketHotspot (this)
{
    setWantsKeyboardFocus (true);

    canvas.setSize (Scale::canvasWidth, Scale::canvasHeight);
    contentHeight = Scale::canvasHeight;
    addAndMakeVisible (canvas);

    userSettings.setStorageParameters (Velmor::EditorSettings::storageOptions());

    setResizable (true, true);
    // The resize corner is the editor's own child; it takes the panel's look from here.
    setLookAndFeel (&panelLookAndFeel);
    // Through the constrainer itself: JUCE's setResizeLimits would also squeeze
    // the still empty window to the minimum size and store that as its scale.
    getConstrainer()->setSizeLimits (Scale::scaledLength (Scale::canvasWidth, Scale::lowerLimit),
                     Scale::scaledLength (Scale::canvasHeight, Scale::lowerLimit),
                     Scale::scaledLength (Scale::canvasWidth, Scale::upperLimit),
                     Scale::scaledLength (Scale::canvasHeight, Scale::upperLimit));
    getConstrainer()->setFixedAspectRatio ((double) Scale::canvasWidth / (double) Scale::canvasHeight);

    const double defaultScale = getDefaultUiScale();
    float scale;
    {
        const juce::ScopedLock lock (processorRef.stateLock);
        // Any type may come in with a loaded state: text that is no number reads as 0.
        scale = (float) (double) processorRef.parameters.state.getProperty (uiScaleProperty, defaultScale);
    }
    scale = Scale::limited (scale);
    // From 0 x 0, so resized() runs at once, scales the canvas and writes "uiScale" back.
    setSize (Scale::scaledLength (Scale::canvasWidth, scale), Scale::scaledLength (Scale::canvasHeight, scale));

    loadEditorAssets();
    setupControls();
    layoutControls();
    startTimer (timerIntervalMs);
}

VelmorAudioProcessorEditor::~VelmorAudioProcessorEditor()
{
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();
    for (auto* control : std::initializer_list<juce::Component*> { &textureKnob, &pitchKnob, &widthKnob, &brightnessKnob,
                                                                  &releaseKnob, &bypassButton, &wetOnlyButton,
                                                                  &prevButton, &nextButton, &carrierBox, this })
        control->setLookAndFeel (nullptr);
}

void VelmorAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

bool VelmorAudioProcessorEditor::keyPressed (const juce::KeyPress&)
{
    return false;
}

void VelmorAudioProcessorEditor::resized()
{
    const int canvasWidth = canvas.getWidth();
    const int width = getWidth();
    if (canvasWidth == 0 || width == 0)
        return;

    float scale = (float) width / (float) canvasWidth;
    if (! std::isfinite (scale) || scale <= 0.0f)
        scale = Scale::standard;

    canvas.setBounds (0, 0, canvasWidth, canvas.getHeight());
    canvas.setTransform (juce::AffineTransform::scale (scale));

    const juce::ScopedLock lock (processorRef.stateLock);
    if (auto& state = processorRef.parameters.state; state.isValid())
        state.setProperty (uiScaleProperty, (double) scale, nullptr);
}

float VelmorAudioProcessorEditor::getUiScale() const
{
    if (canvas.getWidth() <= 0)
        return Scale::standard;
    return (float) getWidth() / (float) canvas.getWidth();
}

void VelmorAudioProcessorEditor::setUiScale (float s)
{
    if (! std::isfinite (s) || s <= 0.0f)
        s = Scale::standard;
    s = Scale::limited (s);
    setSize (Scale::scaledLength (Scale::canvasWidth, s), Scale::scaledLength (contentHeight, s));
}

float VelmorAudioProcessorEditor::getDefaultUiScale()
{
    auto* settings = userSettings.getUserSettings();
    if (settings == nullptr)
        return Scale::standard;
    // Text that is no number reads as 0 and so gives the lower limit.
    return Scale::limited ((float) settings->getDoubleValue (defaultUiScaleKey, (double) Scale::standard));
}

void VelmorAudioProcessorEditor::setDefaultUiScale (float s)
{
    if (auto* settings = userSettings.getUserSettings())
    {
        settings->setValue (defaultUiScaleKey, (double) Scale::limited (s));
        settings->saveIfNeeded();
    }
}

void VelmorAudioProcessorEditor::clearDefaultUiScale()
{
    if (auto* settings = userSettings.getUserSettings())
    {
        settings->removeValue (defaultUiScaleKey);
        settings->saveIfNeeded();
    }
}

VelmorAudioProcessorEditor::PocketHotspot::PocketHotspot (VelmorAudioProcessorEditor* editor) : owner (editor) {}
