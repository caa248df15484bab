// The editor's assets: the filmstrip read from the installed data folder in
// either of its forms, with its fallbacks; the manifest's filmstrip entry; and
// the generated grain texture.

#include "EditorTestSupport.h"
#include "editor/EditorAssets.h"

#include <cstring>
#include <functional>

using namespace EditorTesting;
namespace Assets = Velmor::EditorAssets;

namespace
{
/** A small filmstrip layout keeps the generated fixtures quick; the rules are the same. */
Assets::FilmstripLayout smallLayout()
{
    // Two columns of four rows hold exactly eight frames, and a frame is wider than it is high.
    Assets::FilmstripLayout layout;
    layout.frames = 8;
    layout.columns = 2;
    layout.rowsPerCol = 4;
    layout.frameWidth = 12;
    layout.frameHeight = 10;
    return layout;
}

/** Frame i filled with grey i x 16, so its colour tells which frame it is. */
juce::Colour frameColour (int i) { return juce::Colour::greyLevel ((float) (i * 16) / 255.0f); }

juce::Image solidImage (int width, int height, juce::Colour colour)
{
    // The pixels start uninitialised, which is fine because clear() then fills the whole image.
    juce::Image image (juce::Image::RGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}

void writePngFile (const juce::File& file, const juce::Image& image)
{
    // The hero_frames folder does not exist until the first frame is written.
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file starts at its end, so without this a rewritten
    // picture would land behind the old one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

// Gives each test a temporary folder in place of the installed data folder. The helpers fill it
// with single frame files, a grid picture or both, and the tests then look at what loadHeroFrames
// makes of it.
class HeroFramesTest : public ::testing::Test
{
public:
    // Writes hero_00.png up to count - 1 and leaves higher numbers alone, so a second call with a
    // smaller count replaces just the first files.
    void writeFrameFiles (int count, juce::Point<int> size = { 12, 10 })
    {
        for (int i = 0; i < count; ++i)
            writePngFile (resources.getChildFile ("hero_frames").getChildFile (juce::String::formatted ("hero_%02d.png", i)),
                          solidImage (size.x, size.y, frameColour (i)));
    }

    /** A grid of cells in the layout's column-major order, each cell holding frame i's colour. */
    void writeGrid (int columns, int rows, int colourOffset = 0)
    {
        // Cells are numbered by the layout's rowsPerCol, not by the rows drawn: with 3 rows,
        // column 0 holds frames 0 to 2 and column 1 starts at frame 4, so frame 3 has no cell.
        const auto layout = smallLayout();
        juce::Image grid (juce::Image::RGB, columns * layout.frameWidth, rows * layout.frameHeight, true);
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r)
                grid.clear ({ c * layout.frameWidth, r * layout.frameHeight, layout.frameWidth, layout.frameHeight },
                            frameColour (c * layout.rowsPerCol + r + colourOffset));
        writePngFile (resources.getChildFile ("hero_texture.png"), grid);
    }

    // Meant for loaded frames, which are heroFrameSize squares; the centre lies away from edges
    // that scaling may blend.
    static juce::Colour centreOf (const juce::Image& frame)
    {
        return frame.getPixelAt (Assets::heroFrameSize / 2, Assets::heroFrameSize / 2);
    }

    // createTempFile only picks an unused name, so the folder has to be made here.
    void SetUp() override { resources.createDirectory(); }
    void TearDown() override { resources.deleteRecursively(); }

    const juce::File resources = juce::File::createTempFile ("ondrel-resources");
};
} // namespace

TEST_F (HeroFramesTest, CompleteFrameFilesAreUsedAndTheGridIsNotOpened)
{
    writeFrameFiles (8);
    // Not an image at all: opening it would give no frames.
    resources.getChildFile ("hero_texture.png").replaceWithText ("not a png");

    // The files are 12 x 10 RGB, yet the frames must come back as ARGB squares of heroFrameSize,
    // so loading also scales and converts.
    const auto frames = Assets::loadHeroFrames (resources, smallLayout());
    ASSERT_EQ (frames.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (frames[(size_t) i].getWidth(), Assets::heroFrameSize);
        EXPECT_EQ (frames[(size_t) i].getHeight(), Assets::heroFrameSize);
        EXPECT_EQ (frames[(size_t) i].getFormat(), juce::Image::ARGB);
        EXPECT_EQ (centreOf (frames[(size_t) i]).getRed(), frameColour (i).getRed()) << i;
    }
}

TEST_F (HeroFramesTest, IncompleteFrameFilesFallBackToTheGrid)
{
    const struct
    {
        const char* what;
        std::function<void (HeroFramesTest&)> damage;
    } cases[] = {
        { "last file missing", [] (HeroFramesTest& t) { t.writeFrameFiles (7); } },
        { "a frame of the wrong size", [] (HeroFramesTest& t) { t.writeFrameFiles (8); t.writeFrameFiles (1, { 12, 11 }); } },
        { "an unreadable frame", [] (HeroFramesTest& t)
          {
              // All eight frames are valid first, so the damaged one is the sole reason to reject
              // the set.
              t.writeFrameFiles (8);
              t.resources.getChildFile ("hero_frames/hero_03.png").replaceWithText ("junk");
          } },
    };
    for (const auto& c : cases)
    {
        // Each case starts from an empty folder and sees just its own damage.
        resources.deleteRecursively();
        resources.createDirectory();
        c.damage (*this);
        // With the offset, cell 0 is grey 16 where hero_00.png is grey 0, and cell 7 is grey 128.
        writeGrid (2, 4, 1);

        const auto frames = Assets::loadHeroFrames (resources, smallLayout());
        ASSERT_EQ (frames.size(), 8u) << c.what;
        // The grid's colours, offset by one, prove the frames came from the grid.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (centreOf (frames[(size_t) i]).getRed(), frameColour (i + 1).getRed()) << c.what << " frame " << i;
    }
}

TEST_F (HeroFramesTest, ShortGridKeepsTheFramesBeforeTheFirstMissingCell)
{
    const struct
    {
        int columns, rows;
        // In 2 x 3 the fourth cell of column 0 is missing, so loading stops after 3 frames
        // although column 1 has cells. In 1 x 4 frame 4 would open column 1. In 3 x 5 the layout's
        // own count of 8 is the limit, and 0 x 0 stands for no file.
        size_t frames;
    } grids[] = { { 2, 4, 8 }, { 2, 3, 3 }, { 1, 4, 4 }, { 3, 5, 8 }, { 0, 0, 0 } };
    for (const auto& g : grids)
    {
        // The 0 x 0 case writes nothing, so the grid of the case before must be gone.
        resources.getChildFile ("hero_texture.png").deleteFile();
        if (g.columns > 0)
            writeGrid (g.columns, g.rows);
        EXPECT_EQ (Assets::loadHeroFrames (resources, smallLayout()).size(), g.frames) << g.columns << " x " << g.rows;
    }
}

TEST_F (HeroFramesTest, MissingFolderOrNonsenseLayoutGivesNoFrames)
{
    EXPECT_TRUE (Assets::loadHeroFrames (resources.getChildFile ("absent"), smallLayout()).empty());

    writeGrid (2, 4);
    // With a directory in the place of frame 0, the eight frames have to come from the grid.
    resources.getChildFile ("hero_frames").getChildFile ("hero_00.png").createDirectory();
    EXPECT_EQ (Assets::loadHeroFrames (resources, smallLayout()).size(), 8u) << "a folder named like a frame is no frame";

    using Layout = Assets::FilmstripLayout;
    // Each turn starts from a valid layout and spoils one field, so that field alone decides the
    // result.
    for (int Layout::*field : { &Layout::frames, &Layout::rowsPerCol, &Layout::frameWidth, &Layout::frameHeight })
    {
        auto layout = smallLayout();
        layout.*field = 0;
        EXPECT_TRUE (Assets::loadHeroFrames (resources, layout).empty());
        layout.*field = -5;
        EXPECT_TRUE (Assets::loadHeroFrames (resources, layout).empty());
        // The grid on disk still has cells for frame 0 onwards, so an empty result for a huge
        // frame count means the layout is refused, not cut short like a short grid.
        layout.*field = 1'000'000'000;
        EXPECT_TRUE (Assets::loadHeroFrames (resources, layout).empty());
    }
}

TEST (FilmstripLayoutTest, ReadsTheHeroTextureEntryWithDefaults)
{
    // The entry is found by its name: another asset and a bare number stand before it and must not
    // disturb the search.
    const auto full = Assets::readFilmstripLayout (R"({"schema":1,"assets":[
        {"name":"panel_bg","frames":3},
        7,
        {"name":"hero_texture","type":"filmstrip","frames":16,"columns":2,"rowsPerCol":8,"frameWidth":100,"frameHeight":90}]})");
    EXPECT_EQ (full.frames, 16);
    EXPECT_EQ (full.columns, 2);
    EXPECT_EQ (full.rowsPerCol, 8);
    EXPECT_EQ (full.frameWidth, 100);
    EXPECT_EQ (full.frameHeight, 90);

    // Fields the entry leaves out take their defaults one by one, while frames keeps the value
    // given.
    const auto partial = Assets::readFilmstripLayout (R"({"assets":[{"name":"hero_texture","frames":32}]})");
    EXPECT_EQ (partial.frames, 32);
    EXPECT_EQ (partial.rowsPerCol, 20);
    EXPECT_EQ (partial.frameWidth, 804);

    // None of these texts yields a hero_texture entry, whether the JSON is broken, assets is no
    // array or the root is one, so each gives the full set of defaults.
    for (const char* text : { "", "not json", "{}", R"({"assets":{}})", R"({"assets":[]})", R"([1,2])" })
    {
        const auto layout = Assets::readFilmstripLayout (text);
        EXPECT_EQ (layout.frames, 64) << text;
        EXPECT_EQ (layout.columns, 4) << text;
        EXPECT_EQ (layout.rowsPerCol, 20) << text;
        EXPECT_EQ (layout.frameWidth, 804) << text;
        EXPECT_EQ (layout.frameHeight, 804) << text;
    }
}

