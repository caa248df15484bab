/*
 * Creates the look and behaviour of the editor's controls, ties them to the processor's parameters
 * and places them on the canvas. setupControls configures the controls before making their
 * attachments, because an attachment writes the parameter's current value into its control
 * straight away. layoutControls assigns bounds in canvas units and records the areas that the
 * timer repaints. The chevron buttons change the selection in the carrier box, and the box's
 * attachment passes it on to the parameter.
 */
#include "PluginEditor.h"

#include "CanvasLayout.h"
#include "CarrierTable.h"
#include "PluginProcessor.h"

namespace
{
// Milliseconds before a value popup opened by hovering hides itself.
constexpr int popupHoverTimeoutMs = 2000;

// A heading in the carrier box, inserted just before the item firstItemId. Entries must be in
// ascending order, since setupControls walks the table once alongside the carriers.
struct CarrierHeading
{
    int firstItemId;
    const char* text;
};
// The IDs are the first indices in carrierCategories plus 1: Dynamic starts at carrier 15, hence
// 16. A change to the groups has to be made in both tables.
constexpr CarrierHeading carrierHeadings[] { { 1, "Noise" },     { 16, "Dynamic" }, { 26, "Texture" },
                                             { 66, "Ambience" }, { 87, "Glitch" },  { 97, "Metallic" } };

// Fixed places on the 560 x 940 canvas.
const juce::Rectangle<int> textureKnobBounds { 111, 170, 336, 336 };
const juce::Rectangle<int> bypassBounds { 26, 88, 121, 50 };
const juce::Rectangle<int> wetOnlyBounds { 416, 88, 121, 50 };
// The meter rectangles are repaint areas that enclose the painted bars with their halos: on the
// left these span x 31.4 to 39.3, inside 31 to 40.
const juce::Rectangle<int> inputMeterBounds { 31, 222, 9, 280 };
const juce::Rectangle<int> outputMeterBounds { 523, 222, 9, 280 };
// The faders lie over the meters at the same height, but wider: x 22 to 48 here against 31 to 40
// for the input meter.
const juce::Rectangle<int> inputFaderBounds { 22, 222, 26, 280 };
const juce::Rectangle<int> outputFaderBounds { 512, 222, 26, 280 };
constexpr int chevronWidth = 38;
constexpr int smallKnobSize = 96;

struct KnobCentre
{
    float x, y;
};
constexpr KnobCentre releaseCentre { 163.6f, 644.3f };
constexpr KnobCentre brightnessCentre { 399.5f, 644.1f };
constexpr KnobCentre widthCentre { 163.6f, 801.2f };
constexpr KnobCentre pitchCentre { 398.8f, 801.2f };
} // namespace

