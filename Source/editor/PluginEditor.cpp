#include "PluginEditor.h"

#include "CanvasLayout.h"
#include "EditorScale.h"
#include "EditorSettings.h"
#include "PluginProcessor.h"

namespace
{
namespace Scale = Velmor::EditorScale;

// Both names are keys in saved data, so renaming one would leave stored scales unread.
const juce::Identifier uiScaleProperty { "uiScale" };
const juce::String defaultUiScaleKey { "defaultUiScale" };
constexpr int timerIntervalMs = 33;
} // namespace

VelmorAudioProcessorEditor::VelmorAudioProcessorEditor (VelmorAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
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
    // Only the margins around the canvas show: a window off the canvas's aspect.
    g.fillAll (Velmor::CanvasLayout::canvasFill);
}

bool VelmorAudioProcessorEditor::keyPressed (const juce::KeyPress&)
{
    return false;
}

void VelmorAudioProcessorEditor::resized()
{
    const int canvasWidth = canvas.getWidth();
    const int canvasHeight = canvas.getHeight();
    if (canvasWidth == 0 || canvasHeight == 0 || getWidth() == 0 || getHeight() == 0)
        return;

    // The host may keep neither the aspect nor the limits: the whole canvas
    // stays in view, centred, at the largest scale that fits within the limits.
    const float scale = getUiScale();
    const auto marginX = (float) juce::roundToInt (((float) getWidth() - (float) canvasWidth * scale) * 0.5f);
    const auto marginY = (float) juce::roundToInt (((float) getHeight() - (float) canvasHeight * scale) * 0.5f);
    canvas.setBounds (0, 0, canvasWidth, canvasHeight);
    canvas.setTransform (juce::AffineTransform::scale (scale).translated (marginX, marginY));

    const juce::ScopedLock lock (processorRef.stateLock);
    if (auto& state = processorRef.parameters.state; state.isValid())
        state.setProperty (uiScaleProperty, (double) scale, nullptr);
}

float VelmorAudioProcessorEditor::getUiScale() const
{
    if (canvas.getWidth() <= 0)
        return Scale::standard;
    return Scale::fittedScale (getWidth(), getHeight());
}

void VelmorAudioProcessorEditor::setUiScale (float s)
{
    // Tested before limiting, so 0 or a negative scale gives the standard 0.55 and not the lower
    // limit.
    if (! std::isfinite (s) || s <= 0.0f)
        s = Scale::standard;
    s = Scale::limited (s);
    setSize (Scale::scaledLength (Scale::canvasWidth, s), Scale::scaledLength (contentHeight, s));
}

float VelmorAudioProcessorEditor::getDefaultUiScale()
{
    auto* settings = Velmor::EditorSettings::current (userSettings);
    if (settings == nullptr)
        return Scale::standard;
    // Text that is no number reads as 0 and so gives the lower limit.
    return Scale::limited ((float) settings->getDoubleValue (defaultUiScaleKey, (double) Scale::standard));
}

void VelmorAudioProcessorEditor::setDefaultUiScale (float s)
{
    Velmor::EditorSettings::update (userSettings, [s] (juce::PropertiesFile& settings)
                                    { settings.setValue (defaultUiScaleKey, (double) Scale::limited (s)); });
}

void VelmorAudioProcessorEditor::clearDefaultUiScale()
{
    Velmor::EditorSettings::update (userSettings,
                                    [] (juce::PropertiesFile& settings) { settings.removeValue (defaultUiScaleKey); });
}

VelmorAudioProcessorEditor::PocketHotspot::PocketHotspot (VelmorAudioProcessorEditor* editor) : owner (editor) {}
