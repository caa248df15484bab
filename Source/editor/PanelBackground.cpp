/*
 * Draws the panel image and keeps a ready-made picture of it, so that an ordinary paint only
 * copies pixels. When the canvas area, scale, image or source area changes, draw() works out which
 * piece of the image each device pixel covers, has areaMeans() average those pieces, and stores
 * the result in the CanvasPicture. areaMeans() splits the work by axis: spansAlong() gives the
 * weights for columns and rows, and componentsAt() reads the pixels. A null result from
 * areaMeans() means there is nothing to average, and the image is then drawn directly with JUCE's
 * own resampling.
 */
#include "PanelBackground.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmor
{
namespace
{
/** The premultiplied components of a pixel of any format. */
struct Components
{
    float a, r, g, b;
};

// An RGB pixel has no alpha and counts as opaque, a single-channel pixel carries alpha only, and
// an unknown format reads as fully transparent.
Components componentsAt (const juce::Image::BitmapData& data, int x, int y)
{
    const auto* p = data.getPixelPointer (x, y);
    switch (data.pixelFormat)
    {
        case juce::Image::ARGB:
        {
            const auto& pixel = *(const juce::PixelARGB*) p;
            return { (float) pixel.getAlpha(), (float) pixel.getRed(), (float) pixel.getGreen(), (float) pixel.getBlue() };
        }
        case juce::Image::RGB:
        {
            const auto& pixel = *(const juce::PixelRGB*) p;
            return { 255.0f, (float) pixel.getRed(), (float) pixel.getGreen(), (float) pixel.getBlue() };
        }
        case juce::Image::SingleChannel: return { (float) *p, 0.0f, 0.0f, 0.0f };
        case juce::Image::UnknownFormat:
        default:                         return {};
    }
}

/** Which source pixels, and how much of each, one result pixel covers along one axis. */
struct Span
{
    int first = 0;
    std::vector<float> weights;
};

// Weights are overlap lengths divided by the step. With step 2.5 and start 0, result pixel 1
// covers 2.5 to 5: first is 2 and the weights are 0.2, 0.4 and 0.4.
std::vector<Span> spansAlong (int resultLength, int sourceLength, float step, float start)
{
    std::vector<Span> spans ((size_t) resultLength);
    for (int i = 0; i < resultLength; ++i)
    {
        const auto from = (float) i * step + start, to = from + step;
        auto& span = spans[(size_t) i];
        // A span that begins before the source starts at pixel 0 but still divides by the full
        // step. From -0.5 to 1.5 the weights are 0.5 and 0.25; the missing quarter counts as
        // transparent. A span wholly outside the source gets no weights.
        span.first = juce::jmax (0, (int) std::floor (from));
        for (int s = span.first; s < sourceLength && (float) s < to; ++s)
            span.weights.push_back ((juce::jmin (to, (float) s + 1.0f) - juce::jmax (from, (float) s)) / step);
    }
    return spans;
}
} // namespace

juce::Image areaMeans (const juce::Image& source, int width, int height, juce::Point<float> step,
                       juce::Point<float> start)
{
    // Tested separately because a NaN start would pass the size comparisons below and reach the
    // conversion to int.
    auto finite = [] (juce::Point<float> p) { return std::isfinite (p.x) && std::isfinite (p.y); };
    if (source.isNull() || width <= 0 || height <= 0 || ! finite (step) || ! finite (start) || step.x < 1.0f
        || step.y < 1.0f)
        return {};

    // A source pixel's share is its column weight times its row weight, so each axis needs working
    // out only once.
    const auto columns = spansAlong (width, source.getWidth(), step.x, start.x);
    const auto rows = spansAlong (height, source.getHeight(), step.y, start.y);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    // Left uncleared, since the loop below writes every pixel.
    juce::Image result (juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    // Float error in the summed weights can push a mean slightly past 255, hence the clamp before
    // narrowing.
    auto toByte = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (v)); };
    auto add = [] (Components& sum, const Components& c, float w)
    { sum = { sum.a + w * c.a, sum.r + w * c.r, sum.g + w * c.g, sum.b + w * c.b }; };

    std::vector<Components> row ((size_t) width);
    for (int y = 0; y < height; ++y)
    {
        // The accumulator is reused for each result row and must start from zero.
        std::fill (row.begin(), row.end(), Components {});
        const auto& down = rows[(size_t) y];
        for (size_t j = 0; j < down.weights.size(); ++j)
            for (int x = 0; x < width; ++x)
            {
                const auto& across = columns[(size_t) x];
                for (size_t k = 0; k < across.weights.size(); ++k)
                    add (row[(size_t) x], componentsAt (in, across.first + (int) k, down.first + (int) j),
                         down.weights[j] * across.weights[k]);
            }

        for (int x = 0; x < width; ++x)
        {
            // The sums are premultiplied, as setARGB() stores them, so transparent source pixels
            // add no colour to an edge.
            const auto& sum = row[(size_t) x];
            const auto alpha = toByte (sum.a);
            // Rounding must not leave a colour component above its alpha.
            ((juce::PixelARGB*) out.getPixelPointer (x, y))
                ->setARGB (alpha, juce::jmin (alpha, toByte (sum.r)), juce::jmin (alpha, toByte (sum.g)),
                           juce::jmin (alpha, toByte (sum.b)));
        }
    }
    return result;
}

