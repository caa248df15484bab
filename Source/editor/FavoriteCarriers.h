#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <set>

/** The user's favourite carriers, kept in the editor's settings file under
    "favoriteCarriers" as ascending decimal indices joined by commas ("3,17,95").
    The stored text is outside input: any text reads as a valid set. */
namespace Velmor::FavoriteCarriers
{
inline constexpr const char* settingsKey = "favoriteCarriers";

/** Every comma-separated piece read as a leading decimal number (a piece
    without one counts as 0); values outside the carrier range are dropped. */
std::set<int> parse (const juce::String& text);
juce::String format (const std::set<int>& favourites);

/** The stored set, as the file holds it now (another editor may have changed
    it); empty when there is no settings file. */
std::set<int> load (juce::ApplicationProperties& settings);
/** Adds or removes one carrier in the set the file holds now (so favourites
    another editor stored meanwhile stay), writes it at once and leaves
    `favourites` equal to it; without a file, changes `favourites` only. */
void setFavourite (juce::ApplicationProperties& settings, std::set<int>& favourites, int carrier, bool isFavourite);
} // namespace Velmor::FavoriteCarriers
