/*
 * Draws one carrier's row and decides what a click on it does. getIdealSize and paint use the same
 * font, so the measured width suits the drawn name. mouseUp chooses by x position between flipping
 * the star and triggering the menu item. The row keeps its own isFavorite, so the star can change
 * without rebuilding the menu.
 */
#include "CarrierRow.h"

#include "PanelColours.h"

#include <cmath>

namespace
{
constexpr float fontHeight = 17.5f;
constexpr float kerning = 0.16f;
// paint leaves the name the row's width less 66, so at the ideal width it has 18 to spare.
constexpr int widthPadding = 84;
constexpr int rowHeight = 37;
constexpr float highlightCorner = 8.0f;

const juce::Colour favoriteStar { 0xffffd966 };
const auto idleText = juce::Colour::fromFloatRGBA (205.0f / 255, 218.0f / 255, 230.0f / 255, 0.82f);
const auto idleDot = juce::Colour::fromFloatRGBA (120.0f / 255, 135.0f / 255, 150.0f / 255, 0.55f);
const auto idleStar = juce::Colour::fromFloatRGBA (120.0f / 255, 135.0f / 255, 150.0f / 255, 0.4f);

// Ten corners 36 degrees apart, alternating between the two radii. i = 0 gives -pi/2, which points
// straight up because y grows downwards.
juce::Path starAt (float sx, float cy)
{
    constexpr int points = 10;
    constexpr float outerRadius = 6.5f, innerRadius = 2.7f;
    juce::Path star;
    for (int i = 0; i < points; ++i)
    {
        const auto r = i % 2 == 0 ? outerRadius : innerRadius;
        const auto a = ((float) i / 5.0f - 0.5f) * juce::MathConstants<float>::pi;
        const juce::Point<float> p (sx + r * std::cos (a), cy + r * std::sin (a));
        if (i == 0)
            star.startNewSubPath (p);
        else
            star.lineTo (p);
    }
    star.closeSubPath();
    return star;
}
} // namespace

// Passing false turns off JUCE's automatic triggering on a click; otherwise a click on the star
// would also choose the carrier.
CarrierRow::CarrierRow (juce::String carrierName, bool current, bool favorite, juce::Typeface::Ptr typeface,
                        std::function<void (bool)> favoriteToggled)
    : juce::PopupMenu::CustomComponent (false),
      name (std::move (carrierName)),
      isCurrent (current),
      isFavorite (favorite),
      panelTypeface (std::move (typeface)),
      onFavoriteToggled (std::move (favoriteToggled))
{
}

CarrierRow::~CarrierRow() = default;

void CarrierRow::getIdealSize (int& idealWidth, int& idealHeight)
{
    const auto font = Velmor::panelFont (panelTypeface, fontHeight, kerning);
    idealWidth = (int) std::ceil (font.getStringWidthFloat (name)) + widthPadding;
    idealHeight = rowHeight;
}

void CarrierRow::paint (juce::Graphics& g)
{
    const auto W = (float) juce::jmax (0, getWidth() - 10);
    const auto H = (float) juce::jmax (0, getHeight() - 2);
    // Centre of the highlight, which starts at y = 1: a row 37 high gives H = 35 and cy = 18.5.
    const auto cy = H / 2 + 1;
    const bool highlighted = isItemHighlighted();

    if (highlighted)
    {
        g.setColour (Velmor::PanelColours::rowHighlight);
        g.fillRoundedRectangle (5.0f, 1.0f, W, H, highlightCorner);
    }

    auto textColour = highlighted ? Velmor::PanelColours::rowTextHighlighted : idleText;
    auto dotColour = idleDot;
    if (isCurrent)
    {
        g.setColour (Velmor::PanelColours::tickedDotHalo);
        g.fillEllipse (17.0f, cy - 4.6f, 9.2f, 9.2f);
        // Comes after the highlight's choice, so the current carrier keeps the accent colour even
        // under the mouse.
        textColour = dotColour = Velmor::PanelColours::accent;
    }
    g.setColour (dotColour);
    g.fillEllipse (19.0f, cy - 2.6f, 5.2f, 5.2f);

    g.setFont (Velmor::panelFont (panelTypeface, fontHeight, kerning));
    g.setColour (textColour);
    // The name ends at W - 23 at the latest, clear of the star, whose left tip lies near W - 15.
    g.drawText (name, juce::Rectangle<float> (33.0f, 1.0f, juce::jmax (0.0f, W - 56), H),
                juce::Justification::centredLeft, true);

    const auto star = starAt (W - 9, cy);
    if (isFavorite)
    {
        g.setColour (favoriteStar);
        g.fillPath (star);
    }
    else
    {
        g.setColour (idleStar);
        g.strokePath (star, juce::PathStrokeType (1.0f));
    }
}

void CarrierRow::mouseUp (const juce::MouseEvent& e)
{
    if (e.x >= getWidth() - starZoneWidth)
    {
        // Flipped before the callback, which expects the new state; returning early skips
        // triggerMenuItem, which would close the menu.
        isFavorite = ! isFavorite;
        if (onFavoriteToggled)
            onFavoriteToggled (isFavorite);
        repaint();
        return;
    }
    triggerMenuItem();
}
