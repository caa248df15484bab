#include "FavoriteCarriers.h"

#include "CarrierTable.h"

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
    auto* file = settings.getUserSettings();
    if (file == nullptr)
        return {};
    // Each editor keeps its own copy of the file in memory. Reading the file
    // again picks up favourites another editor stored since, so a star clicked
    // here does not write over them; a copy with unsaved changes stands.
    if (! file->needsToBeSaved())
        file->reload();
    return parse (file->getValue (settingsKey, {}));
}

void save (juce::ApplicationProperties& settings, const std::set<int>& favourites)
{
    auto* file = settings.getUserSettings();
    if (file == nullptr)
        return;
    file->setValue (settingsKey, format (favourites));
    const juce::ScopedLock lock (file->getLock());
    file->saveIfNeeded();
}
} // namespace Velmor::FavoriteCarriers
