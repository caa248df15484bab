/*
 * Paints the canvas around the controls and runs the timer that keeps its moving parts current. On
 * each tick the timer folds the processor's peak levels into decaying holds, marks the meters for
 * repainting and checks whether the carrier has changed. Painting happens later and reads the
 * holds, the carrier box and the brightness label as the timer left them.
 */
#include "PluginEditor.h"

#include "CanvasLayout.h"
#include "EditorScale.h"
#include "PluginProcessor.h"

namespace
{
namespace Layout = Velmor::CanvasLayout;

// Factor per timer tick: after a peak of 1.0, silence gives 0.85, then 0.7225, about 1.4 dB less
// each time.
constexpr float peakHoldDecay = 0.85f;
constexpr float glowChangeThreshold = 0.002f;
constexpr int repaintMargin = 4;

void repaintArea (juce::Component& canvas, juce::Rectangle<int> area)
{
    // An area that has not been laid out is empty; expanding it anyway would repaint an 8 x 8
    // patch around its corner.
    if (area.getWidth() > 0 && area.getHeight() > 0)
        canvas.repaint (area.expanded (repaintMargin));
}

juce::Font carrierNameFont()
{
    return juce::Font (14.5f, juce::Font::bold).withExtraKerningFactor (0.2f);
}

juce::Font captionFont (const juce::Typeface::Ptr& typeface, float kerning)
{
    constexpr float height = 15.5f;
    const auto font = typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height, juce::Font::plain);
    return font.withExtraKerningFactor (kerning);
}
} // namespace

VelmorAudioProcessorEditor::OndrelContent::OndrelContent (VelmorAudioProcessorEditor* editor) : owner (editor) {}

void VelmorAudioProcessorEditor::OndrelContent::paint (juce::Graphics& g)
{
    g.fillAll (Layout::canvasFill);

    const auto& image = owner->backgroundImage;
    background.draw (g, image, { 0, 0, image.getWidth(), Layout::backgroundSourceRows },
                     { 0.0f, 0.0f, (float) Velmor::EditorScale::canvasWidth, (float) Velmor::EditorScale::canvasHeight });

    // The combo box has empty bounds and shows nothing itself, so its text is painted here.
    auto carrierName = owner->carrierBox.getText();
    if (carrierName.isEmpty())
        carrierName = "AIR";
    const auto& area = Layout::carrierArea;
    g.setFont (carrierNameFont());
    // A soft shadow 0.8 units below, then the name itself.
    g.setColour (Layout::accentColour.withAlpha ((juce::uint8) 0x4c));
    g.drawText (carrierName, juce::Rectangle<float> (area.getX(), area.getY() + 14.8f, area.getWidth(), 20.0f),
                juce::Justification::centred, true);
    g.setColour (Layout::accentColour);
    g.drawText (carrierName, juce::Rectangle<float> (area.getX(), area.getY() + 14.0f, area.getWidth(), 20.0f),
                juce::Justification::centred, true);

    g.setColour (Layout::captionColour);
    for (size_t row = 0; row < Layout::knobCaptions.size(); ++row)
    {
        const auto& caption = Layout::knobCaptions[row];
        // This caption changes with the carrier, so it comes from the hidden label that
        // timerCallback updates; the others are fixed in the table.
        const auto text = (int) row == Layout::brightnessCaptionRow ? owner->brightnessLabel.getText()
                                                                     : juce::String (caption.text);
        g.setFont (captionFont (owner->panelTypeface, caption.kerning));
        // A box of 184 x 24 about the rounded centre: TEXTURE at 280.8 rounds to 281 and spans x
        // 189 to 373.
        g.drawText (text,
                    juce::Rectangle<float> ((float) juce::roundToInt (caption.centreX) - 92.0f,
                                            (float) juce::roundToInt (caption.centreY) - 12.0f, 184.0f, 24.0f),
                    juce::Justification::centred, true);
    }

    drawMeterBar (g, Layout::meterBarX[0], Layout::meterProportion (owner->inputPeakHold[0]));
    drawMeterBar (g, Layout::meterBarX[1], Layout::meterProportion (owner->inputPeakHold[1]));
    drawMeterBar (g, Layout::meterBarX[2], Layout::meterProportion (owner->outputPeakHold[0]));
    drawMeterBar (g, Layout::meterBarX[3], Layout::meterProportion (owner->outputPeakHold[1]));
}

void VelmorAudioProcessorEditor::OndrelContent::drawMeterBar (juce::Graphics& g, float x, float proportion) const
{
    struct Zone
    {
        float start, end;
        juce::Colour colour;
    };
    // On the 60 dB scale the colour changes at -18 dBFS (0.7) and at -2.4 dBFS (0.96).
    const Zone zones[] { { 0.0f, 0.7f, Layout::meterLowColour },
                         { 0.7f, 0.96f, Layout::meterMidColour },
                         { 0.96f, 1.0f, Layout::meterHighColour } };

    for (const auto& zone : zones)
    {
        const float top = juce::jmin (zone.end, proportion);
        // Without this test a zone the level does not reach would still get the halo below, which
        // is 2.4 units high even for an empty bar.
        if (! (zone.start < top))
            continue;
        const float yTop = Layout::meterBaseY - top * Layout::meterFullHeight;
        const float height = (Layout::meterBaseY - zone.start * Layout::meterFullHeight) - yTop;

        g.setColour (zone.colour.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (x - 1.2f, yTop - 1.2f, Layout::meterBarWidth + 2.4f, height + 2.4f, 1.5f);
        g.setColour (zone.colour);
        g.fillRect (x, yTop, Layout::meterBarWidth, height);
    }
}

void VelmorAudioProcessorEditor::timerCallback()
{
    // Rises to a new peak at once and falls by the decay factor otherwise. Relaxed loads are
    // enough, as no other data is read on the strength of the value.
    auto hold = [] (float& held, const std::atomic<float>& peak)
    { held = juce::jmax (held * peakHoldDecay, peak.load (std::memory_order_relaxed)); };

    hold (inputPeakHold[0], processorRef.inputPeakLeft);
    hold (inputPeakHold[1], processorRef.inputPeakRight);

    const float glow = juce::jmax (inputPeakHold[0], inputPeakHold[1]);
    // Compared with the glow last shown rather than the last tick's, so slow changes add up until
    // they pass the threshold.
    if (std::abs (glow - lastGlow) > glowChangeThreshold)
    {
        lastGlow = glow;
        panelLookAndFeel.heroGlow = glow;
        textureKnob.repaint();
    }

    hold (outputPeakHold[0], processorRef.outputPeakLeft);
    hold (outputPeakHold[1], processorRef.outputPeakRight);

    repaintArea (canvas, inputMeterArea);
    repaintArea (canvas, outputMeterArea);

    // With nothing selected the ID is 0; it is treated as 1, the first carrier, so index is not
    // negative.
    const int selectedId = juce::jmax (carrierBox.getSelectedId(), 1);
    const int index = selectedId - 1;
    if (index != lastCarrierIndex)
    {
        lastCarrierIndex = index;
        repaintArea (canvas, carrierRowArea);
        // This just marks the area. Painting follows after the callback returns, when the label
        // text set below is already in place.
        canvas.repaint (Layout::brightnessCaptionArea);
    }
    if (index != lastCaptionIndex)
    {
        brightnessLabel.setText (Layout::brightnessCaptionFor (selectedId), juce::dontSendNotification);
        lastCaptionIndex = index;
    }
}
