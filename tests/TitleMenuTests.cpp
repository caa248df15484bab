// The title menu's pieces: its click zone, size presets, contents, placement
// and the diagnostics text it copies.
#include "editor/TitleMenu.h"

#include <gtest/gtest.h>

namespace
{
using namespace Velmor;

TEST (TitleMenu, ClickZoneIsTheTitleAtTheTopOfThePanel)
{
    struct Case { int x, y; bool inside; };
    // The zone is half-open: x from 195 up to but not including 365, y from 12 up to but not
    // including 64, so each edge is probed on both sides.
    const Case cases[] { { 195, 12, true }, { 364, 63, true }, { 280, 40, true }, { 365, 30, false },
                         { 200, 64, false }, { 194, 30, false }, { 280, 11, false } };
    for (const auto& c : cases)
        EXPECT_EQ (TitleMenu::isInTitleArea ({ c.x, c.y }), c.inside) << c.x << ", " << c.y;
}

TEST (TitleMenu, NearestPresetIsTickedWithTiesGoingToTheSmaller)
{
    // The two smallest presets, 0.4125 and 0.55, meet at 0.48125, which is 269.5 / 560, so widths
    // 269 and 270 fall on opposite sides.
    EXPECT_EQ (TitleMenu::nearestPreset (269.0f / 560.0f), 0);
    EXPECT_EQ (TitleMenu::nearestPreset (270.0f / 560.0f), 1);
    EXPECT_EQ (TitleMenu::nearestPreset (0.7f), 2);
    // Scales beyond either end of the table settle on the last or first preset.
    EXPECT_EQ (TitleMenu::nearestPreset (2.0f), 3);
    EXPECT_EQ (TitleMenu::nearestPreset (0.0f), 0);

    // A scale exactly halfway between the two smallest presets, in single precision.
    const auto& p = TitleMenu::sizePresets;
    const float tie = p[1] - (p[1] - p[0]) / 2;
    // Both distances must be exactly equal after rounding, or the next check would not exercise
    // the tie rule.
    ASSERT_EQ (tie - p[0], p[1] - tie);
    EXPECT_EQ (TitleMenu::nearestPreset (tie), 0);
}

TEST (TitleMenu, PresetsAreSinglePrecisionMultiplesOfTheStandardScale)
{
    EXPECT_EQ (TitleMenu::sizePresets[0], 0.55f * 0.75f);
    EXPECT_EQ (TitleMenu::sizePresets[1], 0.55f);
    // 0.6875 is 11/16, exact in binary, and 0.55f * 1.25f rounds to it.
    EXPECT_EQ (TitleMenu::sizePresets[2], 0.6875f);
    EXPECT_EQ (TitleMenu::sizePresets[3], 0.55f * 1.5f);
}

TEST (TitleMenu, HoldsHeaderCreditsSizesAndCommands)
{
    const auto menu = TitleMenu::build (0.6875f);
    // The pointers refer to items owned by the menu, so it has to outlive them.
    std::vector<const juce::PopupMenu::Item*> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (&it.getItem());
    // Fatal on a mismatch, because the fixed indices below would otherwise run past the end.
    ASSERT_EQ (items.size(), 9u);
    EXPECT_TRUE (items[0]->isSectionHeader);
    EXPECT_EQ (items[0]->text, "ONDREL 1.0.0");
    for (int i : { 1, 2 })
    {
        EXPECT_EQ (items[(size_t) i]->itemID, 100 + i);
        EXPECT_FALSE (items[(size_t) i]->isEnabled);
        EXPECT_TRUE (items[(size_t) i]->text.contains ("Ondrel team")) << items[(size_t) i]->text;
    }
    EXPECT_TRUE (items[3]->isSeparator);
    EXPECT_EQ (items[4]->text, "Size");
    ASSERT_NE (items[4]->subMenu, nullptr);
    const char* presetNames[] { "75%", "100%", "125%", "150%" };
    int id = 5;
    for (juce::PopupMenu::MenuItemIterator it (*items[4]->subMenu); it.next(); ++id)
    {
        EXPECT_EQ (it.getItem().itemID, id);
        EXPECT_EQ (it.getItem().text, presetNames[id - 5]);
        EXPECT_TRUE (it.getItem().isEnabled);
        // 0.6875 is the third preset, and ids start at 5, so only 5 + 2 = 7 is ticked.
        EXPECT_EQ (it.getItem().isTicked, id == 7);
    }
    // Four entries advance the id from 5 to 9; a shorter submenu would stop earlier.
    EXPECT_EQ (id, 9);
    EXPECT_EQ (items[5]->itemID, 2);
    EXPECT_EQ (items[5]->text, "Set current size as default");
    EXPECT_EQ (items[6]->itemID, 3);
    EXPECT_EQ (items[6]->text, "Reset to standard size");
    EXPECT_TRUE (items[7]->isSeparator);
    EXPECT_EQ (items[8]->itemID, 9);
    EXPECT_EQ (items[8]->text, "Copy diagnostics");
}

TEST (TitleMenu, OpensCentredOnThePanelJustBelowTheTitle)
{
    // At the standard scale with the canvas at screen (100, 50): the title zone is (207, 57, 94, 28).
    const juce::Rectangle<int> canvas (100, 50, 308, 517), title (207, 57, 94, 28);
    // The canvas centre is 100 + 154 = 254; half of 215 truncates to 107, giving x = 147. The top
    // is the title's bottom edge, 57 + 28 = 85.
    EXPECT_EQ (TitleMenu::targetArea (canvas, title, 215), juce::Rectangle<int> (100 + 154 - 107, 85, 215, 1));
    EXPECT_GE (TitleMenu::menuWidth(), 210);
    const juce::Font font (13.5f, juce::Font::plain);
    EXPECT_GE (TitleMenu::menuWidth(), (int) std::ceil (font.getStringWidthFloat ("Set current size as default")) + 40);
}

TEST (TitleMenu, DiagnosticsAreFiveLines)
{
    const auto os = juce::SystemStats::getOperatingSystemName();
    EXPECT_EQ (TitleMenu::diagnosticsText (juce::AudioProcessor::wrapperType_VST3, 48000.0, 512, 0.55f),
               "Ondrel 1.0.1\nFormat: VST3\nOS: " + os + "\nSample rate: 48000 Hz  Buffer: 512 smp\nUI scale: 100%\n");
    // With no rate or buffer size yet, the line stays and prints zeros.
    EXPECT_EQ (TitleMenu::diagnosticsText (juce::AudioProcessor::wrapperType_Standalone, 0.0, 0, 308.0f / 560.0f),
               "Ondrel 1.0.1\nFormat: Standalone\nOS: " + os + "\nSample rate: 0 Hz  Buffer: 0 smp\nUI scale: 100%\n");

    struct Case { int width; const char* percent; };
    // Percentages are relative to 0.55 and rounded to nearest: 270 / 560 / 0.55 is about 87.66%,
    // giving 88, while 269 gives about 87.34%, so 87.
    for (const auto& c : { Case { 462, "150%" }, Case { 270, "88%" }, Case { 269, "87%" }, Case { 385, "125%" } })
    {
        const auto text = TitleMenu::diagnosticsText (juce::AudioProcessor::wrapperType_VST3, 44100.0, 64,
                                                      (float) c.width / 560.0f);
        // The leading newline makes the whole last line match, not just its ending.
        EXPECT_TRUE (text.endsWith (juce::String ("\nUI scale: ") + c.percent + "\n")) << text;
        EXPECT_TRUE (text.contains ("Sample rate: 44100 Hz  Buffer: 64 smp\n")) << text;
    }
}
} // namespace
