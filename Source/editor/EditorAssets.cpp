/*
 * Turns a filmstrip description and image files on disk into a vector of equally sized square
 * frames, and generates a noise texture. readFilmstripLayout supplies the layout, which
 * loadHeroFrames checks before anything divides by it or allocates from it. Separate frame files
 * are tried first, the grid image second. Both routes go through prepareFrames, which shares the
 * work among threads and joins them before it returns.
 */
#include "EditorAssets.h"

#include "KnobDrawing.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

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

// Far beyond any filmstrip the panel could use; a manifest asking for more is damaged.
constexpr int maxFrames = 4096;
constexpr int maxFrameSide = 16384;

bool isUsable (const FilmstripLayout& layout)
{
    // Zero must be refused because cutGridImage divides by rowsPerCol. The upper limits keep its
    // cell offsets within an int: at most 4095 * 16384 = 67,092,480.
    auto within = [] (int value, int limit) { return value > 0 && value <= limit; };
    return within (layout.frames, maxFrames) && within (layout.rowsPerCol, maxFrames)
           && within (layout.frameWidth, maxFrameSide) && within (layout.frameHeight, maxFrameSide);
}

/** prepare (i) for i = 0 .. count - 1, spread over the machine's cores, in
    order. Decoding and rescaling 64 large frames one after another would keep
    the window from opening for a second or more; the frames are independent,
    and the editor waits here until all of them are ready. */
template <typename PrepareFrame>
std::vector<juce::Image> prepareFrames (int count, PrepareFrame prepare)
{
    // Sized before any thread starts, so the elements never move and each thread writes only to
    // its own, without a lock.
    std::vector<juce::Image> frames ((size_t) juce::jmax (0, count));
    std::atomic<int> next { 0 };
    auto work = [&]
    {
        // The atomic increment gives each index to exactly one thread, and a thread that finishes
        // early simply takes the next frame.
        for (int i = next++; i < count; i = next++)
            frames[(size_t) i] = prepare (i);
    };

    // The calling thread prepares frames too, so 64 frames on 8 cores are shared by 7 helpers and
    // this thread.
    constexpr int maxHelpers = 7;
    const int helpers = juce::jlimit (0, juce::jmin (maxHelpers, count - 1), juce::SystemStats::getNumCpus() - 1);
    std::vector<std::thread> threads;
    threads.reserve ((size_t) helpers);
    try
    {
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back (work);
    }
    catch (const std::system_error&)
    {
        // No more threads to be had: the ones running and this one do the rest.
    }
    work();
    // Joining is required before returning: the threads use next, frames and prepare by reference,
    // and destroying a std::thread that is still joinable ends the process.
    for (auto& thread : threads)
        thread.join();
    return frames;
}

std::vector<juce::Image> loadFrameFiles (const juce::File& folder, const FilmstripLayout& layout)
{
    auto frames = prepareFrames (layout.frames, [&] (int i)
    {
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String::formatted ("hero_%02d.png", i)));
        // A frame of the wrong size counts as missing, which makes the whole set incomplete and
        // sends loadHeroFrames on to the grid image.
        if (! image.isValid() || image.getWidth() != layout.frameWidth || image.getHeight() != layout.frameHeight)
            return juce::Image();
        return prepareFrame (image);
    });

    // The per-frame form counts only when it is complete.
    const bool complete = std::all_of (frames.begin(), frames.end(), [] (const juce::Image& frame) { return frame.isValid(); });
    return complete ? frames : std::vector<juce::Image>();
}

std::vector<juce::Image> cutGridImage (const juce::Image& grid, const FilmstripLayout& layout)
{
    auto cellOf = [&] (int i)
    {
        // Cells are numbered down a column first, then across. With 20 rows and 804-pixel cells,
        // frame 45 lies in column 2, row 5, at x 1608, y 4020.
        return juce::Rectangle<int> { (i / layout.rowsPerCol) * layout.frameWidth, (i % layout.rowsPerCol) * layout.frameHeight,
                                      layout.frameWidth, layout.frameHeight };
    };

    // The frames before the first cell that reaches beyond the image.
    int fitting = 0;
    while (fitting < layout.frames && grid.getBounds().contains (cellOf (fitting)))
        ++fitting;

    return prepareFrames (fitting, [&] (int i) { return prepareFrame (grid.getClippedImage (cellOf (i))); });
}
} // namespace

FilmstripLayout readFilmstripLayout (const juce::String& manifestJson)
{
    FilmstripLayout layout;
    // Unparsable text gives a void var, and looking up a property in that gives another, so the
    // array test below covers bad JSON as well as a missing key.
    const auto assets = juce::JSON::parse (manifestJson)["assets"];
    if (! assets.isArray())
        return layout;

    for (const auto& asset : *assets.getArray())
    {
        // The loop does not stop at a match: a later entry of the same name overrides the fields
        // it contains and keeps the rest.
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
    // Inside a host, JUCE returns the plug-in's own binary here, not the host program.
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
            // The order of the two draws is part of the result: swapping them would change the
            // texture despite the fixed seed. Alpha runs from 0.05 to just under 0.18.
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
