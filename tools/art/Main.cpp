// Draws the editor's art: the embedded panel, lamp and manifest, the TEXTURE
// knob's filmstrip frames for the data folder, and a preview for the eye.
// Usage: OndrelArtGenerator <embedded art folder> <frames folder> <panel font>
#include "HeroKnob.h"
#include "Lamp.h"
#include "Manifest.h"
#include "Panel.h"
#include "Preview.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream appends to an existing file, so an old picture has to go first or the new
    // data would land behind it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

// Two digits with a leading zero, as in hero_07.png, keep the names in frame order when sorted.
juce::String frameName (int index)
{
    return juce::String::formatted ("hero_%02d.png", index);
}

// The frames are independent, so a few workers draw them side by side.
bool writeFrames (const juce::File& folder)
{
    std::atomic<int> next { 0 };
    std::atomic<bool> allWritten { true };
    const auto work = [&]
    {
        // The atomic increment hands each index to just one worker. Dividing by 63 puts frame 0 at
        // position 0 and frame 63 at exactly 1. A failed write is recorded, but the remaining
        // frames are still drawn.
        for (int i = next++; i < heroFrameCount; i = next++)
            if (! writePng (drawHeroFrame ((float) i / (float) (heroFrameCount - 1)), folder.getChildFile (frameName (i))))
                allWritten = false;
    };
    // hardware_concurrency may return 0 when the count is unknown; the lower limit still gives one
    // worker.
    const unsigned workers = juce::jlimit (1u, 6u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back (work);
    // The workers use this function's locals by reference, so all must finish before it returns;
    // destroying a thread that was not joined would also end the program.
    for (auto& thread : threads)
        thread.join();
    return allWritten;
}
} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 means wrong usage, 1 a failure while reading or writing, and 0 success.
    if (argc != 4)
    {
        std::cerr << "usage: OndrelArtGenerator <embedded art folder> <frames folder> <panel font>\n";
        return 2;
    }
    // getChildFile returns an absolute path unchanged, so the arguments may be absolute or
    // relative to the working directory.
    const juce::File artFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File framesFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const juce::File fontFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));

    juce::MemoryBlock fontData;
    if (! fontFile.loadFileAsData (fontData))
    {
        std::cerr << "cannot read the panel font " << fontFile.getFullPathName() << "\n";
        return 1;
    }
    const auto typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    if (typeface == nullptr)
    {
        std::cerr << "the panel font " << fontFile.getFullPathName() << " does not load\n";
        return 1;
    }

    // The font is checked before this point, so a bad font leaves no new folders behind.
    if (! artFolder.createDirectory() || ! framesFolder.createDirectory())
    {
        std::cerr << "cannot create the output folders\n";
        return 1;
    }

    constexpr float previewPosition = 0.75f;
    const auto panel = drawPanel (typeface);
    const auto lamp = drawLamp();
    // The chain stops at the first failure, leaving later files unwritten and earlier ones in
    // place. The preview comes last, and its knob frame and its position argument must share the
    // same value to agree.
    const bool written = writePng (panel, artFolder.getChildFile ("psd_panel.png"))
                         && writePng (lamp, artFolder.getChildFile ("pill_overlay.png"))
                         && artFolder.getChildFile ("asset-manifest.json").replaceWithText (makeManifest())
                         && writeFrames (framesFolder)
                         && writePng (drawPreview (panel, drawHeroFrame (previewPosition), previewPosition, lamp, typeface),
                                      artFolder.getChildFile ("panel_preview.png"));
    if (! written)
    {
        std::cerr << "cannot write the art into " << artFolder.getFullPathName() << " and "
                  << framesFolder.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
