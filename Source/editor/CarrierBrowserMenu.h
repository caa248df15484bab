#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>

/** Builds the carrier browser: an optional FAVORITES section, then one submenu
    per category, each row a CarrierRow whose menu item id is its carrier index
    + 1. Names and the selected carrier come from the carrier combo box, whose
    item index is the carrier index. */
namespace Velmor::CarrierBrowserMenu
{
/** Makes the favourite-toggle callback of the row for one carrier. */
using ToggleFactory = std::function<std::function<void (bool)> (int carrier)>;

struct Source
{
    const juce::ComboBox& carrierBox;
    const std::set<int>& favourites;
    juce::Typeface::Ptr typeface;
    ToggleFactory toggleFor;
};

/** Appends the row of one carrier to `menu`. */
void addCarrierRow (juce::PopupMenu& menu, const Source& source, int carrier);

juce::PopupMenu build (const Source& source);

/** A category submenu's title: its name, a tab and its row count, which the
    panel look-and-feel draws as a dimmed count on the right. */
juce::String categoryTitle (const char* name, int count);

constexpr int minimumWidth = 180;

/** Hovering reopens the browser only once this long has passed since it
    closed, so the menu does not pop up again under a mouse that just chose. */
constexpr juce::uint32 hoverReopenDelayMs = 450;

/** Whether a hover at millisecond counter `now` may open the browser that last
    closed at `closedAt`; the counter may wrap between the two. */
constexpr bool hoverMayReopen (juce::uint32 now, juce::uint32 closedAt) noexcept
{
    return (juce::uint32) (now - closedAt) > hoverReopenDelayMs;
}
} // namespace Velmor::CarrierBrowserMenu
