#include "EditorAssets.h"

#include "KnobDrawing.h"

namespace Velmor::EditorAssets
{
namespace
{
constexpr int grainSize = 268;
constexpr juce::int64 grainSeed = 32378;

juce::Image prepareFrame (const juce::Image& frame)
{
    return toNativeImage (frame.rescaled (heroFrameSize, heroFrameSize, juce::Graphics::highResamplingQuality));
}

bool isUsable (const FilmstripLayout& layout)
{
    return layout.frames > 0 && layout.rowsPerCol > 0 && layout.frameWidth > 0 && layout.frameHeight > 0;
}

// Room for the frames up front, but never trust a manifest with a wild count.
void reserveFrames (std::vector<juce::Image>& frames, const FilmstripLayout& layout)
{
    constexpr int plausibleFrames = 1024;
    frames.reserve ((size_t) juce::jmin (layout.frames, plausibleFrames));
}

std::vector<juce::Image> loadFrameFiles (const juce::File& folder, const FilmstripLayout& layout)
{
    std::vector<juce::Image> frames;
    reserveFrames (frames, layout);
    for (int i = 0; i < layout.frames; ++i)
    {
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String::formatted ("hero_%02d.png", i)));
        if (! image.isValid() || image.getWidth() != layout.frameWidth || image.getHeight() != layout.frameHeight)
            return {};
        frames.push_back (prepareFrame (image));
    }
    return frames;
}

std::vector<juce::Image> cutGridImage (const juce::Image& grid, const FilmstripLayout& layout)
{
    std::vector<juce::Image> frames;
    reserveFrames (frames, layout);
    for (int i = 0; i < layout.frames; ++i)
    {
        const int column = i / layout.rowsPerCol;
        const int row = i % layout.rowsPerCol;
        if (grid.getWidth() < (column + 1) * layout.frameWidth || grid.getHeight() < (row + 1) * layout.frameHeight)
            break;
        const juce::Rectangle<int> cell { column * layout.frameWidth, row * layout.frameHeight,
                                          layout.frameWidth, layout.frameHeight };
        frames.push_back (prepareFrame (grid.getClippedImage (cell)));
    }
    return frames;
}
} // namespace

FilmstripLayout readFilmstripLayout (const juce::String& manifestJson)
{
    FilmstripLayout layout;
    const auto assets = juce::JSON::parse (manifestJson)["assets"];
    if (! assets.isArray())
        return layout;

    for (const auto& asset : *assets.getArray())
    {
        if (asset["name"].toString() != "hero_texture")
            continue;
        layout.frames = (int) asset.getProperty ("frames", layout.frames);
        layout.columns = (int) asset.getProperty ("columns", layout.columns);
        layout.rowsPerCol = (int) asset.getProperty ("rowsPerCol", layout.rowsPerCol);
        layout.frameWidth = (int) asset.getProperty ("frameWidth", layout.frameWidth);
        layout.frameHeight = (int) asset.getProperty ("frameHeight", layout.frameHeight);
    }
    return layout;
}

juce::File findResourcesFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("Resources");
}

std::vector<juce::Image> loadHeroFrames (const juce::File& resources, const FilmstripLayout& layout)
{
    if (! isUsable (layout))
        return {};

    const auto frameFolder = resources.getChildFile ("hero_frames");
    if (frameFolder.getChildFile ("hero_00.png").existsAsFile())
        if (auto frames = loadFrameFiles (frameFolder, layout); ! frames.empty())
            return frames;

    const auto gridFile = resources.getChildFile ("hero_texture.png");
    if (gridFile.existsAsFile())
        if (const auto grid = juce::ImageFileFormat::loadFrom (gridFile); grid.isValid())
            return cutGridImage (grid, layout);

    return {};
}

juce::Image makeGrainTexture()
{
    juce::Image grain (juce::Image::ARGB, grainSize, grainSize, true, juce::SoftwareImageType());
    juce::Random random (grainSeed);
    for (int y = 0; y < grainSize; ++y)
    {
        for (int x = 0; x < grainSize; ++x)
        {
            const float grey = random.nextFloat();
            const float alpha = random.nextFloat() * 0.13f + 0.05f;
            grain.setPixelAt (x, y, juce::Colour::fromFloatRGBA (grey, grey, grey, alpha));
        }
    }
    return toNativeArgb (grain);
}

juce::Image toNativeArgb (const juce::Image& image)
{
    if (! image.isValid())
        return {};

    juce::Image native (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::NativeImageType());
    juce::Graphics g (native);
    g.drawImageAt (image, 0, 0);
    return native;
}
} // namespace Velmor::EditorAssets
