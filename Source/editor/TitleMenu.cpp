/*
 * Builds the popup menu for the product title and supplies its font, width, screen position and
 * diagnostics text. build() only fills in the items and their IDs; acting on a chosen ID is left
 * to whoever shows the menu. The functions keep no state, so scale, sample rate and block size
 * come in as arguments.
 */
#include "TitleMenu.h"

#include <cmath>

namespace Velmor::TitleMenu
{
namespace
{
constexpr int textPadding = 40;
} // namespace

juce::Font menuFont() { return juce::Font (fontHeight, juce::Font::plain); }

int nearestPreset (float scale)
{
    // A later preset must be strictly nearer to win: 0.6 is 0.05 from 0.55 and 0.0875 from 0.6875,
    // so index 1 stays.
    int nearest = 0;
    for (int i = 1; i < (int) sizePresets.size(); ++i)
        if (std::abs (scale - sizePresets[(size_t) i]) < std::abs (scale - sizePresets[(size_t) nearest]))
            nearest = i;
    return nearest;
}

juce::PopupMenu build (float currentScale)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (headerText);
    menu.addItem (developmentCreditId, developmentCredit, false);
    menu.addItem (designCreditId, designCredit, false);
    menu.addSeparator();

    const auto ticked = nearestPreset (currentScale);
    juce::PopupMenu sizes;
    // A preset's ID is its index plus 5, so "125%", index 2, comes back as 7.
    for (int i = 0; i < (int) sizePresets.size(); ++i)
        sizes.addItem (firstSizePresetId + i, sizePresetNames[(size_t) i], true, i == ticked);
    menu.addSubMenu ("Size", sizes);

    menu.addItem (setDefaultSizeId, setDefaultSizeText);
    menu.addItem (resetSizeId, "Reset to standard size");
    menu.addSeparator();
    menu.addItem (copyDiagnosticsId, "Copy diagnostics");
    return menu;
}

int menuWidth()
{
    const auto font = menuFont();
    auto width = minimumWidth;
    for (const auto* text : { developmentCredit, setDefaultSizeText })
        width = juce::jmax (width, (int) std::ceil (font.getStringWidthFloat (text)) + textPadding);
    return width;
}

juce::Rectangle<int> targetArea (juce::Rectangle<int> canvasOnScreen, juce::Rectangle<int> titleOnScreen, int width)
{
    // A canvas at x = 100, 308 wide, with a menu width of 210 puts the target at 100 + 154 - 105 =
    // 149.
    return { canvasOnScreen.getX() + canvasOnScreen.getWidth() / 2 - width / 2, titleOnScreen.getBottom(), width, 1 };
}

juce::String diagnosticsText (juce::AudioProcessor::WrapperType wrapper, double sampleRate, int blockSize,
                              float uiScale)
{
    // 0.6875 / 0.55 reads as 125; rounding hides small float errors.
    const auto percent = (int) std::nearbyint (uiScale / EditorScale::standard * 100.0f);
    return juce::String ("Ondrel ") + diagnosticsVersion + "\n"
           + "Format: " + juce::AudioProcessor::getWrapperTypeDescription (wrapper) + "\n"
           + "OS: " + juce::SystemStats::getOperatingSystemName() + "\n"
           + "Sample rate: " + juce::String (sampleRate, 0) + " Hz  Buffer: " + juce::String (blockSize) + " smp\n"
           + "UI scale: " + juce::String (percent) + "%\n";
}
} // namespace Velmor::TitleMenu