void VelmorAudioProcessorEditor::setupControls()
{
    setupKnob (textureKnob, textureLabel, "TEXTURE");
    setupKnob (pitchKnob, pitchLabel, "PITCH");
    setupKnob (widthKnob, widthLabel, "WIDTH");
    setupKnob (brightnessKnob, brightnessLabel, "BRIGHTNESS");
    setupKnob (releaseKnob, releaseLabel, "RELEASE");

    for (auto* knob : std::initializer_list<juce::Slider*> { &textureKnob, &pitchKnob, &widthKnob, &brightnessKnob,
                                                             &releaseKnob })
    {
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->setLookAndFeel (&panelLookAndFeel);
        setupValuePopup (*knob);
    }

    textureKnob.getProperties().set ("ondrelHero", true);

    // The canvas paints the captions, so the labels just hold text. This has to come after
    // setupKnob, which makes them visible.
    for (auto* label : { &textureLabel, &pitchLabel, &widthLabel, &brightnessLabel, &releaseLabel })
        label->setVisible (false);

    // Not opaque, so the canvas is painted beneath them and the panel shows through.
    for (auto* control : std::initializer_list<juce::Component*> { &textureKnob, &pitchKnob, &widthKnob, &brightnessKnob,
                                                                  &releaseKnob, &bypassButton, &wetOnlyButton,
                                                                  &carrierBox, &prevButton, &nextButton })
        control->setOpaque (false);

    // The values a Ctrl-click returns to, in the knob's own units. They are separate from the
    // double-click values, which come from the parameters, so a changed parameter default is not
    // picked up here.
    textureKnob.defaultValue = 75.0;
    textureKnob.setTextValueSuffix ("%");
    widthKnob.defaultValue = 100.0;
    widthKnob.setTextValueSuffix ("%");
    brightnessKnob.defaultValue = 50.0;
    brightnessKnob.setTextValueSuffix ("%");
    releaseKnob.defaultValue = 150.0;
    releaseKnob.setTextValueSuffix (" ms");

    const auto* heading = std::begin (carrierHeadings);
    for (int carrier = 0; carrier < Velmor::numCarriers; ++carrier)
    {
        const int itemId = carrier + 1;
        // The end test comes first because heading points past the table once Metallic has been
        // added. At carrier 15 the item ID is 16, so the Dynamic heading goes in ahead of that
        // item.
        if (heading != std::end (carrierHeadings) && heading->firstItemId == itemId)
            carrierBox.addSectionHeading ((heading++)->text);
        carrierBox.addItem (Velmor::carrierNames[(size_t) carrier], itemId);
    }
    carrierBox.setLookAndFeel (&panelLookAndFeel);
    canvas.addAndMakeVisible (carrierBox);

    prevButton.setComponentID ("prevChev");
    nextButton.setComponentID ("nextChev");
    prevButton.setLookAndFeel (&panelLookAndFeel);
    prevButton.onClick = [this] { selectPreviousCarrier(); };
    canvas.addAndMakeVisible (prevButton);
    nextButton.setLookAndFeel (&panelLookAndFeel);
    nextButton.onClick = [this] { selectNextCarrier(); };
    canvas.addAndMakeVisible (nextButton);

    for (auto* toggle : { &bypassButton, &wetOnlyButton })
    {
        toggle->setLookAndFeel (&panelLookAndFeel);
        canvas.addAndMakeVisible (*toggle);
    }

    canvas.addAndMakeVisible (pocketHotspot);

    textureAttachment = makeSliderAttachment ("texture", textureKnob);
    widthAttachment = makeSliderAttachment ("width", widthKnob);
    brightnessAttachment = makeSliderAttachment ("brightness", brightnessKnob);
    releaseAttachment = makeSliderAttachment ("release", releaseKnob);
    pitchAttachment = makeSliderAttachment ("pitch", pitchKnob);

    for (auto* fader : { &inputFader, &outputFader })
    {
        fader->setSliderStyle (juce::Slider::LinearVertical);
        fader->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        fader->setLookAndFeel (&panelLookAndFeel);
        setupValuePopup (*fader);
        fader->setRepaintsOnMouseActivity (true);
        canvas.addAndMakeVisible (*fader);
    }
    inputFader.setComponentID ("inFader");
    inputFader.defaultValue = 0.0;
    outputFader.setComponentID ("outFader");
    outputFader.defaultValue = 0.0;

    auto& state = processorRef.parameters;
    inputFaderAttachment = makeSliderAttachment ("inputGain", inputFader);
    outputFaderAttachment = makeSliderAttachment ("outputGain", outputFader);
    // The box must be filled before this: the attachment maps the parameter to an item by the
    // number of items and selects one at once.
    carrierAttachment = std::make_unique<ComboBoxAttachment> (state, "carrierType", carrierBox);
    bypassAttachment = std::make_unique<ButtonAttachment> (state, "bypass", bypassButton);
    wetOnlyAttachment = std::make_unique<ButtonAttachment> (state, "wetOnly", wetOnlyButton);
}

void VelmorAudioProcessorEditor::setupKnob (juce::Slider& knob, juce::Label& label, const juce::String& name)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    canvas.addAndMakeVisible (knob);
    label.setText (name, juce::dontSendNotification);
    canvas.addAndMakeVisible (label);
}

