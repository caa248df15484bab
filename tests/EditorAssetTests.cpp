/*
 * Checks the pictures, typeface and manifest embedded through BinaryData, then the files in the
 * resource folders of the two deliverables. Pictures are examined through readPngHeader, which
 * shows what the file itself stores, and the embedded ones also through JUCE's decoder, which
 * shows the image a caller gets. The frame files on disk are checked by header alone, which spares
 * decoding 64 large pictures per folder.
 */
#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
// The defaults double as the failure result: no size and colour type -1 match no expected value,
// so a bad file fails the comparisons.
struct PngHeader
{
    int width = 0;
    int height = 0;
    int colourType = -1; // 2: RGB, 6: RGB with alpha
};

// Reads the size and colour type from a PNG's header chunk, without decoding it.
PngHeader readPngHeader (const void* data, size_t size)
{
    static constexpr unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const auto* bytes = static_cast<const unsigned char*> (data);
    // The size is tested first, so the comparisons stay inside the data. IHDR's type is at byte
    // 12, after the 8-byte signature and a 4-byte length; width is at 16, height at 20, bit depth
    // at 24 and colour type at 25, so 26 bytes are needed.
    if (size < 26 || std::memcmp (bytes, signature, sizeof (signature)) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return {};
    return { (int) juce::ByteOrder::bigEndianInt (bytes + 16), (int) juce::ByteOrder::bigEndianInt (bytes + 20), bytes[25] };
}

// A file that is missing or cannot be read gives the same default header as one that is no PNG.
PngHeader readPngHeader (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return {};
    return readPngHeader (block.getData(), block.getSize());
}
} // namespace

TEST (EditorAssets, PanelIsAnOpaqueImageOfTwiceTheCanvas)
{
    // The manifest's panel of 560 x 980 at scale 2 gives 1120 x 1960. Colour type 2 shows that the
    // file itself has no alpha channel.
    const auto header = readPngHeader (BinaryData::psd_panel_png, (size_t) BinaryData::psd_panel_pngSize);
    EXPECT_EQ (header.width, 1120);
    EXPECT_EQ (header.height, 1960);
    EXPECT_EQ (header.colourType, 2);

    const auto panel = juce::ImageFileFormat::loadFrom (BinaryData::psd_panel_png, (size_t) BinaryData::psd_panel_pngSize);
    ASSERT_TRUE (panel.isValid());
    EXPECT_EQ (panel.getFormat(), juce::Image::RGB);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (1120, 1960));
}

TEST (EditorAssets, LampIsAGlowOnTransparency)
{
    const auto header = readPngHeader (BinaryData::pill_overlay_png, (size_t) BinaryData::pill_overlay_pngSize);
    EXPECT_EQ (header.colourType, 6);

    const auto lamp = juce::ImageFileFormat::loadFrom (BinaryData::pill_overlay_png, (size_t) BinaryData::pill_overlay_pngSize);
    ASSERT_TRUE (lamp.isValid());
    EXPECT_EQ (lamp.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (lamp.getBounds(), juce::Rectangle<int> (88, 88));
    // In 88 x 88 pixels, 87 is the last column and 44 the middle: the glow must have faded out at
    // the corner and the right edge, and be opaque in the centre.
    EXPECT_EQ (lamp.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (lamp.getPixelAt (87, 44).getAlpha(), 0);
    EXPECT_EQ (lamp.getPixelAt (44, 44).getAlpha(), 255);
}

TEST (EditorAssets, PanelFontLoadsAsATypeface)
{
    const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::OutfitMedium_ttf,
                                                                   (size_t) BinaryData::OutfitMedium_ttfSize);
    ASSERT_NE (typeface, nullptr);
    // A positive width shows that the typeface can measure text and does not merely load.
    EXPECT_GT (juce::Font (typeface).withHeight (15.5f).getStringWidthFloat ("TEXTURE"), 0.0f);
}

TEST (EditorAssets, ManifestDescribesTheFilmstrip)
{
    const auto manifest = juce::JSON::parse (juce::String::fromUTF8 (BinaryData::assetmanifest_json,
                                                                     BinaryData::assetmanifest_jsonSize));
    EXPECT_EQ ((int) manifest["schema"], 1);
    EXPECT_EQ (manifest["layout"].toString(), "tall");
    EXPECT_EQ ((int) manifest["scale"], 2);
    EXPECT_EQ ((int) manifest["panelWidth"], 560);
    EXPECT_EQ ((int) manifest["panelHeight"], 980);

    // getArray() gives null if the entry is no array, so the test stops before using it.
    const auto* assets = manifest["assets"].getArray();
    ASSERT_NE (assets, nullptr);
    juce::StringArray names;
    for (const auto& asset : *assets)
        names.add (asset["name"].toString());
    EXPECT_EQ (names, juce::StringArray ({ "panel_bg", "hero_texture", "pill_bypass", "pill_wetonly", "knob_cap", "preset_lcd" }));

    // One name was added per asset, so an index into names is also an index into the assets.
    const auto hero = (*assets)[names.indexOf ("hero_texture")];
    EXPECT_EQ (hero["type"].toString(), "filmstrip");
    EXPECT_EQ (hero["file"].toString(), "hero_texture.png");
    EXPECT_EQ (hero["param"].toString(), "texture");
    // The strip holds whole frames: 4 columns x 804 = 3216 wide and 20 rows x 804 = 16080 high,
    // which is 80 cells for 64 frames.
    const std::pair<const char*, int> numbers[] = { { "frames", 64 },       { "frameWidth", 804 }, { "frameHeight", 804 },
                                                    { "stripWidth", 3216 }, { "stripHeight", 16080 }, { "columns", 4 },
                                                    { "rowsPerCol", 20 },   { "min", 0 },          { "max", 100 },
                                                    { "scale", 3 } };
    for (const auto& [key, value] : numbers)
    {
        // A missing property also converts to 0, so without this check an absent min would pass.
        EXPECT_TRUE (hero.hasProperty (key)) << key;
        EXPECT_EQ ((int) hero[key], value) << key;
    }
}

TEST (EditorAssets, BothDeliverablesCarryTheFilmstripAndTheFontLicence)
{
    for (const auto* path : { ONDREL_VST3_RESOURCES, ONDREL_STANDALONE_RESOURCES })
    {
        const juce::File resources (path);
        // Adds the folder to failure messages, as both folders use the same file names.
        SCOPED_TRACE (resources.getFullPathName().toStdString());
        EXPECT_TRUE (resources.getChildFile ("fonts/OutfitMedium-LICENCE.txt").existsAsFile());
        for (int i = 0; i < 64; ++i)
        {
            const auto frame = resources.getChildFile ("hero_frames").getChildFile (juce::String::formatted ("hero_%02d.png", i));
            // A missing frame shows up here as width 0, under its own file name.
            const auto header = readPngHeader (frame);
            EXPECT_EQ (header.width, 804) << frame.getFileName();
            EXPECT_EQ (header.height, 804) << frame.getFileName();
        }
    }
}