void PanelBackground::draw (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> sourceArea,
                            juce::Rectangle<float> canvasArea)
{
    if (image.isNull() || sourceArea.isEmpty())
        return;

    // Only sourceArea shows, stretched over canvasArea.
    auto drawArea = [&] (juce::Graphics& target)
    {
        const juce::Graphics::ScopedSaveState saved (target);
        // The transform places the whole image; this clip hides what lies outside sourceArea.
        target.reduceClipRegion (canvasArea.getSmallestIntegerContainer());
        target.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        target.drawImageTransformed (image, juce::AffineTransform::translation (-sourceArea.getPosition().toFloat())
                                                .scaled (canvasArea.getWidth() / (float) sourceArea.getWidth(),
                                                         canvasArea.getHeight() / (float) sourceArea.getHeight())
                                                .translated (canvasArea.getPosition()));
    };

    const auto scale = pixelScaleOf (g);
    // Comparing images compares which pixel data they share, not its content: pixels changed in
    // place do not cause a new picture.
    if (! picture.isFor (canvasArea, scale) || picturedImage != image || picturedSource != sourceArea)
    {
        picturedImage = image;
        picturedSource = sourceArea;

        // Picture pixel (i, j) is device pixel pixelArea.origin + (i, j); the image area it covers.
        const auto pixelArea = CanvasPicture::pixelBounds (canvasArea, scale);
        const juce::Point<float> sourcePerCanvas ((float) sourceArea.getWidth() / canvasArea.getWidth(),
                                                  (float) sourceArea.getHeight() / canvasArea.getHeight());
        // Source pixels per device pixel: 1000 source pixels over 500 canvas units at scale 1.25
        // give a step of 1.6.
        const juce::Point<float> step (sourcePerCanvas.x / scale, sourcePerCanvas.y / scale);
        // Device origin to canvas units, then to source pixels relative to sourceArea. It is
        // negative when the first device pixel begins left of or above canvasArea.
        const juce::Point<float> start (((float) pixelArea.getX() / scale - canvasArea.getX()) * sourcePerCanvas.x,
                                        ((float) pixelArea.getY() / scale - canvasArea.getY()) * sourcePerCanvas.y);
        // Averaged over sourceArea alone, so that the image's hidden edges never
        // bleed into the pixels along the canvas's sides.
        const auto means = ! pixelArea.isEmpty() && step.x >= 1.0f && step.y >= 1.0f
                               ? areaMeans (image.getClippedImage (sourceArea), pixelArea.getWidth(),
                                            pixelArea.getHeight(), step, start)
                               : juce::Image();

        picture.make (canvasArea, scale, [&] (juce::Graphics& pictureContext)
        {
            if (means.isNull())
            {
                // Shown larger than the image itself: nothing to average.
                drawArea (pictureContext);
                return;
            }
            pictureContext.reduceClipRegion (canvasArea.getSmallestIntegerContainer());
            // The transform puts each mean on exactly one device pixel, so smoother resampling
            // could only blur it.
            pictureContext.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            pictureContext.drawImageTransformed (means, juce::AffineTransform::translation (pixelArea.getPosition().toFloat())
                                                            .scaled (1.0f / scale));
        });
    }

    // Without a usable picture the image is still shown, resampled directly on this paint.
    if (! picture.draw (g, {}))
        drawArea (g);
}
} // namespace Velmor
