#include "Pow2Fft.h"

#include "LoopHints.h"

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

    // The top radix-4 pass reads twiddles r, 2r and 3r for each butterfly r;
    // a contiguous copy of them lets that pass run on vectors.
    const auto quarter = size / 4;
    topTwiddleRe.assign (3 * quarter, 0.0f);
    topTwiddleIm.assign (3 * quarter, 0.0f);
    for (std::size_t k = 1; k <= 3; ++k)
    {
        for (std::size_t i = 0; i < quarter; ++i)
        {
            topTwiddleRe[(k - 1) * quarter + i] = twiddleRe[k * i];
            topTwiddleIm[(k - 1) * quarter + i] = twiddleIm[k * i];
        }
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

        PITCH_INDEPENDENT_ITERATIONS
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
    // The inverse uses the conjugate twiddles and +i instead of -i.
    constexpr float sign = isInverse ? -1.0f : 1.0f;

    if (stride == 1)
    {
        // Top pass: the butterflies are the contiguous direction, with their
        // twiddles laid out contiguously per butterfly index.
        const float* __restrict w1Re = topTwiddleRe.data();
        const float* __restrict w1Im = topTwiddleIm.data();
        const float* __restrict w2Re = w1Re + quarter;
        const float* __restrict w2Im = w1Im + quarter;
        const float* __restrict w3Re = w1Re + 2 * quarter;
        const float* __restrict w3Im = w1Im + 2 * quarter;

        PITCH_INDEPENDENT_ITERATIONS
        for (std::size_t i = 0; i < quarter; ++i)
        {
            const float a0r = sRe[4 * i], a0i = sIm[4 * i];
            const float b1r = sRe[4 * i + 1], b1i = sIm[4 * i + 1];
            const float b2r = sRe[4 * i + 2], b2i = sIm[4 * i + 2];
            const float b3r = sRe[4 * i + 3], b3i = sIm[4 * i + 3];
            const float c1r = w1Re[i], c1i = sign * w1Im[i];
            const float c2r = w2Re[i], c2i = sign * w2Im[i];
            const float c3r = w3Re[i], c3i = sign * w3Im[i];

            const float a1r = b1r * c1r - b1i * c1i, a1i = b1r * c1i + b1i * c1r;
            const float a2r = b2r * c2r - b2i * c2i, a2i = b2r * c2i + b2i * c2r;
            const float a3r = b3r * c3r - b3i * c3i, a3i = b3r * c3i + b3i * c3r;

            const float s02r = a0r + a2r, s02i = a0i + a2i;
            const float d02r = a0r - a2r, d02i = a0i - a2i;
            const float s13r = a1r + a3r, s13i = a1i + a3i;
            const float d13r = a1r - a3r, d13i = a1i - a3i;

            dRe[i] = s02r + s13r;
            dIm[i] = s02i + s13i;
            // Forward: quarter 1 takes d02 - i d13, quarter 3 takes d02 + i d13.
            dRe[quarter + i] = d02r + sign * d13i;
            dIm[quarter + i] = d02i - sign * d13r;
            dRe[2 * quarter + i] = s02r - s13r;
            dIm[2 * quarter + i] = s02i - s13i;
            dRe[3 * quarter + i] = d02r - sign * d13i;
            dIm[3 * quarter + i] = d02i + sign * d13r;
        }
        return;
    }

    const float* __restrict wRe = twiddleRe.data();
    const float* __restrict wIm = twiddleIm.data();

    for (std::size_t i = 0; i < quarter; ++i)
    {
        const std::size_t t1 = tableStep * i;
        const float c1r = wRe[t1], c1i = sign * wIm[t1];
        const float c2r = wRe[2 * t1], c2i = sign * wIm[2 * t1];
        const float c3r = wRe[3 * t1], c3i = sign * wIm[3 * t1];
        const float* __restrict x0r = sRe + 4 * i * stride;
        const float* __restrict x0i = sIm + 4 * i * stride;
        const float* __restrict x1r = x0r + stride;
        const float* __restrict x1i = x0i + stride;
        const float* __restrict x2r = x0r + 2 * stride;
        const float* __restrict x2i = x0i + 2 * stride;
        const float* __restrict x3r = x0r + 3 * stride;
        const float* __restrict x3i = x0i + 3 * stride;
        const std::size_t q = quarter * stride;
        float* __restrict y0r = dRe + i * stride;
        float* __restrict y0i = dIm + i * stride;
        float* __restrict y1r = y0r + q;
        float* __restrict y1i = y0i + q;
        float* __restrict y2r = y0r + 2 * q;
        float* __restrict y2i = y0i + 2 * q;
        float* __restrict y3r = y0r + 3 * q;
        float* __restrict y3i = y0i + 3 * q;

        PITCH_INDEPENDENT_ITERATIONS
        for (std::size_t j = 0; j < stride; ++j)
        {
            const float a0r = x0r[j], a0i = x0i[j];
            const float a1r = x1r[j] * c1r - x1i[j] * c1i, a1i = x1r[j] * c1i + x1i[j] * c1r;
            const float a2r = x2r[j] * c2r - x2i[j] * c2i, a2i = x2r[j] * c2i + x2i[j] * c2r;
            const float a3r = x3r[j] * c3r - x3i[j] * c3i, a3i = x3r[j] * c3i + x3i[j] * c3r;

            const float s02r = a0r + a2r, s02i = a0i + a2i;
            const float d02r = a0r - a2r, d02i = a0i - a2i;
            const float s13r = a1r + a3r, s13i = a1i + a3i;
            const float d13r = a1r - a3r, d13i = a1i - a3i;

            y0r[j] = s02r + s13r;
            y0i[j] = s02i + s13i;
            y1r[j] = d02r + sign * d13i;
            y1i[j] = d02i - sign * d13r;
            y2r[j] = s02r - s13r;
            y2i[j] = s02i - s13i;
            y3r[j] = d02r - sign * d13i;
            y3i[j] = d02i + sign * d13r;
        }
    }
}
