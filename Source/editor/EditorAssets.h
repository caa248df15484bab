#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The pieces of the editor's asset loading that do not need an editor: the
    filmstrip's layout from the embedded manifest, the TEXTURE knob's frames
    from the installed data folder, and the generated grain texture. All of it
    runs once per editor, on the message thread; nothing here reports failure:
    what cannot be read is simply absent. */
namespace Velmor::EditorAssets
{
/** How the TEXTURE knob's filmstrip is cut; the defaults stand where the
    manifest is silent. */
struct FilmstripLayout
{
    int frames = 64;
    int columns = 4; // read but unused: a frame's column follows from rowsPerCol
    int rowsPerCol = 20;
    int frameWidth = 804;
    int frameHeight = 804;
};

/** Size in pixels of every prepared filmstrip frame. */
constexpr int heroFrameSize = 559;

/** The "hero_texture" entry of the manifest's "assets" array; defaults for
    whatever is missing or unreadable. */
FilmstripLayout readFilmstripLayout (const juce::String& manifestJson);

/** The data folder installed beside the running module: "Resources" in the
    parent of the module's folder (the bundle's Contents/Resources). */
juce::File findResourcesFolder();

/** The frames from resources/hero_frames/hero_NN.png when all of them are
    there at the layout's size; otherwise from the grid image
    resources/hero_texture.png, as many as fit before the first cell beyond its
    edges; otherwise none. Each is rescaled to heroFrameSize square in the
    platform's native ARGB format. */
std::vector<juce::Image> loadHeroFrames (const juce::File& resources, const FilmstripLayout& layout);

/** The 268 x 268 grain texture: grey noise at low alpha from a fixed seed, the
    same on every run. */
juce::Image makeGrainTexture();

/** A copy of an image in the platform's native ARGB format, so drawing it
    needs no conversion; a null image stays null. */
juce::Image toNativeArgb (const juce::Image& image);
} // namespace Velmor::EditorAssets
