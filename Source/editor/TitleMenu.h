#pragma once

#include "EditorScale.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The menu behind the product title: the product header, two credit lines,
    the size presets, the default-size commands and "Copy diagnostics". */
namespace Velmor::TitleMenu
{
/** The title's click zone in canvas coordinates. */
inline const juce::Rectangle<int> titleArea { 195, 12, 170, 52 };
inline bool isInTitleArea (juce::Point<int> canvasPoint) { return titleArea.contains (canvasPoint); }

enum ItemId
{
    setDefaultSizeId = 2,
    resetSizeId = 3,
    firstSizePresetId = 5, ///< 5..8: "75%", "100%", "125%", "150%"
    copyDiagnosticsId = 9,
    developmentCreditId = 101,
    designCreditId = 102
};

/** 75 %, 100 %, 125 % and 150 % of the standard scale, as single-precision products. */
inline const std::array<float, 4> sizePresets { EditorScale::lowerLimit, EditorScale::standard,
                                                EditorScale::standard * 1.25f, EditorScale::upperLimit };
inline const std::array<const char*, 4> sizePresetNames { "75%", "100%", "125%", "150%" };

inline constexpr const char* headerText = "ONDREL 1.0.0";
inline constexpr const char* diagnosticsVersion = "1.0.1";
inline constexpr const char* developmentCredit = "Development: the Ondrel team";
inline constexpr const char* designCredit = "Design: the Ondrel team";
inline constexpr const char* setDefaultSizeText = "Set current size as default";
constexpr int minimumWidth = 210;
constexpr float fontHeight = 13.5f;
/** The menu's font: a plain default font, smaller than the panel's. */
juce::Font menuFont();

/** Index into sizePresets of the preset nearest to scale; a tie goes to the smaller. */
int nearestPreset (float scale);

/** The menu, with the preset nearest to the editor's current scale ticked. */
juce::PopupMenu build (float currentScale);

/** Menu width: at least 210, and wide enough for the longest of its texts that can be wide. */
int menuWidth();

/** The menu's target: centred on the canvas, just below the title zone, both given in screen coordinates. */
juce::Rectangle<int> targetArea (juce::Rectangle<int> canvasOnScreen, juce::Rectangle<int> titleOnScreen, int width);

/** Five lines, each ended by a line break: version, plug-in format, operating
    system, sample rate and block size, editor scale as a percentage of the standard one. */
juce::String diagnosticsText (juce::AudioProcessor::WrapperType wrapper, double sampleRate, int blockSize,
                              float uiScale);
} // namespace Velmor::TitleMenu
