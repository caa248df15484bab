#pragma once

#include "CarrierBrowserMenu.h"
#include "CustomSliders.h"
#include "OndrelLookAndFeel.h"
#include "PanelBackground.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>
#include <vector>

class VelmorAudioProcessor;

/** The plug-in window: a fixed 560 x 940 canvas drawn at a user-chosen scale
    that keeps the aspect 560 : 940. Every control is a child of the canvas, so
    the canvas transform scales them all. A host that sizes the window off that
    aspect or beyond the limits gets the whole canvas, centred on the panel's
    colour, at the largest scale within the limits that fits.

    The scale an editor opens at: the instance's "uiScale" in the plug-in state,
    else the user's "defaultUiScale" from the editor's settings file, else the
    standard 0.55; always limited to 0.75 .. 1.5 times the standard. Every
    resize writes the scale the canvas then has back into "uiScale".

    Message thread only. It reaches the processor through parameter attachments,
    the "uiScale" property (under the processor's state lock) and the four meter
    values (relaxed atomic loads); nothing it does blocks the audio thread.

    Members are public because the panel's look-and-feel, the carrier browser,
    the title menu and the tests reach them directly. */
class VelmorAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Timer
{
public:
    using OndrelLookAndFeel = Velmor::OndrelLookAndFeel;
    using TitleMenuLookAndFeel = Velmor::TitleMenuLookAndFeel;

    /** The 560 x 940 component that carries every control and paints the panel
        image, the carrier name, the knob captions and the level meters. */
    class OndrelContent : public juce::Component
    {
    public:
        explicit OndrelContent (VelmorAudioProcessorEditor* editor);
        void paint (juce::Graphics& g) override;
        /** One meter bar with its left edge at x and its height as a proportion 0..1 of full scale. */
        void drawMeterBar (juce::Graphics& g, float x, float proportion) const;
        /** A pointing hand over the title, which opens the title menu when clicked. */
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        VelmorAudioProcessorEditor* owner;
        /** The editor's backgroundImage as shown at the current scale. */
        Velmor::PanelBackground background;
    };

    /** The clickable carrier name between the chevrons; it paints nothing. */
    class PocketHotspot : public juce::Component
    {
    public:
        explicit PocketHotspot (VelmorAudioProcessorEditor* editor);
        /** Opens the carrier browser on hover, unless it closed less than 450 ms ago. */
        void mouseEnter (const juce::MouseEvent& e) override;
        /** Opens the carrier browser on a click that was not a drag. */
        void mouseUp (const juce::MouseEvent& e) override;

        VelmorAudioProcessorEditor* owner;
    };

    explicit VelmorAudioProcessorEditor (VelmorAudioProcessor& processorToEdit);
    ~VelmorAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    /** Every 33 ms: meter holds, the TEXTURE knob's glow, the carrier row and the BRIGHTNESS caption. */
    void timerCallback() override;

    /** The scale the canvas is drawn at: the largest at which it fits the
        window whole, limited; the standard scale when the canvas has no width. */
    float getUiScale() const;
    /** Resizes the window to scale s, limited; s that is not a positive number gives the standard scale. */
    void setUiScale (float s);
    /** The user's default scale from the settings file, limited; the standard scale when there is none. */
    float getDefaultUiScale();
    /** Stores s, limited, as the user's default scale and saves the settings file. */
    void setDefaultUiScale (float s);
    /** Removes the user's default scale from the settings file. */
    void clearDefaultUiScale();

    /** Fills backgroundImage, panelTypeface, heroFrames and the look-and-feel's images. */
    void loadEditorAssets();
    /** Places the controls on the canvas; the layout never changes afterwards. */
    void layoutControls();
    void selectPreviousCarrier();
    void selectNextCarrier();

    using EditorPointer = juce::Component::SafePointer<VelmorAudioProcessorEditor>;

