#include "Pow2Fft.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

void Pow2Fft::setSize (std::size_t newSize)
{
    size = newSize;
    const auto twiddleCount = (3 * size) / 4;
    twiddleRe.assign (twiddleCount, 0.0f);
    twiddleIm.assign (twiddleCount, 0.0f);

    for (std::size_t r = 0; r < twiddleCount; ++r)
    {
        const auto angle = (float) ((double) r * -twoPi / (double) size);
        twiddleRe[r] = std::cos (angle);
        twiddleIm[r] = std::sin (angle);
    }

    work.assign (2 * size, 0.0f);
}

void Pow2Fft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    run<false> ({ inRe, inIm }, { outRe, outIm });
}

void Pow2Fft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    run<true> ({ inRe, inIm }, { outRe, outIm });
}

template <bool isInverse>
void Pow2Fft::run (SplitIn in, SplitOut out) noexcept
{
    if (size == 0)
        return;

    if (size == 1)
    {
        out.re[0] = in.re[0];
        out.im[0] = in.im[0];
        return;
    }

    splitPass<isInverse> (size, 1, in, out, { work.data(), work.data() + size });
}

template <bool isInverse>
void Pow2Fft::splitPass (std::size_t length, std::size_t stride, SplitIn in, SplitOut out, SplitOut scratch) noexcept
{
    if (length == 2)
    {
        const float* __restrict aRe = in.re;
        const float* __restrict aIm = in.im;
        float* __restrict yRe = out.re;
        float* __restrict yIm = out.im;

        for (std::size_t j = 0; j < stride; ++j)
        {
            const float x0r = aRe[j], x0i = aIm[j];
            const float x1r = aRe[stride + j], x1i = aIm[stride + j];
            yRe[j] = x0r + x1r;
            yIm[j] = x0i + x1i;
            yRe[stride + j] = x0r - x1r;
            yIm[stride + j] = x0i - x1i;
        }
        return;
    }

    if (length == 4)
    {
        radix4Pass<isInverse> (4, stride, in, out);
        return;
    }

    // The quarter-length transforms land in scratch (using out as theirs),
    // then one radix-4 pass brings them together into out.
    splitPass<isInverse> (length / 4, 4 * stride, in, scratch, out);
    radix4Pass<isInverse> (length, stride, { scratch.re, scratch.im }, out);
}

template <bool isInverse>
void Pow2Fft::radix4Pass (std::size_t length, std::size_t stride, SplitIn src, SplitOut dst) noexcept
{
    const std::size_t quarter = length / 4;
    const std::size_t tableStep = size / length;
    const float* __restrict sRe = src.re;
    const float* __restrict sIm = src.im;
    float* __restrict dRe = dst.re;
    float* __restrict dIm = dst.im;
    const float* __restrict wRe = twiddleRe.data();
    const float* __restrict wIm = twiddleIm.data();
    // The inverse uses the conjugate twiddles and +i instead of -i.
    constexpr float sign = isInverse ? -1.0f : 1.0f;

    // One butterfly: x_k = src element k times twiddle k, written to the four quarters.
    auto butterfly = [&] (std::size_t srcIndex, std::size_t srcStride, std::size_t dstIndex, std::size_t dstStride,
                          float w1r, float w1i, float w2r, float w2i, float w3r, float w3i) noexcept
    {
        const float a0r = sRe[srcIndex], a0i = sIm[srcIndex];
        const float b1r = sRe[srcIndex + srcStride], b1i = sIm[srcIndex + srcStride];
        const float b2r = sRe[srcIndex + 2 * srcStride], b2i = sIm[srcIndex + 2 * srcStride];
        const float b3r = sRe[srcIndex + 3 * srcStride], b3i = sIm[srcIndex + 3 * srcStride];

        const float a1r = b1r * w1r - b1i * w1i, a1i = b1r * w1i + b1i * w1r;
        const float a2r = b2r * w2r - b2i * w2i, a2i = b2r * w2i + b2i * w2r;
        const float a3r = b3r * w3r - b3i * w3i, a3i = b3r * w3i + b3i * w3r;

        const float s02r = a0r + a2r, s02i = a0i + a2i;
        const float d02r = a0r - a2r, d02i = a0i - a2i;
        const float s13r = a1r + a3r, s13i = a1i + a3i;
        const float d13r = a1r - a3r, d13i = a1i - a3i;

        dRe[dstIndex] = s02r + s13r;
        dIm[dstIndex] = s02i + s13i;
        // Forward: q = 1 takes d02 - i d13, q = 3 takes d02 + i d13.
        dRe[dstIndex + dstStride] = d02r + sign * d13i;
        dIm[dstIndex + dstStride] = d02i - sign * d13r;
        dRe[dstIndex + 2 * dstStride] = s02r - s13r;
        dIm[dstIndex + 2 * dstStride] = s02i - s13i;
        dRe[dstIndex + 3 * dstStride] = d02r - sign * d13i;
        dIm[dstIndex + 3 * dstStride] = d02i + sign * d13r;
    };

    if (stride == 1)
    {
        // Top pass: run along the butterflies, which are the contiguous direction here.
        for (std::size_t i = 0; i < quarter; ++i)
        {
            const std::size_t t1 = tableStep * i;
            butterfly (4 * i, 1, i, quarter,
                       wRe[t1], sign * wIm[t1], wRe[2 * t1], sign * wIm[2 * t1], wRe[3 * t1], sign * wIm[3 * t1]);
        }
        return;
    }

    for (std::size_t i = 0; i < quarter; ++i)
    {
        const std::size_t t1 = tableStep * i;
        const float w1r = wRe[t1], w1i = sign * wIm[t1];
        const float w2r = wRe[2 * t1], w2i = sign * wIm[2 * t1];
        const float w3r = wRe[3 * t1], w3i = sign * wIm[3 * t1];
        const std::size_t srcBase = 4 * i * stride;
        const std::size_t dstBase = i * stride;

        for (std::size_t j = 0; j < stride; ++j)
            butterfly (srcBase + j, stride, dstBase + j, quarter * stride, w1r, w1i, w2r, w2i, w3r, w3i);
    }
}
