/*
 * Fills the editor's image and typeface members from embedded data and the resources folder, and
 * passes them on to panelLookAndFeel for drawing.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "EditorAssets.h"

void VelmorAudioProcessorEditor::loadEditorAssets()
{
    namespace Assets = Velmor::EditorAssets;

    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::psd_panel_png, BinaryData::psd_panel_pngSize);
    panelTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::OutfitMedium_ttf,
                                                             (size_t) BinaryData::OutfitMedium_ttfSize);
    panelLookAndFeel.panelTypeface = panelTypeface;
    panelLookAndFeel.lampImage = juce::ImageCache::getFromMemory (BinaryData::pill_overlay_png,
                                                                  BinaryData::pill_overlay_pngSize);
    const auto manifest = juce::String::fromUTF8 (BinaryData::assetmanifest_json, BinaryData::assetmanifest_jsonSize);

    panelLookAndFeel.grainImage = Assets::makeGrainTexture();

    heroFrames = Assets::loadHeroFrames (Assets::findResourcesFolder(), Assets::readFilmstripLayout (manifest));
    heroFrameCount = (int) heroFrames.size();
    // Only the address of the member vector is handed over, so heroFrames must stay alive and
    // unchanged while the look-and-feel draws from it. Null stands for "no frames".
    panelLookAndFeel.heroFrames = heroFrames.empty() ? nullptr : &heroFrames;
}
