// The carrier browser opened from the carrier name between the chevrons, and
// the favourites it keeps in the editor's settings file.
#include "CarrierBrowserMenu.h"
#include "FavoriteCarriers.h"
#include "PluginEditor.h"

void VelmorAudioProcessorEditor::PocketHotspot::mouseEnter (const juce::MouseEvent&)
{
    if (owner->carrierMenuOpen)
        return;
    // With a close at 1000 ms, a hover at 1450 is still ignored and one at 1451 opens the browser.
    if (Velmor::CarrierBrowserMenu::hoverMayReopen (juce::Time::getMillisecondCounter(), owner->carrierMenuClosedAt))
        owner->showCarrierBrowser();
}

void VelmorAudioProcessorEditor::PocketHotspot::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown())
        owner->showCarrierBrowser();
}

juce::PopupMenu VelmorAudioProcessorEditor::buildCarrierBrowser()
{
    // Read again for each menu, and before carrierBrowserSource, which passes favoriteSet on by
    // reference.
    favoriteSet = loadFavoriteCarriers();
    auto menu = Velmor::CarrierBrowserMenu::build (carrierBrowserSource());
    menu.setLookAndFeel (&panelLookAndFeel);
    return menu;
}

void VelmorAudioProcessorEditor::showCarrierBrowser()
{
    // Hovering and clicking can both ask for the browser; the flag stops a second menu until
    // handleCarrierMenuResult clears it.
    if (carrierMenuOpen)
        return;
    carrierMenuOpen = true;
    // Kept so that carrierNamePressedWhileBrowserOpen can tell a later press from the one that
    // opened this menu.
    lastPressBeforeCarrierMenu = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&pocketHotspot)
                             .withMinimumWidth (Velmor::CarrierBrowserMenu::minimumWidth);
    // The callback runs after this method has returned, so it carries an EditorPointer, which the
    // handler tests for null before it touches the editor.
    buildCarrierBrowser().showMenuAsync (options, [editor = EditorPointer (this)] (int result)
                                         { handleCarrierMenuResult (editor, result); });
}

Velmor::CarrierBrowserMenu::Source VelmorAudioProcessorEditor::carrierBrowserSource()
{
    // Source refers to the box and the set, so both must outlive its use. The row callbacks run
    // later, from the open menu, and capture an EditorPointer instead.
    return { carrierBox, favoriteSet, panelTypeface,
             [editor = EditorPointer (this)] (int carrier)
             {
                 return [editor, carrier] (bool nowFavorite) { toggleFavoriteCarrier (editor, carrier, nowFavorite); };
             } };
}

void VelmorAudioProcessorEditor::addCarrierRow (juce::PopupMenu& menu, int index)
{
    Velmor::CarrierBrowserMenu::addCarrierRow (menu, carrierBrowserSource(), index);
}

std::set<int> VelmorAudioProcessorEditor::loadFavoriteCarriers()
{
    return Velmor::FavoriteCarriers::load (userSettings);
}

void VelmorAudioProcessorEditor::toggleFavoriteCarrier (EditorPointer editor, int carrier, bool nowFavorite)
{
    if (editor == nullptr)
        return;
    Velmor::FavoriteCarriers::setFavourite (editor->userSettings, editor->favoriteSet, carrier, nowFavorite);
}

void VelmorAudioProcessorEditor::handleCarrierMenuResult (EditorPointer editor, int result)
{
    if (editor == nullptr)
        return;
    // Must be cleared before the reopening below, since showCarrierBrowser returns at once while
    // it is set.
    editor->carrierMenuOpen = false;
    editor->carrierMenuClosedAt = juce::Time::getMillisecondCounter();
    // A row's result is its carrier index + 1, the same ID the combo box uses: 5 selects carrier
    // 4. Zero means the menu closed without a choice.
    if (result > 0)
        editor->carrierBox.setSelectedId (result, juce::sendNotificationAsync);
    else if (editor->carrierNamePressedWhileBrowserOpen())
        editor->showCarrierBrowser();
}

bool VelmorAudioProcessorEditor::carrierNamePressedWhileBrowserOpen() const
{
    // The press never reaches the hotspot: the open menu blocks it. The mouse
    // source still records where and when it went down.
    const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
    // An unchanged press time means the mouse has not gone down since the browser opened.
    if (mouse.getLastMouseDownTime() == lastPressBeforeCarrierMenu || ! pocketHotspot.isShowing())
        return false;
    // A null source component means the position is in screen coordinates.
    const auto press = pocketHotspot.getLocalPoint (nullptr, mouse.getLastMouseDownPosition());
    return pocketHotspot.getLocalBounds().toFloat().contains (press);
}
