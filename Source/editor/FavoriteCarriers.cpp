/*
 * Turns a set of carrier indices into one line of text and back, and keeps it in the shared
 * settings file. Loading goes through EditorSettings::current and parse. A change goes through
 * EditorSettings::update, whose callback parses the fresh text, edits the set and formats it
 * again. The std::set sorts and drops duplicates, so "17,3,3" comes back as "3,17" when both are
 * carrier indices.
 */
#include "FavoriteCarriers.h"

#include "CarrierTable.h"
#include "EditorSettings.h"

namespace Velmor::FavoriteCarriers
{
namespace
{
// atoi's reading of a piece: optional white space and sign, then digits; no
// digits gives 0. Values far beyond an int saturate instead of overflowing.
int leadingInteger (const juce::String& piece)
{
    auto p = piece.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    juce::int64 value = 0;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        // Capping at each digit keeps the next step within int64: at most 2147483647 * 10 + 9.
        value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), std::numeric_limits<int>::max());
        ++p;
    }
    return (int) (negative ? -value : value);
}
} // namespace

std::set<int> parse (const juce::String& text)
{
    std::set<int> favourites;
    if (text.isEmpty())
        return favourites;
    juce::StringArray pieces;
    pieces.addTokens (text, ",", "");
    for (const auto& piece : pieces)
        if (const auto carrier = leadingInteger (piece); isCarrierIndex (carrier))
            favourites.insert (carrier);
    return favourites;
}

juce::String format (const std::set<int>& favourites)
{
    juce::StringArray pieces;
    for (auto carrier : favourites)
        pieces.add (juce::String (carrier));
    return pieces.joinIntoString (",");
}

std::set<int> load (juce::ApplicationProperties& settings)
{
    auto* file = EditorSettings::current (settings);
    if (file == nullptr)
        return {};
    return parse (file->getValue (settingsKey, {}));
}

void setFavourite (juce::ApplicationProperties& settings, std::set<int>& favourites, int carrier, bool isFavourite)
{
    auto apply = [carrier, isFavourite] (std::set<int>& set)
    {
        if (isFavourite)
            set.insert (carrier);
        else
            set.erase (carrier);
    };
    // The caller's set is replaced before the edit, so a carrier another editor stored survives
    // even if this copy never held it.
    const bool stored = EditorSettings::update (settings, [&] (juce::PropertiesFile& file)
                                                {
                                                    favourites = parse (file.getValue (settingsKey, {}));
                                                    apply (favourites);
                                                    file.setValue (settingsKey, format (favourites));
                                                });
    // The callback may have run already (the write failed) or not at all (no lock); inserting or
    // erasing twice changes nothing.
    if (! stored)
        apply (favourites);
}
} // namespace Velmor::FavoriteCarriers
