/*
 * Builds the JSON description of the art: a root object with the panel's size and scale, and a
 * list of assets with their files, bounds and parameters. Each asset starts as a basic entry, and
 * helpers then add properties to that same shared object. Positions and sizes come from the panel
 * geometry and frame constants, so the manifest follows them when they change.
 */
#include "Manifest.h"

#include "HeroKnob.h"
#include "PanelGeometry.h"

namespace
{
using namespace PanelGeometry;

// The returned var takes a counted reference to the new object, which is freed with the last var
// that holds it.
juce::var entry (const juce::String& name, const juce::String& type, const juce::String& file)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);
    object->setProperty ("type", type);
    object->setProperty ("file", file);
    return object;
}

// The canvas rectangle a piece of art covers, in panel units.
void setBounds (const juce::var& asset, juce::Rectangle<float> bounds)
{
    // Tenths of a unit, written as short decimals rather than widened floats.
    const auto tenths = [] (float v) { return juce::roundToInt (v * 10.0f) / 10.0; };
    // A var shares its object, so these changes reach the caller's asset despite the const
    // reference. The pointer is not checked, so pass only a var that holds an object. Tenths in
    // double print cleanly: 1.3f becomes 13 / 10.0, not 1.29999995.
    auto* object = asset.getDynamicObject();
    object->setProperty ("x", tenths (bounds.getX()));
    object->setProperty ("y", tenths (bounds.getY()));
    object->setProperty ("width", tenths (bounds.getWidth()));
    object->setProperty ("height", tenths (bounds.getHeight()));
}

juce::var heroTexture()
{
    // Columns times rows must be at least the frame count: 4 x 20 gives 80 cells for 64 frames.
    // With 804 pixel frames the strip measures 3216 x 16080.
    constexpr int columns = 4;
    constexpr int rowsPerColumn = 20;
    auto asset = entry ("hero_texture", "filmstrip", "hero_texture.png");
    auto* object = asset.getDynamicObject();
    object->setProperty ("frames", heroFrameCount);
    object->setProperty ("frameWidth", heroFrameSize);
    object->setProperty ("frameHeight", heroFrameSize);
    object->setProperty ("stripWidth", heroFrameSize * columns);
    object->setProperty ("stripHeight", heroFrameSize * rowsPerColumn);
    object->setProperty ("columns", columns);
    object->setProperty ("rowsPerCol", rowsPerColumn);
    object->setProperty ("param", "texture");
    object->setProperty ("min", 0);
    object->setProperty ("max", 100);
    object->setProperty ("scale", 3);
    return asset;
}

juce::var lamp (const juce::String& name, const juce::String& param, juce::Point<float> centre)
{
    auto asset = entry (name, "sprite", "pill_overlay.png");
    setBounds (asset, juce::Rectangle<float> (44.0f, 44.0f).withCentre (centre));
    asset.getDynamicObject()->setProperty ("param", param);
    return asset;
}
} // namespace

juce::String makeManifest()
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("schema", 1);
    root->setProperty ("layout", "tall");
    // The casts make these whole numbers in the JSON and would drop any fraction.
    root->setProperty ("scale", (int) artScale);
    root->setProperty ("panelWidth", (int) canvasWidth);
    root->setProperty ("panelHeight", (int) panelHeight);

    juce::Array<juce::var> assets;
    auto background = entry ("panel_bg", "image", "psd_panel.png");
    setBounds (background, { 0.0f, 0.0f, canvasWidth, panelHeight });
    assets.add (background);
    assets.add (heroTexture());
    assets.add (lamp ("pill_bypass", "bypass", bypassLamp));
    assets.add (lamp ("pill_wetonly", "wetOnly", wetOnlyLamp));
    // A region has no picture of its own; it marks a rectangle of the panel image already listed
    // as the background.
    auto cap = entry ("knob_cap", "region", "psd_panel.png");
    setBounds (cap, juce::Rectangle<float> (heroClipRadius * 2.0f, heroClipRadius * 2.0f).withCentre (heroCentre));
    assets.add (cap);
    auto display = entry ("preset_lcd", "region", "psd_panel.png");
    setBounds (display, carrierArea);
    assets.add (display);
    root->setProperty ("assets", assets);

    // The var takes over the root object here and frees it after the text is made. Two decimal
    // places are enough for bounds held in tenths.
    return juce::JSON::toString (juce::var (root), false, 2) + "\n";
}