void VelmorAudioProcessorEditor::setupValuePopup (juce::Slider& slider)
{
    // On the canvas, so the bubble is drawn at the panel's scale like everything else.
    slider.setPopupDisplayEnabled (true, true, &canvas, popupHoverTimeoutMs);
    slider.setColour (juce::TooltipWindow::textColourId, Velmor::CanvasLayout::accentColour);
}

// Centres a small knob on the rounded point and keeps the unrounded centre in its properties. For
// RELEASE, 163.6 and 644.3 round to 164 and 644, so the 96-unit square starts at 116, 596 while
// the properties keep the fractions.
void VelmorAudioProcessorEditor::placeKnobAt (juce::Component& knob, float cx, float cy)
{
    const double x = cx, y = cy;
    knob.getProperties().set ("ondrelCx", x);
    knob.getProperties().set ("ondrelCy", y);
    knob.setBounds (juce::roundToInt (x) - smallKnobSize / 2, juce::roundToInt (y) - smallKnobSize / 2,
                    smallKnobSize, smallKnobSize);
}

std::unique_ptr<VelmorAudioProcessorEditor::SliderAttachment>
    VelmorAudioProcessorEditor::makeSliderAttachment (const juce::String& parameterId, juce::Slider& slider)
{
    // Made first, because it stores the parameter's default as the slider's double-click value;
    // the call below reads that back, so just the modifier key changes.
    auto attachment = std::make_unique<SliderAttachment> (processorRef.parameters, parameterId, slider);
    // The attachment makes an Alt-press return to the default as well, but Alt
    // starts the PITCH knob's fine drag; only a double-click resets.
    slider.setDoubleClickReturnValue (true, slider.getDoubleClickReturnValue(), juce::ModifierKeys());
    // The caller must keep the attachment, as destroying it ends the link, and must destroy it
    // before the slider.
    return attachment;
}

void VelmorAudioProcessorEditor::layoutControls()
{
    textureKnob.setBounds (textureKnobBounds);
    placeKnobAt (releaseKnob, releaseCentre.x, releaseCentre.y);
    placeKnobAt (brightnessKnob, brightnessCentre.x, brightnessCentre.y);
    placeKnobAt (widthKnob, widthCentre.x, widthCentre.y);
    placeKnobAt (pitchKnob, pitchCentre.x, pitchCentre.y);
    bypassButton.setBounds (bypassBounds);
    wetOnlyButton.setBounds (wetOnlyBounds);

    // Grown outwards to whole units: x 162 to 402 and y 87 to 139, which is 240 x 52.
    carrierRowArea = Velmor::CanvasLayout::carrierArea.getSmallestIntegerContainer();
    // A copy, because the calls below trim it, while timerCallback needs the whole row for
    // repainting. Two chevrons of 38 leave the hotspot x 200 to 364.
    auto row = carrierRowArea;
    prevButton.setBounds (row.removeFromLeft (chevronWidth));
    nextButton.setBounds (row.removeFromRight (chevronWidth));
    pocketHotspot.setBounds (row);

    // Deliberately without size: the canvas paints the name and pocketHotspot takes the clicks, so
    // the box serves to hold the list and the selection.
    carrierBox.setBounds ({});
    // Until these are set, timerCallback finds empty areas and repaints no meters.
    inputMeterArea = inputMeterBounds;
    outputMeterArea = outputMeterBounds;
    inputFader.setBounds (inputFaderBounds);
    outputFader.setBounds (outputFaderBounds);
}

void VelmorAudioProcessorEditor::selectPreviousCarrier()
{
    const int id = carrierBox.getSelectedId();
    // Stops at the first carrier instead of wrapping round; with nothing selected the ID is 0 and
    // nothing happens.
    if (id - 1 > 0)
        carrierBox.setSelectedId (id - 1, juce::sendNotificationAsync);
}

void VelmorAudioProcessorEditor::selectNextCarrier()
{
    const int id = carrierBox.getSelectedId();
    // Stops at the last carrier, whose ID equals numCarriers. With nothing selected, 0 + 1 selects
    // the first.
    if (id + 1 <= Velmor::numCarriers)
        carrierBox.setSelectedId (id + 1, juce::sendNotificationAsync);
}
