// The panel look-and-feel's drawing pieces, drawn into images and checked
// where a picture alone would not show a fault.
#include "editor/EditorAssets.h"
#include "editor/HeroKnobPictures.h"
#include "editor/KnobDrawing.h"
#include "editor/PanelBackground.h"
#include "editor/PanelColours.h"
#include "editor/PanelDrawing.h"

#include "ImageChecks.h"

#include <gtest/gtest.h>

namespace
{
using namespace ImageChecks;
using namespace Velmor;

TEST (PanelDrawing, MenuRowTextSplitsAtTheFirstTab)
{
    struct Case { const char* text; const char* name; const char* count; };
    // Only the first tab separates: "A\tB\tC" keeps its second tab in the count. Text without a
    // tab is all name, and a leading tab gives an empty name.
    const Case cases[] { { "NOISE\t15", "NOISE", "15" }, { "Copy diagnostics", "Copy diagnostics", "" },
                         { "A\tB\tC", "A", "B\tC" }, { "\t7", "", "7" }, { "", "", "" } };
    for (const auto& c : cases)
    {
        const auto split = PanelDrawing::splitMenuRowText (c.text);
        EXPECT_EQ (split.name, juce::String (c.name)) << c.text;
        EXPECT_EQ (split.count, juce::String (c.count)) << c.text;
    }
}

TEST (PanelDrawing, IdealRowSizeMeasuresTheNameOnly)
{
    // A separator has a fixed size of 60 by 9 instead of one measured from its text.
    EXPECT_EQ (PanelDrawing::idealPopupRowSize ("x", true, nullptr), juce::Point<int> (60, 9));
    const auto withCount = PanelDrawing::idealPopupRowSize ("TEXTURE\t40", false, nullptr);
    // The count adds nothing to the width, so it has to fit into the fixed allowance beside the
    // name.
    EXPECT_EQ (withCount, PanelDrawing::idealPopupRowSize ("TEXTURE", false, nullptr));
    EXPECT_EQ (withCount.y, 37);
    auto font = juce::Font (16.5f, juce::Font::plain);
    // JUCE takes the kerning as a share of the font height: 0.16 of 16.5 adds 2.64 pixels to each
    // letter. This font has to stay the same as the one rows are measured with, or the width below
    // no longer matches.
    font.setExtraKerningFactor (0.16f);
    // The text width is rounded up before the fixed 100 is added, so a fraction of a pixel cannot
    // cut the name short.
    EXPECT_EQ (withCount.x, (int) std::ceil (font.getStringWidthFloat ("TEXTURE")) + 100);
}

TEST (PanelDrawing, ComboBoxPopupHasOneColumnPerTwentyItems)
{
    EXPECT_EQ (PanelDrawing::comboBoxPopupColumns (116), 6);
    // An empty list still gets one column, and exactly twenty items still fit into it.
    for (int n : { 0, 1, 20 })
        EXPECT_EQ (PanelDrawing::comboBoxPopupColumns (n), 1) << n;
    // The first item past a full column opens the next one.
    EXPECT_EQ (PanelDrawing::comboBoxPopupColumns (21), 2);
}

TEST (PanelDrawing, RowsTooSmallForTheirInsetsDrawWithoutFailing)
{
    auto image = blankImage (40, 40);
    juce::Graphics g (image);
    // The insets are 5 at each side and 1 above and below, so these rows have less than nothing
    // left inside: a width of 9 leaves -1, a height of 1 leaves -1, a width of 5 leaves -5.
    for (auto area : { juce::Rectangle<int> (0, 0, 0, 0), juce::Rectangle<int> (2, 2, 9, 1),
                       juce::Rectangle<int> (2, 2, 5, 40) })
        for (bool subMenu : { false, true })
            for (bool separator : { false, true })
                PanelDrawing::drawPopupRow (g, area, { separator, true, true, subMenu, "NOISE\t15" }, nullptr);
    PanelDrawing::drawPopupBackground (g, 0, 0);
    PanelDrawing::drawPopupBackground (g, 1, 1);
    // Nothing is compared here; the test passes when all the calls above return without a crash or
    // a failed check.
    SUCCEED();
}

TEST (PanelDrawing, SeparatorIsAHairlineAcrossTheRowCentre)
{
    auto image = blankImage (200, 9);
    {
        juce::Graphics g (image);
        // All flags are set and a text is given, to show that a separator draws its line and none
        // of the rest.
        PanelDrawing::drawPopupRow (g, image.getBounds(), { true, true, true, true, "ignored" }, nullptr);
    }
    // r = (5, 1, 190, 7), cy = 4.5: the line covers x 13..187 between y 4.5 and 5.5.
    EXPECT_GT (image.getPixelAt (100, 4).getAlpha(), 0);
    // The one-pixel line covers half of row 4 and half of row 5. Both must show something, but
    // neither has the line's full alpha.
    EXPECT_GT (image.getPixelAt (100, 5).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 2).getAlpha(), 0);
    // Columns 10 and 190 lie inside the row's rectangle, which spans 5 to 195, but beyond the ends
    // of the line. They show that the line is inset further than the row.
    EXPECT_EQ (image.getPixelAt (10, 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (190, 4).getAlpha(), 0);
}

TEST (PanelDrawing, TickedRowShowsTheAccentDotAndAnUntickedRowTheDimOne)
{
    auto drawDot = [] (bool ticked)
    {
        auto image = blankImage (200, 37);
        juce::Graphics g (image);
        // The empty text leaves the dot as the row's only content.
        PanelDrawing::drawPopupRow (g, image.getBounds(), { false, false, ticked, false, "" }, nullptr);
        return image;
    };
    // r = (5, 1, 190, 35): the dot is centred on (21.6, 18.5).
    EXPECT_EQ (drawDot (true).getPixelAt (21, 18), PanelColours::accent);
    // Only the alpha is compared, because the colour of a translucent pixel can round when it is
    // stored premultiplied.
    EXPECT_EQ (drawDot (false).getPixelAt (21, 18).getAlpha(), PanelColours::rowDot.getAlpha());
    // The centre of pixel (18, 18) is 3.1 to the left of the dot's centre. That is outside the dot
    // itself, so a ticked row shows its halo there and an unticked row shows nothing.
    EXPECT_GT (drawDot (true).getPixelAt (18, 18).getAlpha(), 0) << "the halo reaches beyond the dot";
    EXPECT_EQ (drawDot (false).getPixelAt (18, 18).getAlpha(), 0);
}

TEST (PanelDrawing, ChevronsShowOnlyWhileHighlightedAndPointTheirOwnWay)
{
    const juce::Rectangle<int> bounds (0, 0, 38, 52);
    auto draw = [&] (bool left, bool highlighted)
    {
        auto image = blankImage (38, 52);
        juce::Graphics g (image);
        PanelDrawing::drawChevron (g, bounds, left, highlighted);
        return image;
    };
    EXPECT_TRUE (isBlank (draw (true, false)));
    EXPECT_TRUE (isBlank (draw (false, false)));
    // Centre (19, 26): "<" has its tip at x 16, ">" at x 22.
    EXPECT_GT (draw (true, true).getPixelAt (16, 26).getAlpha(), 100);
    // The clear pixel at the opposite tip is what tells the directions apart; a chevron drawn the
    // wrong way round would fill it.
    EXPECT_EQ (draw (true, true).getPixelAt (22, 26).getAlpha(), 0);
    EXPECT_GT (draw (false, true).getPixelAt (22, 26).getAlpha(), 100);
    EXPECT_EQ (draw (false, true).getPixelAt (16, 26).getAlpha(), 0);
}

TEST (PanelDrawing, ToggleLampFollowsStateAndHover)
{
    // The lamp is opaque white, so the alpha read back is the opacity the lamp was drawn with.
    const auto lamp = filledImage (88, 88, juce::Colours::white);
    auto lampAlpha = [&] (bool bypass, bool on, bool highlighted, juce::Image lampImage)
    {
        // The toggles' own bounds: BYPASS at (26, 88), WET ONLY at (416, 88), 121 x 50.
        const juce::Point<float> origin (bypass ? 26.0f : 416.0f, 88.0f);
        auto image = blankImage (121, 50);
        juce::Graphics g (image);
        PanelDrawing::drawToggle (g, { bypass, on, highlighted, bypass ? "BYPASS" : "WET ONLY", origin }, lampImage,
                                  nullptr);
        // The lamp centres are given on the canvas and the image starts at the toggle's origin.
        // The difference is (26.9, 24.7) for BYPASS and (27.8, 24.7) for WET ONLY, cut down to
        // pixels (26, 24) and (27, 24).
        const auto centre = (bypass ? juce::Point<float> (52.9f, 112.7f) : juce::Point<float> (443.8f, 112.7f)) - origin;
        return (int) image.getPixelAt ((int) centre.x, (int) centre.y).getAlpha();
    };
    for (bool bypass : { true, false })
    {
        EXPECT_EQ (lampAlpha (bypass, true, false, lamp), 255);
        // Hovering over a toggle that is off previews the lamp at half strength, 128 of 255.
        EXPECT_NEAR (lampAlpha (bypass, false, true, lamp), 128, 1);
        EXPECT_EQ (lampAlpha (bypass, false, false, lamp), 0);
        // Drawing must accept a null image. The zero also shows that the label does not reach the
        // pixel sampled for the lamp.
        EXPECT_EQ (lampAlpha (bypass, true, true, {}), 0) << "no lamp image, no lamp";
    }
}

TEST (PanelDrawing, ToggleLabelColourFollowsStateAndHover)
{
    auto brightestLabelPixel = [] (bool on, bool highlighted)
    {
        auto image = blankImage (121, 50);
        {
            juce::Graphics g (image);
            // No lamp image is passed, so the pixels found below belong to the label and not to a
            // brighter lamp.
            PanelDrawing::drawToggle (g, { true, on, highlighted, "BYPASS", { 26.0f, 88.0f } }, {}, nullptr);
        }
        // Glyph edges are antialiased, so the highest alpha, found where a stroke fully covers a
        // pixel, is the one that gives the label's opacity.
        juce::Colour best;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 121; ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best;
    };
    EXPECT_EQ (brightestLabelPixel (true, false).getAlpha(), 255);
    // Hovering makes the label of an off toggle fainter, from about 217 (0xd9) down to 128 (0x80),
    // while the lamp appears at half strength. The two expectations are not swapped.
    EXPECT_NEAR (brightestLabelPixel (false, true).getAlpha(), 0x80, 2);
    EXPECT_NEAR (brightestLabelPixel (false, false).getAlpha(), 0xd9, 2);
}

TEST (PanelDrawing, ValueBubbleIsADarkPanelWithAFineRim)
{
    auto image = blankImage (80, 30);
    {
        juce::Graphics g (image);
        PanelDrawing::drawValueBubble (g, image.getBounds().toFloat());
    }
    // The same dark colour that the look-and-feel tests expect as the popup menu background.
    EXPECT_EQ (image.getPixelAt (40, 15), juce::Colour (0xff14181d));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners";
    EXPECT_EQ (image.getPixelAt (40, 0).getAlpha(), 255) << "the outer fill reaches the edge";
    // Row 0 is outer fill and row 1 is rim, so the rim has to differ from the middle of the
    // bubble.
    EXPECT_NE (image.getPixelAt (40, 1), image.getPixelAt (40, 15)) << "the rim lies inside it";
}

TEST (PanelDrawing, FaderPointerShowsOnlyUnderTheMouseOnItsOwnSide)
{
    auto draw = [] (bool input, bool pointer)
    {
        auto image = blankImage (26, 280);
        juce::Graphics g (image);
        PanelDrawing::drawFader (g, image.getBounds(), 140.0f, input, pointer);
        return image;
    };
    const auto hidden = draw (true, false);
    EXPECT_EQ (hidden.getPixelAt (20, 140).getAlpha(), 0);
    // Column 12 belongs to the track, which is drawn whether or not the pointer is.
    EXPECT_GT (hidden.getPixelAt (12, 140).getAlpha(), 0) << "the track stays";
    // Input: base at x 24, tip at 14; output: base at 2, tip at 12 (off its left edge stays clear).
    const auto input = draw (true, true);
    // Sampled close to the base, where the triangle is tall enough to cover the whole pixel, so
    // the exact colour can be expected. Near the tip the pixel would be partly covered.
    EXPECT_EQ (input.getPixelAt (22, 140), PanelColours::faderPointer);
    EXPECT_EQ (input.getPixelAt (4, 140).getAlpha(), 0);
    const auto output = draw (false, true);
    EXPECT_EQ (output.getPixelAt (4, 140), PanelColours::faderPointer);
    EXPECT_EQ (output.getPixelAt (22, 140).getAlpha(), 0);
}

TEST (KnobDrawing, FrameIndexRoundsHalvesToEvenWithinTheStrip)
{
    struct Case { int frames; float pos; int index; };
    // The index is the position times (frames - 1), rounded. For 64 frames at 0.5 that is 31.5,
    // which goes to the even 32; for 3 frames, 0.25 gives 0.5 and so 0, while 0.75 gives 1.5 and
    // so 2. Positions outside 0 to 1 stop at the first or last frame, NaN gives 0, and an empty
    // strip gives -1, which must not be used as an index.
    const Case cases[] { { 64, 0.5f, 32 }, { 64, 0.0f, 0 }, { 64, 1.0f, 63 }, { 64, 1.02f, 63 }, { 64, -0.3f, 0 },
                         { 1, 0.7f, 0 }, { 3, 0.25f, 0 }, { 3, 0.75f, 2 }, { 0, 0.5f, -1 },
                         { 64, std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (heroFrameIndex (c.frames, c.pos), c.index) << c.frames << " frames at " << c.pos;
}

TEST (KnobDrawing, BrightnessAndBloomFollowTravelAndGlow)
{
    EXPECT_NEAR (heroBrightness (0.0f, 0.0f), 0.4636f, 1e-3f);
    // The darkening layer is the complement of the brightness: 1 - 0.4636 = 0.5364, and 0.5364 x
    // 255 = 136.8, rounded to 137. The hero knob test below expects this alpha too.
    EXPECT_EQ (alphaOf (1.0f - heroBrightness (0.0f, 0.0f)), 137);
    // Full travel alone stops at 0.9; the remaining tenth comes from the glow.
    EXPECT_NEAR (heroBrightness (1.0f, 0.0f), 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ (heroBrightness (1.0f, 1.0f), 1.0f);
    // A glow above 1 counts as 1, so an overshooting level cannot push the brightness further.
    EXPECT_FLOAT_EQ (heroBrightness (0.5f, 3.0f), heroBrightness (0.5f, 1.0f));

    // Bloom needs both travel past the middle and some glow: it is still zero at 0.5 with full
    // glow, and zero at full travel without glow.
    EXPECT_EQ (heroBloom (0.5f, 1.0f), 0.0f);
    EXPECT_EQ (heroBloom (1.0f, 0.0f), 0.0f);
    // The glow of 2 counts as 1 here, giving the full bloom of 0.6. At 0.75, half of the way from
    // 0.5 to 1, the bloom is half of that.
    EXPECT_FLOAT_EQ (heroBloom (1.0f, 2.0f), 0.6f);
    EXPECT_FLOAT_EQ (heroBloom (0.75f, 1.0f), 0.3f);

    // Values outside 0 to 1 are limited instead of wrapping round in eight bits. NaN needs its own
    // answer, because converting it to an integer is undefined in C++.
    EXPECT_EQ (alphaOf (-1.0f), 0);
    EXPECT_EQ (alphaOf (std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ (alphaOf (1.5f), 255);
}

struct ArcCase
{
    float pos;
    bool expectArc;
};

// A small knob at canvas centre (100, 100): radius 40.5 from -141 to +141 degrees, dot at 31.
juce::Image drawSmallKnobAt (float pos)
{
    auto image = blankImage (200, 200);
    juce::Graphics g (image);
    // The origin is (0, 0), so canvas coordinates and image pixels are the same thing in this
    // picture.
    drawSmallKnob (g, { 0.0f, 0.0f }, { 100.0f, 100.0f }, pos);
    return image;
}

TEST (KnobDrawing, ArcStopsAtTheValueAndTheDotIsAlwaysDrawn)
{
    const juce::Point<float> centre (100.0f, 100.0f);
    auto alphaAt = [&] (const juce::Image& image, float degrees, float distance)
    {
        // Angles count from twelve o'clock, with negative ones to the left. Rounding down gives
        // the pixel that contains the point.
        const auto p = pointOnDial (centre, degrees, distance);
        return (int) image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y)).getAlpha();
    };

    const auto atZero = drawSmallKnobAt (0.0f);
    // At zero the dot sits at -141 degrees, so the place it takes at half travel must be
    // completely clear.
    EXPECT_EQ (atZero.getPixelAt (100, 100 - 31), juce::Colour()) << "no dot at twelve o'clock";
    EXPECT_EQ (alphaAt (atZero, -141.0f, 31.0f), 255) << "dot at the start angle";
    EXPECT_EQ (alphaAt (atZero, -100.0f, 40.5f), 0) << "no arc at pos 0";

    // The travel spans 282 degrees, so 0.5 lands on -141 + 141 = 0, straight up. The arc then
    // covers -141 to 0: the sample at -100 is on it, and the one at 60, which would need a
    // position of about 0.71, is not.
    const auto atHalf = drawSmallKnobAt (0.5f);
    EXPECT_EQ (alphaAt (atHalf, 0.0f, 31.0f), 255);
    EXPECT_GT (alphaAt (atHalf, -100.0f, 40.5f), 100);
    EXPECT_EQ (alphaAt (atHalf, 60.0f, 40.5f), 0) << "the arc stops at the value";

    // A position past the end must give the same picture as the end itself, so neither the arc nor
    // the dot may run on beyond +141 degrees.
    const auto beyond = drawSmallKnobAt (1.3f);
    const auto atEnd = drawSmallKnobAt (1.0f);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (beyond.getPixelAt (x, y), atEnd.getPixelAt (x, y)) << "at " << x << ", " << y;
}

TEST (KnobDrawing, HeroDrawsItsFilmstripFrameInsideTheKnobCircle)
{
    // Three solid frames; pos 0.5 picks frame 1. The slider lies at (111, 170) in the canvas.
    std::vector<juce::Image> frames { filledImage (8, 8, juce::Colours::red), filledImage (8, 8, juce::Colours::green),
                                      filledImage (8, 8, juce::Colours::blue) };
    auto image = blankImage (336, 336);
    {
        juce::Graphics g (image);
        drawHeroKnob (g, { 111.0f, 170.0f }, 0.5f, { &frames, {}, 0.0f });
    }
    // The knob's centre at canvas (278.5, 338.2) is local (167.5, 168.2), so this pixel is well
    // inside the circle.
    const auto centre = image.getPixelAt (168, 168);
    EXPECT_EQ (centre.getAlpha(), 255);
    // JUCE's green has a level of 128 and is darkened here. Even the lowest brightness, 0.4636,
    // would leave 59, so 50 is a fair lower limit.
    EXPECT_GT (centre.getGreen(), 50);
    // Any red or blue would mean that a neighbouring frame was picked or blended in.
    EXPECT_EQ (centre.getRed(), 0);
    EXPECT_EQ (centre.getBlue(), 0);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0) << "nothing outside the circle";

    // Without frames the darkening still covers the circle.
    auto bare = blankImage (336, 336);
    {
        juce::Graphics g (bare);
        drawHeroKnob (g, { 111.0f, 170.0f }, 0.0f, {});
    }
    // The image under the knob is clear, so its alpha is that of the darkening at position 0: the
    // 137 worked out in the brightness test.
    EXPECT_NEAR (bare.getPixelAt (168, 168).getAlpha(), 137, 2);
}

TEST (KnobDrawing, NativeImageIsCutToItsInscribedCircle)
{
    // A null image comes back as a null image, so callers can pass on a picture that failed to
    // load.
    EXPECT_TRUE (toNativeImage ({}).isNull());
    const auto cut = toNativeImage (filledImage (20, 20, juce::Colours::orange));
    ASSERT_EQ (cut.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    // The clear corners need an alpha channel, so the result has to be ARGB.
    EXPECT_EQ (cut.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (cut.getPixelAt (10, 10), juce::Colours::orange);
    // The corner pixel's centre is about 13.4 from the middle of the image, outside the inscribed
    // radius of 10.
    EXPECT_EQ (cut.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (cut.getPixelAt (19, 19).getAlpha(), 0);
}

TEST (PanelPictures, AreaMeansWeighEachSourcePixelByTheAreaItCovers)
{
    // One row of four pixels, levels 0, 40, 80, 120, in premultiplied ARGB.
    auto row = blankImage (4, 1);
    for (int x = 0; x < 4; ++x)
        row.setPixelAt (x, 0, juce::Colour ((juce::uint8) (40 * x), 0, 0));
    // The step is how many source pixels one output pixel covers, and start is where the first one
    // begins in the source; either may fall inside a pixel.
    struct Case { int width; float step, start; std::vector<int> reds; std::vector<int> alphas; };
    const Case cases[] {
        { 2, 2.0f, 0.0f, { 20, 100 }, { 255, 255 } },          // whole pixels
        { 2, 1.5f, 0.5f, { 27, 93 }, { 255, 255 } },           // parts of pixels: (0.5 x 0 + 40) / 1.5
        { 3, 2.0f, 1.0f, { 60, 120, 0 }, { 255, 128, 0 } },    // half of the last one lies beyond the source
        { 1, 4.0f, -2.0f, { 20 }, { 128 } },                   // and before it
    };
    // In the second case pixel 1 covers 2.0 to 3.5, so it is (80 + 0.5 x 120) / 1.5 = 93. In the
    // third, pixel 1 covers 3 to 5: only its first half has a source, so the alpha is halved while
    // the red stays 120, and pixel 2 lies wholly outside.
    for (const auto& c : cases)
    {
        const auto means = areaMeans (row, c.width, 1, { c.step, 1.0f }, { c.start, 0.0f });
        // This stops the test at a wrong or missing result before the loop compares its pixels.
        ASSERT_EQ (means.getWidth(), c.width);
        for (int x = 0; x < c.width; ++x)
        {
            const auto pixel = means.getPixelAt (x, 0);
            EXPECT_EQ (pixel.getAlpha(), c.alphas[(size_t) x]) << c.step << " from " << c.start << ", pixel " << x;
            // A fully transparent pixel has no meaningful colour, so its red is left out.
            if (pixel.getAlpha() > 0)
            {
                // Red is read back unpremultiplied; at alpha 128 that doubles the rounding error,
                // hence the tolerance of 2.
                EXPECT_NEAR (pixel.getRed(), c.reds[(size_t) x], 2) << c.step << " from " << c.start << ", pixel " << x;
            }
        }
    }
    // A step of 0.5 would enlarge the picture. This, an infinite step and a null source each give
    // a null image, which callers have to expect.
    EXPECT_TRUE (areaMeans (row, 2, 1, { 0.5f, 1.0f }, {}).isNull()) << "it only shrinks";
    EXPECT_TRUE (areaMeans (row, 2, 1, { std::numeric_limits<float>::infinity(), 1.0f }, {}).isNull());
    EXPECT_TRUE (areaMeans ({}, 2, 1, { 2.0f, 1.0f }, {}).isNull());
}

/** A canvas-sized picture at a pixel scale, drawn through `draw` in canvas coordinates over a grey fill. */
template <typename Draw>
juce::Image drawScaled (float scale, Draw&& draw)
{
    // Sizes are rounded up so that a partly covered last row is kept: 940 x 0.4125 = 387.75 gives
    // 388 rows. The opaque fill means translucent layers are compared as blended colours.
    auto image = filledImage ((int) std::ceil (560.0f * scale), (int) std::ceil (940.0f * scale), juce::Colour (0xff303030));
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    draw (g);
    return image;
}

TEST (PanelPictures, NoPictureForAScaleThatIsNoPositiveNumberOrTooLarge)
{
    const juce::Rectangle<float> area (10.0f, 20.0f, 100.0f, 50.0f);
    for (const auto scale : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 100.0f })
    {
        // A new picture for each scale, so a refusal cannot be hidden by something made in an
        // earlier round.
        CanvasPicture picture;
        bool drawn = false;
        // The flag shows whether the drawing callback ran; for a refused scale it must not be
        // called at all. At scale 100 this area would need 10000 x 5000 pixels.
        picture.make (area, scale, [&] (juce::Graphics&) { drawn = true; });
        EXPECT_FALSE (drawn) << scale;
        EXPECT_FALSE (picture.isFor (area, scale)) << scale;
        auto target = blankImage (4, 4);
        juce::Graphics g (target);
        EXPECT_FALSE (picture.draw (g, {})) << "the caller draws directly at " << scale;
    }
    CanvasPicture picture;
    // With a usable scale the pixels exist as soon as make() returns, before any call to draw().
    picture.make (area, 0.5f, [] (juce::Graphics& g) { g.fillAll (juce::Colours::white); });
    EXPECT_TRUE (picture.isFor (area, 0.5f));
    EXPECT_EQ (picture.getPixels().getBounds(), juce::Rectangle<int> (0, 0, 50, 25)) << "(5, 10) to (55, 35) on screen";
}

TEST (PanelPictures, BackgroundPictureIsMadeOncePerScale)
{
    PanelBackground background;
    auto panel = filledImage (1120, 1960, juce::Colours::darkslategrey);
    auto draw = [&] (float scale)
    {
        // The source rectangle is 1120 x 1880 and the target 560 x 940, exactly two image pixels
        // per canvas unit; the image's lowest 80 rows are left out. The panel is captured by
        // reference, so the image assigned further down is the one used from then on.
        drawScaled (scale, [&] (juce::Graphics& g) { background.draw (g, panel, { 0, 0, 1120, 1880 }, { 0, 0, 560, 940 }); });
        return background.currentPicture();
    };
    const auto standard = draw (0.55f);
    EXPECT_EQ (standard.getWidth(), 308);
    // Comparing JUCE images compares their shared pixel data, not the pixel values. Equality
    // therefore means that the picture was kept, not that an identical one was made again.
    EXPECT_TRUE (draw (0.55f) == standard) << "the same picture for the same scale";
    const auto lower = draw (0.4125f);
    // The earlier pictures are still held here, so their pixel data cannot be freed and its
    // address reused, which could make a new picture look like the old one.
    EXPECT_FALSE (lower == standard);
    EXPECT_EQ (lower.getWidth(), 231);
    // Size and scale stay the same, so only the change of image can cause the new picture.
    panel = filledImage (1120, 1960, juce::Colours::black);
    EXPECT_FALSE (draw (0.4125f) == lower) << "a new image, a new picture";
}

TEST (PanelPictures, ThinLinesOfThePanelSurviveTheSmallestSize)
{
    // Two-pixel lines 40 pixels apart on the twice-size panel image: at the
    // lower limit each is 0.41 of a pixel wide on screen. Every one must show,
    // none at full strength, and the image's mean must be kept.
    juce::Image panel (juce::Image::RGB, 1120, 1880, true, juce::SoftwareImageType());
    std::vector<int> lineStarts;
    // The condition keeps both columns of each line inside the image. Lines start at 13, 53 and so
    // on up to 1093, 28 in all.
    for (int x = 13; x + 1 < 1120; x += 40)
    {
        panel.clear ({ x, 0, 2, 1880 }, juce::Colours::white);
        lineStarts.push_back (x);
    }
    PanelBackground background;
    constexpr float scale = 0.4125f;
    const auto picture = drawScaled (scale, [&] (juce::Graphics& g)
    {
        // Black replaces the grey fill, so the red levels read below come from the panel alone.
        g.fillAll (juce::Colours::black);
        background.draw (g, panel, { 0, 0, 1120, 1880 }, { 0, 0, 560, 940 });
    });

    // The lines run the full height of the panel, so one row away from the edges stands for the
    // whole picture.
    constexpr int row = 200;
    const auto onScreenPerSource = scale / 2.0f;
    double sum = 0.0;
    for (int x = 0; x < 231; ++x)
        sum += picture.getPixelAt (x, row).getRed();
    // 28 lines of 2 pixels across 1120 give a mean of 255 x 56 / 1120 = 12.75. Dropping or
    // thickening lines while shrinking would shift it.
    EXPECT_NEAR (sum / 231.0, 255.0 * 2.0 * (double) lineStarts.size() / 1120.0, 1.5);

    for (const auto start : lineStarts)
    {
        // The middle of a line is one source pixel after its start: for the line at 13, 14 x
        // 0.20625 = 2.89, so pixel 2. The neighbours are searched as well, because a line can
        // straddle two pixels.
        const auto centre = (int) std::floor (((float) start + 1.0f) * onScreenPerSource);
        int peak = 0;
        for (int x = juce::jmax (0, centre - 1); x <= juce::jmin (230, centre + 1); ++x)
            peak = juce::jmax (peak, (int) picture.getPixelAt (x, row).getRed());
        // A line inside one pixel gives 0.4125 x 255 = 105, and one split evenly over two gives
        // about 53 in each. Both lie between the limits, while a lost line or one at full strength
        // does not.
        EXPECT_GT (peak, 40) << "line at " << start;
        EXPECT_LT (peak, 170) << "line at " << start;
    }
}

TEST (PanelPictures, HeroKnobFromPicturesLooksAsDrawnDirectly)
{
    // Frames with detail, so a picture that is stale, misplaced or made at the
    // wrong scale shows; the real grain texture over them.
    std::vector<juce::Image> frames;
    for (const auto colour : { juce::Colours::orange, juce::Colours::teal, juce::Colours::purple })
    {
        auto frame = blankImage (64, 64);
        juce::Graphics g (frame);
        // The slanted gradient and the thin diagonal line make a shift, or a frame drawn at
        // another size, show up as different pixels.
        g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, juce::Colours::black, 64.0f, 40.0f, false));
        g.fillAll();
        g.setColour (juce::Colours::white);
        g.drawLine (4.0f, 60.0f, 60.0f, 4.0f, 1.0f);
        frames.push_back (toNativeImage (frame));
    }
    const HeroKnobLook look { &frames, EditorAssets::makeGrainTexture(), 0.0f };
    const juce::Rectangle<float> sliderBounds (111.0f, 170.0f, 336.0f, 336.0f);

    // One object serves all scales and states below, so a picture wrongly kept from the previous
    // draw is caught.
    HeroKnobPictures pictures;
    auto drawKnob = [&] (float scale, float pos, float glow, bool fromPictures)
    {
        // Only the glow changes between draws; the frames and the grain stay the same, as the
        // cached pictures may rely on.
        auto withGlow = look;
        withGlow.glow = glow;
        return drawScaled (scale, [&] (juce::Graphics& g)
        {
            // As the canvas hands a slider its context: origin at the slider, clipped to it.
            g.setOrigin (sliderBounds.getPosition().toInt());
            g.reduceClipRegion (0, 0, 336, 336);
            if (fromPictures)
                pictures.draw (g, sliderBounds, pos, withGlow);
            else
                drawHeroKnob (g, sliderBounds.getPosition(), pos, withGlow);
        });
    };

    // The order matters. The first step changes only the glow, the next only the position, then
    // the glow again, then both, so each kind of change must refresh the cached pictures. The
    // positions 0.3, 0.8 and 0 pick frames 1, 2 and 0 of the three.
    const struct { float pos, glow; } states[] { { 0.3f, 0.0f }, { 0.3f, 0.9f }, { 0.8f, 0.9f }, { 0.8f, 0.2f }, { 0.0f, 0.5f } };
    for (const auto scale : { 0.4125f, 0.55f, 0.825f, 1.1f })
        for (const auto& state : states)
        {
            const auto cached = drawKnob (scale, state.pos, state.glow, true);
            // The directly drawn knob is the reference, made with the same scale, clip and look.
            const auto direct = drawKnob (scale, state.pos, state.glow, false);
            // The circle's rim is blended once from the picture instead of once per layer; elsewhere they match.
            const auto centre = heroKnobCircle().getCentre() * scale;
            const auto rim = heroKnobCircle().getWidth() * 0.5f * scale;
            int offPixels = 0;
            for (int y = 0; y < direct.getHeight(); ++y)
                for (int x = 0; x < direct.getWidth(); ++x)
                {
                    // Leaves out a ring 1.5 screen pixels to either side of the rim, measured from
                    // pixel centres. It stays equally thin at each scale, so it cannot hide a
                    // misplaced picture.
                    if (std::abs (centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) - rim) < 1.5f)
                        continue;
                    const auto a = cached.getPixelAt (x, y), b = direct.getPixelAt (x, y);
                    // The eight-bit levels become int before the subtraction, so negative
                    // differences survive for abs. The worst of the three channels decides.
                    const auto difference = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                        std::abs (a.getBlue() - b.getBlue()));
                    // Translucent layers blended onto a clear picture round a little differently.
                    if (difference > 5)
                        ++offPixels;
                }
            // A stale, misplaced or wrongly scaled picture puts thousands of pixels off; rounding a few.
            EXPECT_LE (offPixels, 4) << "scale " << scale << ", pos " << state.pos << ", glow " << state.glow;
        }
}
} // namespace
