/*
 * Turns the combo box's carriers and the favourite set into a popup menu. build lists the
 * favourites first, then fills a submenu for each category, and both go through addCarrierRow, so
 * a carrier has the same id wherever it is listed.
 */
#include "CarrierBrowserMenu.h"

#include "CarrierCategories.h"
#include "CarrierRow.h"
#include "CarrierTable.h"

namespace Velmor::CarrierBrowserMenu
{
void addCarrierRow (juce::PopupMenu& menu, const Source& source, int carrier)
{
    const auto name = source.carrierBox.getItemText (carrier);
    // getItemText takes an index but getSelectedId gives an ID, hence the + 1; with nothing
    // selected the ID is 0 and no row matches.
    const bool isCurrent = carrier + 1 == source.carrierBox.getSelectedId();
    const bool isFavorite = source.favourites.count (carrier) > 0;
    auto row = std::make_unique<CarrierRow> (name, isCurrent, isFavorite, source.typeface,
                                             source.toggleFor ? source.toggleFor (carrier) : nullptr);
    menu.addCustomItem (carrier + 1, std::move (row), nullptr, name);
}

juce::String categoryTitle (const char* name, int count)
{
    return juce::String (name) + "\t" + juce::String (count);
}

juce::PopupMenu build (const Source& source)
{
    juce::PopupMenu menu;
    if (! source.favourites.empty())
    {
        menu.addSectionHeader ("FAVORITES");
        for (auto carrier : source.favourites)
            if (isCarrierIndex (carrier))
                addCarrierRow (menu, source, carrier);
        menu.addSeparator();
    }

    const auto current = source.carrierBox.getSelectedId();
    for (const auto& category : carrierCategories)
    {
        // For 40 rows this gives 3 columns of at most 14, with breaks after i = 13 and i = 27 and
        // 12 rows left for the last.
        const auto split = columnSplitFor (category.count);
        juce::PopupMenu submenu;
        for (int i = 0; i < category.count; ++i)
        {
            addCarrierRow (submenu, source, category.firstIndex + i);
            if (split.breaksAfter (i, category.count))
                submenu.addColumnBreak();
        }
        menu.addSubMenu (categoryTitle (category.name, category.count), std::move (submenu), true, juce::Image(),
                         category.contains (current - 1));
    }
    return menu;
}
} // namespace Velmor::CarrierBrowserMenu
