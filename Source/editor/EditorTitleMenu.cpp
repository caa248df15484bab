// The menu behind the product title at the top of the panel.
#include "EditorScale.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TitleMenu.h"

namespace TitleMenu = Velmor::TitleMenu;

void VelmorAudioProcessorEditor::OndrelContent::mouseMove (const juce::MouseEvent& e)
{
    // The event position is relative to this component, so titleArea is compared in canvas units
    // whatever the window's scale.
    setMouseCursor (TitleMenu::isInTitleArea (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                               : juce::MouseCursor::NormalCursor);
}

void VelmorAudioProcessorEditor::OndrelContent::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag does not open the menu, even if it is released over the
    // title.
    if (e.mouseWasDraggedSinceMouseDown() || ! TitleMenu::isInTitleArea (e.getPosition()))
        return;
    owner->showTitleMenu();
}

void VelmorAudioProcessorEditor::showTitleMenu()
{
    auto menu = TitleMenu::build (getUiScale());
    menu.setLookAndFeel (&titleMenuLookAndFeel);
    const auto width = TitleMenu::menuWidth();
    // Both areas are converted to screen coordinates because the menu's target area is given in
    // those, not in canvas units.
    const auto target = TitleMenu::targetArea (canvas.localAreaToGlobal (canvas.getLocalBounds()),
                                               canvas.localAreaToGlobal (TitleMenu::titleArea), width);
    const auto options = juce::PopupMenu::Options().withTargetScreenArea (target).withMinimumWidth (TitleMenu::minimumWidth);
    // The call returns at once and the editor may be closed while the menu is open, so the
    // callback captures an EditorPointer in place of a bare this, and the handler tests it first.
    menu.showMenuAsync (options, [editor = EditorPointer (this)] (int result)
                        { handleTitleMenuResult (editor, result); });
}

juce::String VelmorAudioProcessorEditor::diagnosticsText() const
{
    return TitleMenu::diagnosticsText (processorRef.wrapperType, processorRef.getSampleRate(),
                                       processorRef.getBlockSize(), getUiScale());
}

void VelmorAudioProcessorEditor::handleTitleMenuResult (EditorPointer editor, int result)
{
    if (editor == nullptr)
        return;
    switch (result)
    {
        case TitleMenu::setDefaultSizeId:
            editor->setDefaultUiScale (editor->getUiScale());
            break;
        case TitleMenu::resetSizeId:
            editor->clearDefaultUiScale();
            editor->setUiScale (Velmor::EditorScale::standard);
            break;
        case TitleMenu::copyDiagnosticsId:
            juce::SystemClipboard::copyTextToClipboard (editor->diagnosticsText());
            break;
        default:
            // Preset ids are consecutive, so subtracting the first one gives the array index:
            // firstSizePresetId + 2 selects sizePresets[2]. The two bounds keep other results from
            // indexing the array, including the 0 that JUCE reports for a dismissed menu.
            if (result >= TitleMenu::firstSizePresetId
                && result < TitleMenu::firstSizePresetId + (int) TitleMenu::sizePresets.size())
                editor->setUiScale (TitleMenu::sizePresets[(size_t) (result - TitleMenu::firstSizePresetId)]);
            break;
    }
}
