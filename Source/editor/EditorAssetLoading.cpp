#include "PluginEditor.h"

#include "EditorAssets.h"

#if __has_include("BinaryData.h")
 #include "BinaryData.h"
 #define ONDREL_HAS_EMBEDDED_ART 1
#else
 #define ONDREL_HAS_EMBEDDED_ART 0
#endif

void VelmorAudioProcessorEditor::loadEditorAssets()
{
    namespace Assets = Velmor::EditorAssets;

#if ONDREL_HAS_EMBEDDED_ART
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::psd_panel_png, BinaryData::psd_panel_pngSize);
    panelTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::OutfitMedium_ttf,
                                                             (size_t) BinaryData::OutfitMedium_ttfSize);
    panelLookAndFeel.panelTypeface = panelTypeface;
    panelLookAndFeel.lampImage = juce::ImageCache::getFromMemory (BinaryData::pill_overlay_png,
                                                                  BinaryData::pill_overlay_pngSize);
    const juce::String manifest (juce::CharPointer_UTF8 (BinaryData::assetmanifest_json),
                                 (size_t) BinaryData::assetmanifest_jsonSize);
#else
    const juce::String manifest;
#endif

    panelLookAndFeel.grainImage = Assets::makeGrainTexture();

    heroFrames = Assets::loadHeroFrames (Assets::findResourcesFolder(), Assets::readFilmstripLayout (manifest));
    heroFrameCount = (int) heroFrames.size();
    panelLookAndFeel.heroFrames = heroFrames.empty() ? nullptr : &heroFrames;
}
