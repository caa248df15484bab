#pragma once

#include <juce_graphics/juce_graphics.h>

// Drawing helpers for machined and anodised metal, shared by the panel and
// the knob art. Everything that looks random comes from seeded generators, so
// the same pictures come out on every run.
namespace Surface
{
// Fills the image with a horizontally brushed dark finish around baseColour.
void fillBrushed (juce::Image& image, juce::Colour baseColour, juce::int64 seed);

// Engraved line: a dark cut with a faint lit lower edge, as light from above sees it.
void engraveLine (juce::Graphics& g, juce::Line<float> line, float width);

// Engraved outline of a rounded rectangle.
void engraveFrame (juce::Graphics& g, juce::Rectangle<float> area, float corner, float width);

// A recess below the surface: darker floor, shadow on its upper inside, light on its lower lip.
void recess (juce::Graphics& g, const juce::Path& shape, juce::Colour floor, float depth);

// Centred, letter-spaced text cut into the surface.
void engraveText (juce::Graphics& g, const juce::String& text, juce::Font font,
                  juce::Rectangle<float> area, juce::Colour ink);

// A circular ring path between two radii.
juce::Path ring (juce::Point<float> centre, float innerRadius, float outerRadius);
} // namespace Surface