    /** Shows the carrier browser below the carrier name, unless it is showing already. */
    void showCarrierBrowser();
    /** The browser's menu, with the favourites freshly read from the settings file. */
    juce::PopupMenu buildCarrierBrowser();
    void addCarrierRow (juce::PopupMenu& menu, int index);
    std::set<int> loadFavoriteCarriers();
    /** A row's star was clicked. Menus outlive editors, so these callbacks hold
        only a safe pointer and do nothing once the editor is gone. */
    static void toggleFavoriteCarrier (EditorPointer editor, int carrier, bool nowFavorite);
    /** The browser closed, with the chosen carrier's item ID or 0 when dismissed.
        JUCE dismisses a menu on any press outside it; when that press was on the
        carrier name (hover opened the browser, and the user then clicks the
        name), the browser opens again at once. */
    static void handleCarrierMenuResult (EditorPointer editor, int result);
    /** The mouse was pressed on the carrier name since the browser opened. */
    bool carrierNamePressedWhileBrowserOpen() const;

    /** Shows the title menu centred on the panel, just below the title. */
    void showTitleMenu();
    static void handleTitleMenuResult (EditorPointer editor, int result);
    /** The five lines "Copy diagnostics" puts on the clipboard. */
    juce::String diagnosticsText() const;

    VelmorAudioProcessor& processorRef;
    OndrelLookAndFeel panelLookAndFeel;
    OndrelContent canvas;
    juce::Image backgroundImage;
    std::vector<juce::Image> heroFrames;
    int heroFrameCount = 0;
    juce::Typeface::Ptr panelTypeface;
    bool carrierMenuOpen = false;
    juce::uint32 carrierMenuClosedAt = 0;
    /** When the mouse was last pressed before the browser opened; a later
        press is one made while it showed. */
    juce::Time lastPressBeforeCarrierMenu;
    PocketHotspot pocketHotspot;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    Velmor::ResetSlider textureKnob;
    juce::Label textureLabel;
    std::unique_ptr<SliderAttachment> textureAttachment;
    Velmor::ResetSlider widthKnob;
    juce::Label widthLabel;
    std::unique_ptr<SliderAttachment> widthAttachment;
    Velmor::ResetSlider brightnessKnob;
    juce::Label brightnessLabel;
    std::unique_ptr<SliderAttachment> brightnessAttachment;
    int lastCaptionIndex = -1;
    Velmor::ResetSlider releaseKnob;
    juce::Label releaseLabel;
    std::unique_ptr<SliderAttachment> releaseAttachment;
    Velmor::PitchSlider pitchKnob;
    juce::Label pitchLabel;
    std::unique_ptr<SliderAttachment> pitchAttachment;

    /** Holds the carrier selection (item ID = carrier index + 1); it has no area and is never drawn. */
    juce::ComboBox carrierBox;
    std::unique_ptr<ComboBoxAttachment> carrierAttachment;

    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };

    juce::ToggleButton bypassButton { "BYPASS" };
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    juce::ToggleButton wetOnlyButton { "WET ONLY" };
    std::unique_ptr<ButtonAttachment> wetOnlyAttachment;

    /** Decaying meter holds, left then right, as linear peak levels. */
    float inputPeakHold[2] {};
    float lastGlow = -1.0f;
    float outputPeakHold[2] {};

    juce::Rectangle<int> inputMeterArea, outputMeterArea;

    Velmor::ResetSlider inputFader;
    Velmor::ResetSlider outputFader;
    std::unique_ptr<SliderAttachment> inputFaderAttachment;
    std::unique_ptr<SliderAttachment> outputFaderAttachment;

    juce::Rectangle<int> carrierRowArea;
    int lastCarrierIndex = -1;

    /** The editor's per-user settings file, opened on first use. */
    juce::ApplicationProperties userSettings;
    int contentHeight = 940;
    TitleMenuLookAndFeel titleMenuLookAndFeel;
    std::set<int> favoriteSet;

private:
    Velmor::CarrierBrowserMenu::Source carrierBrowserSource();
    void setupControls();
    void setupKnob (juce::Slider& knob, juce::Label& label, const juce::String& name);
    void setupValuePopup (juce::Slider& slider);
    void placeKnobAt (juce::Component& knob, float cx, float cy);
    std::unique_ptr<SliderAttachment> makeSliderAttachment (const juce::String& parameterId, juce::Slider& slider);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorAudioProcessorEditor)
};
