#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One carrier in the carrier browser: a dot that marks the selected carrier,
    the carrier's name and a star on the right. Clicking the name chooses the
    carrier and closes the menu; clicking the star (the right 28 pixels) turns
    the favourite on or off and leaves the menu open. */
struct CarrierRow : public juce::PopupMenu::CustomComponent
{
    CarrierRow (juce::String carrierName, bool current, bool favorite, juce::Typeface::Ptr typeface,
                std::function<void (bool)> favoriteToggled);
    ~CarrierRow() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    /** Width of the star's click zone at the row's right edge. */
    static constexpr int starZoneWidth = 28;

    juce::String name;
    bool isCurrent;
    bool isFavorite;
    juce::Typeface::Ptr panelTypeface;
    std::function<void (bool)> onFavoriteToggled;
};
