#include "PanelBackground.h"

namespace Velmor
{
namespace
{
template <typename Pixel>
void halveInto (const juce::Image::BitmapData& source, juce::Image::BitmapData& result)
{
    for (int y = 0; y < result.height; ++y)
    {
        const auto* upper = source.getLinePointer (2 * y);
        const auto* lower = source.getLinePointer (2 * y + 1);
        auto* out = result.getLinePointer (y);
        for (int x = 0; x < result.width; ++x)
        {
            const auto& a = *(const Pixel*) (upper + 2 * x * source.pixelStride);
            const auto& b = *(const Pixel*) (upper + (2 * x + 1) * source.pixelStride);
            const auto& c = *(const Pixel*) (lower + 2 * x * source.pixelStride);
            const auto& d = *(const Pixel*) (lower + (2 * x + 1) * source.pixelStride);
            auto mean = [] (int p, int q, int r, int s) { return (juce::uint8) ((p + q + r + s + 2) >> 2); };
            // Premultiplied components average correctly as they are.
            ((Pixel*) (out + x * result.pixelStride))
                ->setARGB (mean (a.getAlpha(), b.getAlpha(), c.getAlpha(), d.getAlpha()),
                           mean (a.getRed(), b.getRed(), c.getRed(), d.getRed()),
                           mean (a.getGreen(), b.getGreen(), c.getGreen(), d.getGreen()),
                           mean (a.getBlue(), b.getBlue(), c.getBlue(), d.getBlue()));
        }
    }
}
} // namespace

juce::Image halved (const juce::Image& image)
{
    const int w = image.getWidth(), h = image.getHeight();
    if (w <= 0 || h <= 0 || w % 2 != 0 || h % 2 != 0)
        return {};

    juce::Image result (image.getFormat(), w / 2, h / 2, false);
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (result, juce::Image::BitmapData::writeOnly);
    switch (image.getFormat())
    {
        case juce::Image::ARGB:          halveInto<juce::PixelARGB> (source, target); break;
        case juce::Image::RGB:           halveInto<juce::PixelRGB> (source, target); break;
        case juce::Image::SingleChannel: halveInto<juce::PixelAlpha> (source, target); break;
        case juce::Image::UnknownFormat:
        default:                         return {};
    }
    return result;
}

const juce::Image& HalvingChain::atLeast (const juce::Image& image, float width, float height)
{
    if (levels.empty() || levels.front() != image)
        levels.assign (1, image);

    size_t level = 0;
    for (;; ++level)
    {
        const auto& current = levels[level];
        if ((float) (current.getWidth() / 2) < width || (float) (current.getHeight() / 2) < height)
            break;
        if (level + 1 == levels.size())
        {
            auto half = halved (current);
            if (half.isNull())
                break;
            levels.push_back (std::move (half));
        }
    }
    return levels[level];
}

void PanelBackground::draw (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> sourceArea,
                            juce::Rectangle<float> canvasArea)
{
    if (image.isNull() || sourceArea.isEmpty())
        return;

    // `level` is the image or one of its halvings; only sourceArea shows, stretched over canvasArea.
    auto drawArea = [&] (juce::Graphics& target, const juce::Image& level)
    {
        const juce::Graphics::ScopedSaveState saved (target);
        target.reduceClipRegion (canvasArea.getSmallestIntegerContainer());
        target.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        target.drawImageTransformed (
            level, juce::AffineTransform::scale ((float) image.getWidth() / (float) level.getWidth(),
                                                 (float) image.getHeight() / (float) level.getHeight())
                       .translated (-sourceArea.getPosition().toFloat())
                       .scaled (canvasArea.getWidth() / (float) sourceArea.getWidth(),
                                canvasArea.getHeight() / (float) sourceArea.getHeight())
                       .translated (canvasArea.getPosition()));
    };

    const auto scale = pixelScaleOf (g);
    if (! picture.isFor (canvasArea, scale) || picturedImage != image || picturedSource != sourceArea)
    {
        picturedImage = image;
        picturedSource = sourceArea;
        // The whole image's size on screen, at the scale its shown area is drawn.
        const auto onScreenWidth = (float) image.getWidth() * canvasArea.getWidth() * scale / (float) sourceArea.getWidth();
        const auto onScreenHeight = (float) image.getHeight() * canvasArea.getHeight() * scale / (float) sourceArea.getHeight();
        const auto& level = halvings.atLeast (image, onScreenWidth, onScreenHeight);
        picture.make (canvasArea, scale, [&] (juce::Graphics& pictureContext) { drawArea (pictureContext, level); });
    }

    if (! picture.draw (g, {}))
        drawArea (g, image);
}
} // namespace Velmor
