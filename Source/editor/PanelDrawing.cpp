/*
 * Paints the pieces of the panel's look: popup menus and their rows, hover chevrons, toggles, the
 * value bubble, faders and the resize corner. The functions keep no state; what they need, such as
 * the typeface and the lamp image, comes in as arguments, and the colours come from PanelColours.
 * Within each function later shapes cover earlier ones, so fills come before rims and shadows
 * before the shapes that cast them. The popup row's size and its drawing share the constants below
 * and have to be changed together.
 */
#include "PanelDrawing.h"

#include "PanelColours.h"

#include <cmath>

namespace Velmor::PanelDrawing
{
namespace
{
constexpr float popupCorner = 11.0f;
constexpr float rowCorner = 8.0f;
// Used for rows with a submenu and for measuring every row; other rows are drawn at
// plainRowFontHeight.
constexpr float rowFontHeight = 16.5f;
constexpr float plainRowFontHeight = 17.5f;
constexpr float countFontHeight = 13.5f;
constexpr float rowKerning = 0.16f;
constexpr int rowHeight = 37;
constexpr int separatorWidth = 60;
constexpr int separatorHeight = 9;
// Room beside the name. drawPopupRow() takes 52 of it from a submenu row, leaving 48 for the
// count, and 44 from a plain row, where the rest absorbs the larger font.
constexpr int rowWidthPadding = 100;

constexpr float dotSize = 5.2f;
constexpr float haloSize = 9.2f;

// Lamp and label centres are canvas coordinates; drawToggle() subtracts the button's origin.
const juce::Point<float> bypassLampCentre { 52.9f, 112.7f };
const juce::Point<float> wetOnlyLampCentre { 443.8f, 112.7f };
const juce::Point<float> bypassLabelCentre { 94.3f, 112.3f };
const juce::Point<float> wetOnlyLabelCentre { 486.0f, 112.3f };
constexpr float labelWidth = 160.0f;
constexpr float labelHeight = 18.0f;
constexpr float labelFontHeight = 12.0f;
constexpr float labelKerning = 0.14f;
constexpr float labelShadowDrop = 0.8f;

constexpr float pointerInset = 24.0f;
constexpr float pointerLength = 10.0f;
constexpr float pointerHalfHeight = 7.0f;
constexpr float pointerShadowDrop = 1.2f;

// Keeps a very small component from producing a rectangle of negative size; the position is left
// as given.
juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

void strokeOpenPath (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float thickness)
{
    juce::Path path;
    bool first = true;
    for (auto p : points)
    {
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// x is the left edge of the dot, not its centre, while cy is its vertical centre.
void fillRowDot (juce::Graphics& g, float x, float cy, bool ticked)
{
    if (ticked)
    {
        g.setColour (PanelColours::tickedDotHalo);
        // The halo is 4 units wider than the dot, so starting 2 units further left centres it.
        g.fillEllipse (x - 2.0f, cy - haloSize / 2, haloSize, haloSize);
    }
    g.setColour (ticked ? PanelColours::accent : PanelColours::rowDot);
    g.fillEllipse (x, cy - dotSize / 2, dotSize, dotSize);
}
} // namespace

MenuRowText splitMenuRowText (const juce::String& text)
{
    const auto tab = text.indexOfChar ('\t');
    if (tab < 0)
        return { text, {} };
    return { text.substring (0, tab), text.substring (tab + 1) };
}

juce::Rectangle<float> reducedBy (juce::Rectangle<float> rect, float d)
{
    return nonNegative (rect.getX() + d, rect.getY() + d, rect.getWidth() - 2 * d, rect.getHeight() - 2 * d);
}

void drawPopupBackground (juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (PanelColours::popupOuter);
    // Fills the square corners too, which the rounded shapes below leave uncovered.
    g.fillRect (bounds);
    g.setColour (PanelColours::popupInner);
    g.fillRoundedRectangle (reducedBy (bounds, 1.0f), popupCorner);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    // Strokes are centred on their outline, so this one covers 1 to 2 units from the edge and the
    // rim below covers 0 to 1; the two lie side by side.
    g.drawRoundedRectangle (reducedBy (bounds, 1.5f), popupCorner, 1.0f);
    g.setColour (PanelColours::popupRim);
    g.drawRoundedRectangle (reducedBy (bounds, 0.5f), popupCorner, 1.0f);
}

void drawPopupRow (juce::Graphics& g, juce::Rectangle<int> area, const PopupRow& row,
                   const juce::Typeface::Ptr& typeface)
{
    // The inset leaves a 2-unit gap between the highlights of neighbouring rows. All offsets below
    // count from this rectangle, not from area.
    const auto r = nonNegative ((float) area.getX() + 5, (float) area.getY() + 1,
                                (float) area.getWidth() - 10, (float) area.getHeight() - 2);
    const auto cy = r.getCentreY();
    const auto right = r.getRight();

    if (row.isSeparator)
    {
        g.setColour (PanelColours::separator);
        g.fillRect (nonNegative (r.getX() + 8, cy, r.getWidth() - 16, 1.0f));
        return;
    }

    if (row.isHighlighted)
    {
        g.setColour (PanelColours::rowHighlight);
        g.fillRoundedRectangle (r, rowCorner);
    }

    // A tick outranks the highlight, so a ticked row under the mouse keeps the accent colour and
    // shows the hover only by its background.
    const auto textColour = row.isTicked        ? PanelColours::accent
                            : row.isHighlighted ? PanelColours::rowTextHighlighted
                                                : PanelColours::rowText;
    const auto [name, count] = splitMenuRowText (row.text);

    // A submenu row shows no dot; a tick inside it is visible only through the colour of its name
    // and arrow.
    if (row.hasSubMenu)
    {
        g.setFont (panelFont (typeface, rowFontHeight, rowKerning));
        g.setColour (textColour);
        g.drawText (name, nonNegative (r.getX() + 14, r.getY(), r.getWidth() - 42, r.getHeight()),
                    juce::Justification::centredLeft, true);

        if (count.isNotEmpty())
        {
            g.setFont (panelFont (typeface, countFontHeight));
            g.setColour (PanelColours::categoryCount);
            // Ends 24 units from the right, clear of the arrow, which starts at 16.5.
            g.drawText (count, nonNegative (r.getX(), r.getY(), r.getWidth() - 24, r.getHeight()),
                        juce::Justification::centredRight, false);
        }

        g.setColour (textColour.withAlpha ((juce::uint8) 0xb2));
        strokeOpenPath (g, { { right - 16.5f, cy - 4 }, { right - 12, cy }, { right - 16.5f, cy + 4 } }, 1.4f);
        return;
    }

    // The dot ends at 19.2 and its halo at 21.2, so the name starting at 28 clears both. A count
    // in the text is not drawn on these rows.
    fillRowDot (g, r.getX() + 14, cy, row.isTicked);
    g.setFont (panelFont (typeface, plainRowFontHeight, rowKerning));
    g.setColour (textColour);
    g.drawText (name, nonNegative (r.getX() + 28, r.getY(), r.getWidth() - 34, r.getHeight()),
                juce::Justification::centredLeft, true);
}

juce::Point<int> idealPopupRowSize (const juce::String& text, bool isSeparator, const juce::Typeface::Ptr& typeface)
{
    if (isSeparator)
        return { separatorWidth, separatorHeight };
    const auto font = panelFont (typeface, rowFontHeight, rowKerning);
    // Only the name is measured; the count has to fit in the padding. A name 80.3 wide gives 81 +
    // 100 = 181.
    const auto nameWidth = font.getStringWidthFloat (splitMenuRowText (text).name);
    return { (int) std::ceil (nameWidth) + rowWidthPadding, rowHeight };
}

int comboBoxPopupColumns (int numItems)
{
    constexpr int itemsPerColumn = 20;
    // Rounds up: 20 items give one column, 21 give two. An empty list would give 0, which jmax
    // raises to 1.
    return juce::jmax (1, (numItems + itemsPerColumn - 1) / itemsPerColumn);
}

void drawChevron (juce::Graphics& g, juce::Rectangle<int> buttonBounds, bool pointsLeft, bool highlighted)
{
    if (! highlighted)
        return;
    const auto centre = buttonBounds.toFloat().getCentre();
    const auto cx = centre.x, cy = centre.y;
    // The sign mirrors the shape: pointing left, the arms start at cx + 3 and the tip is at cx -
    // 3.
    const auto side = pointsLeft ? 3.0f : -3.0f;
    g.setColour (PanelColours::chevron);
    strokeOpenPath (g, { { cx + side, cy - 6 }, { cx - side, cy }, { cx + side, cy + 6 } }, 1.8f);
}

void drawToggle (juce::Graphics& g, const ToggleLook& toggle, const juce::Image& lampImage,
                 const juce::Typeface::Ptr& typeface)
{
    // With the button at 40, 100 in the canvas, the BYPASS lamp is centred at 12.9, 12.7 within
    // the button.
    const auto lampCentre = (toggle.isBypass ? bypassLampCentre : wetOnlyLampCentre) - toggle.canvasOrigin;
    // An off toggle that is not hovered draws no lamp at all; hovering shows it at half strength,
    // and being on outranks hovering.
    if (lampImage.isValid() && (toggle.isOn || toggle.isHighlighted))
    {
        // The sprite is shown at half its pixel size, so 88 pixels fill 44 units. The width sets
        // both sides, which expects a square image.
        const auto size = (float) lampImage.getWidth() * 0.5f;
        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (toggle.isOn ? 1.0f : 0.5f);
        g.drawImage (lampImage, juce::Rectangle<float> (size, size).withCentre (lampCentre),
                     juce::RectanglePlacement::stretchToFit);
    }

    const auto labelCentre = (toggle.isBypass ? bypassLabelCentre : wetOnlyLabelCentre) - toggle.canvasOrigin;
    const auto box = juce::Rectangle<float> (labelWidth, labelHeight).withCentre (labelCentre);
    g.setFont (panelFont (typeface, labelFontHeight, labelKerning, true));

    if (toggle.isOn)
    {
        g.setColour (PanelColours::accent.withAlpha ((juce::uint8) 0x4c));
        // A faint copy just below the label, drawn first so that the full-strength text covers it.
        g.drawText (toggle.text, box.translated (0.0f, labelShadowDrop), juce::Justification::centred, true);
        g.setColour (PanelColours::accent);
    }
    else
    {
        g.setColour (toggle.isHighlighted ? PanelColours::accent.withAlpha ((juce::uint8) 0x80)
                                          : PanelColours::toggleLabelOff);
    }
    g.drawText (toggle.text, box, juce::Justification::centred, true);
}

void drawValueBubble (juce::Graphics& g, juce::Rectangle<float> body)
{
    g.setColour (PanelColours::popupOuter);
    g.fillRoundedRectangle (body, 6.0f);
    g.setColour (PanelColours::menuBackground);
    // The inset leaves the darker fill visible as a 1-unit edge; the radius shrinks with it to
    // keep the corners even.
    g.fillRoundedRectangle (reducedBy (body, 1.0f), 5.5f);
    g.setColour (PanelColours::menuHighlightedBackground);
    g.drawRoundedRectangle (reducedBy (body, 1.0f), 5.5f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    g.drawRoundedRectangle (reducedBy (body, 1.5f), 5.0f, 1.0f);
}

// thumbY must be in the same coordinates as track, and the pointer is not held within the track.
void drawFader (juce::Graphics& g, juce::Rectangle<int> track, float thumbY, bool isInputFader, bool showPointer)
{
    const auto x = (float) track.getX(), y = (float) track.getY();
    const auto w = (float) track.getWidth(), h = (float) track.getHeight();
    g.setColour (PanelColours::faderTrack);
    g.fillRoundedRectangle (x + w / 2 - 1, y, 2.0f, h, 1.0f);

    if (! showPointer)
        return;

    // The pointer's place is measured from the track's left side for the input fader and from its
    // right side otherwise. For a track 60 wide at x = 0, the input pointer runs from 24 to 14,
    // any other from 36 to 46.
    const auto base = isInputFader ? x + pointerInset : x + w - pointerInset;
    const auto tip = isInputFader ? base - pointerLength : base + pointerLength;
    juce::Path pointer;
    pointer.addTriangle (tip, thumbY, base, thumbY - pointerHalfHeight, base, thumbY + pointerHalfHeight);

    g.setColour (PanelColours::faderPointerShadow);
    g.fillPath (pointer, juce::AffineTransform::translation (0.0f, pointerShadowDrop));
    g.setColour (PanelColours::faderPointer);
    g.fillPath (pointer);
}

void drawResizeCorner (juce::Graphics& g, int w, int h, bool active)
{
    const auto width = (float) w, height = (float) h;
    // Scales with the corner but never gets thinner than one unit: a size of 30 gives 1.8, a size
    // of 16 gives 1.
    const auto thickness = juce::jmax (1.0f, juce::jmin (width, height) * 0.06f);
    g.setColour (active ? PanelColours::resizeGripActive : PanelColours::resizeGrip);
    // Each line joins the bottom and right edges at this fraction of the corner's size.
    for (const auto along : { 0.45f, 0.65f, 0.85f })
    {
        // For a 20 x 20 corner, 0.45 runs from 9, 19 to 19, 9. Larger fractions give shorter lines
        // nearer the corner.
        const juce::Line<float> grip (width * along, height - 1.0f, width - 1.0f, height * along);
        // Both ends are pulled in by one thickness to keep the strokes off the window's edges.
        g.drawLine (grip.withShortenedStart (thickness).withShortenedEnd (thickness), thickness);
    }
}
} // namespace Velmor::PanelDrawing