TEST (GrainTextureTest, IsTheSameFixedNoiseEveryTime)
{
    const auto grain = Assets::makeGrainTexture();
    ASSERT_EQ (grain.getWidth(), 268);
    ASSERT_EQ (grain.getHeight(), 268);
    EXPECT_EQ (grain.getFormat(), juce::Image::ARGB);

    // Pixels read back unpremultiplied.
    const auto first = grain.getPixelAt (0, 0);
    // Alpha 22 leaves few premultiplied levels: one step is 255 / 22, about 11.6 in the colour
    // read back, so rounding shifts red by up to 5.8, hence the tolerance of 6.
    EXPECT_EQ (first.getAlpha(), 22);
    EXPECT_NEAR (first.getRed(), 230, 6);
    const auto second = grain.getPixelAt (1, 0);
    EXPECT_EQ (second.getAlpha(), 24);
    EXPECT_NEAR (second.getRed(), 136, 6);

    const auto again = Assets::makeGrainTexture();
    // Raw rows are compared up to 268 pixels, which leaves out any padding at the end of a line.
    const juce::Image::BitmapData a (grain, juce::Image::BitmapData::readOnly), b (again, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < 268; ++y)
        ASSERT_EQ (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (268 * a.pixelStride)), 0) << y;
}

TEST (EditorAssetLoadingTest, EditorWithoutInstalledFramesOpensNormally)
{
    // The test program's data folder holds no filmstrip.
    TemporarySettings settings;
    VelmorAudioProcessor processor;
    VelmorAudioProcessorEditor editor (processor);
    EXPECT_TRUE (editor.heroFrames.empty());
    EXPECT_EQ (editor.heroFrameCount, 0);
    // Without frames the look and feel holds a null pointer, while the grain is still there
    // because it is generated and not read from the folder.
    EXPECT_EQ (editor.panelLookAndFeel.heroFrames, nullptr);
    EXPECT_TRUE (editor.panelLookAndFeel.grainImage.isValid());
    EXPECT_EQ (editor.getWidth(), 308);
}
