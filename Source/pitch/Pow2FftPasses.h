#pragma once

// The passes of Pow2Fft, inline, so that callers built as AVX2 and baseline
// clones themselves (the mixed-radix steps) get their own copies without a
// call per transform. Included by the transform sources only.

#include "LoopHints.h"
#include "Pow2Fft.h"

template <bool isInverse, bool twiddled>
__attribute__ ((always_inline)) inline void Pow2Fft::transformInline (const float* inRe, const float* inIm, float* outRe, float* outIm,
                                                                       const float* twRe, const float* twIm) noexcept
{
    runAnySize<isInverse, twiddled> ({ inRe, inIm }, { outRe, outIm }, { twRe, twIm });
}

// The sizes the pitch shifter plans get their own copies of the passes, with
// every length and stride known, so the short loops unroll.
template <bool isInverse, bool twiddled>
__attribute__ ((always_inline)) inline void Pow2Fft::runAnySize (SplitIn in, SplitOut out, SplitIn outputTwiddles) noexcept
{
    switch (size)
    {
        case 32:  run<isInverse, twiddled> (32, in, out, outputTwiddles); break;
        case 64:  run<isInverse, twiddled> (64, in, out, outputTwiddles); break;
        case 128: run<isInverse, twiddled> (128, in, out, outputTwiddles); break;
        case 256: run<isInverse, twiddled> (256, in, out, outputTwiddles); break;
        default:  run<isInverse, twiddled> (size, in, out, outputTwiddles); break;
    }
}

// The recursive split (a quarter-length transform of 4 s interleaved sequences,
// then one radix-4 pass) unrolled into its sequence of passes: the base pass of
// length 2 or 4 at the largest stride, then radix-4 passes of growing length.
// Each pass writes where the recursion would have, alternating between out and
// scratch so that the last one lands in out.
template <bool isInverse, bool twiddled>
__attribute__ ((always_inline)) inline void Pow2Fft::run (std::size_t n, SplitIn in, SplitOut out, SplitIn outputTwiddles) noexcept
{
    if (n == 0)
        return;

    if (n <= 2)
    {
        if (n == 1)
        {
            out.re[0] = in.re[0];
            out.im[0] = in.im[0];
        }
        else
        {
            radix2Pass<isInverse> (1, in, out);
        }

        if constexpr (twiddled)
            applyTwiddles<isInverse> (n, out, outputTwiddles);
        return;
    }

    const SplitOut scratch { work.data(), work.data() + n };

    std::size_t base = n;
    std::size_t passesAfterBase = 0;
    while (base > 4)
    {
        base /= 4;
        ++passesAfterBase;
    }

    // The last pass is always a top pass (stride 1), which applies the output twiddles.
    SplitOut dst = passesAfterBase % 2 == 0 ? out : scratch;
    std::size_t length = base * 4;
    if (base == 2 && n >= 64 && (n / 8) % 8 == 0 && length < n)
    {
        // The radix-2 pass and the first radix-4 pass together, the radix-2
        // results kept in registers; the radix-4 pass writes where it would have.
        dst = (dst.re == out.re) ? scratch : out;
        radix2And4Pass<isInverse> (n, in, dst);
        length *= 4;
    }
    else if (base == 2)
    {
        radix2Pass<isInverse> (n / 2, in, dst);
    }
    else
    {
        radix4Pass<isInverse, twiddled> (4, n / 4, in, dst, outputTwiddles);
    }

    for (; length <= n; length *= 4)
    {
        const SplitIn src { dst.re, dst.im };
        dst = (dst.re == out.re) ? scratch : out;
        radix4Pass<isInverse, twiddled> (length, n / length, src, dst, outputTwiddles);
    }
}

template <bool isInverse>
__attribute__ ((always_inline)) inline void Pow2Fft::applyTwiddles (std::size_t n, SplitOut data, SplitIn twiddles) noexcept
{
    constexpr float sign = isInverse ? -1.0f : 1.0f;
    for (std::size_t k = 0; k < n; ++k)
    {
        const float wr = twiddles.re[k], wi = sign * twiddles.im[k];
        const float vr = data.re[k], vi = data.im[k];
        data.re[k] = vr * wr - vi * wi;
        data.im[k] = vr * wi + vi * wr;
    }
}

template <bool isInverse>
__attribute__ ((always_inline)) inline void Pow2Fft::radix2Pass (std::size_t stride, SplitIn src, SplitOut dst) noexcept
{
    const float* __restrict aRe = src.re;
    const float* __restrict aIm = src.im;
    float* __restrict yRe = dst.re;
    float* __restrict yIm = dst.im;

    if (stride % 8 == 0)
    {
        for (std::size_t j = 0; j < stride; j += 8)
        {
            const FloatOctet x0r = loadOctet (aRe + j), x0i = loadOctet (aIm + j);
            const FloatOctet x1r = loadOctet (aRe + stride + j), x1i = loadOctet (aIm + stride + j);
            storeOctet (yRe + j, x0r + x1r);
            storeOctet (yIm + j, x0i + x1i);
            storeOctet (yRe + stride + j, x0r - x1r);
            storeOctet (yIm + stride + j, x0i - x1i);
        }
        return;
    }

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
}

namespace pow2passes
{
// Lanes of four floats: a butterfly over four interleaved sequences at once.
typedef float Quad __attribute__ ((vector_size (16)));

inline Quad loadQuad (const float* p) noexcept { Quad v; __builtin_memcpy (&v, p, sizeof (v)); return v; }
inline void storeQuad (float* p, Quad v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }

/** Radix-4 butterflies on V (a float, or a vector holding several
    butterflies' values) with twiddles c1 .. c3 of type C (floats shared by all
    lanes, or vectors with one per lane), already conjugated for the inverse. `sign` is +1
    forward and -1 inverse; multiplying by it is exact. Every caller runs the
    same float operations in the same order, so all paths give the same bits. */
template <typename V, typename C = float>
struct Radix4
{
    V y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;

    __attribute__ ((always_inline)) Radix4 (V a0r, V a0i, V b1r, V b1i, V b2r, V b2i, V b3r, V b3i,
                                            C c1r, C c1i, C c2r, C c2i, C c3r, C c3i,
                                            float sign) noexcept
    {
        const V a1r = b1r * c1r - b1i * c1i, a1i = b1r * c1i + b1i * c1r;
        const V a2r = b2r * c2r - b2i * c2i, a2i = b2r * c2i + b2i * c2r;
        const V a3r = b3r * c3r - b3i * c3i, a3i = b3r * c3i + b3i * c3r;

        const V s02r = a0r + a2r, s02i = a0i + a2i;
        const V d02r = a0r - a2r, d02i = a0i - a2i;
        const V s13r = a1r + a3r, s13i = a1i + a3i;
        const V d13r = a1r - a3r, d13i = a1i - a3i;

        y0r = s02r + s13r;
        y0i = s02i + s13i;
        // Forward: quarter 1 takes d02 - i d13, quarter 3 takes d02 + i d13.
        y1r = d02r + sign * d13i;
        y1i = d02i - sign * d13r;
        y2r = s02r - s13r;
        y2i = s02i - s13i;
        y3r = d02r - sign * d13i;
        y3i = d02i + sign * d13r;
    }
};

/** Transposes the 4 x 4 blocks in each half of four vectors: afterwards x[m]
    holds element m of v0, v1, v2, v3 in each half. */
__attribute__ ((always_inline)) inline void transposeHalves (FloatOctet v0, FloatOctet v1, FloatOctet v2, FloatOctet v3,
                                                              FloatOctet& x0, FloatOctet& x1, FloatOctet& x2, FloatOctet& x3) noexcept
{
    const LaneOctet low { 0, 8, 1, 9, 4, 12, 5, 13 }, high { 2, 10, 3, 11, 6, 14, 7, 15 };
    const LaneOctet first { 0, 1, 8, 9, 4, 5, 12, 13 }, second { 2, 3, 10, 11, 6, 7, 14, 15 };
    const FloatOctet t0 = __builtin_shuffle (v0, v1, low), t1 = __builtin_shuffle (v0, v1, high);
    const FloatOctet t2 = __builtin_shuffle (v2, v3, low), t3 = __builtin_shuffle (v2, v3, high);
    x0 = __builtin_shuffle (t0, t2, first);
    x1 = __builtin_shuffle (t0, t2, second);
    x2 = __builtin_shuffle (t1, t3, first);
    x3 = __builtin_shuffle (t1, t3, second);
}

/** The four legs of top-pass butterflies i .. i + 7, whose legs sit together in memory. */
__attribute__ ((always_inline)) inline void loadTopLegs (const float* p, FloatOctet& x0, FloatOctet& x1, FloatOctet& x2, FloatOctet& x3) noexcept
{
    transposeHalves (joinQuads (loadQuarter (p), loadQuarter (p + 16)), joinQuads (loadQuarter (p + 4), loadQuarter (p + 20)),
                     joinQuads (loadQuarter (p + 8), loadQuarter (p + 24)), joinQuads (loadQuarter (p + 12), loadQuarter (p + 28)),
                     x0, x1, x2, x3);
}

__attribute__ ((always_inline)) inline FloatOctet lowHalves (FloatOctet a, FloatOctet b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 1, 2, 3, 8, 9, 10, 11);
}

__attribute__ ((always_inline)) inline FloatOctet highHalves (FloatOctet a, FloatOctet b) noexcept
{
    return __builtin_shufflevector (a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}
} // namespace pow2passes

template <bool isInverse, bool twiddled>
__attribute__ ((always_inline)) inline void Pow2Fft::radix4Pass (std::size_t length, std::size_t stride, SplitIn src, SplitOut dst,
                                                                  SplitIn outputTwiddles) noexcept
{
    using namespace pow2passes;
    const std::size_t quarter = length / 4;
    // Twiddle r of this pass is entry r size / length = r stride of the table.
    const std::size_t tableStep = stride;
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

        // Output k, times its twiddle of the larger transform if there is one.
        const float* __restrict tRe = outputTwiddles.re;
        const float* __restrict tIm = outputTwiddles.im;
        auto emit = [&] (std::size_t k, auto vr, auto vi) noexcept
        {
            if constexpr (twiddled)
            {
                using V = decltype (vr);
                V wr, wi;
                if constexpr (sizeof (V) == sizeof (float))
                {
                    wr = tRe[k];
                    wi = sign * tIm[k];
                }
                else
                {
                    wr = loadOctet (tRe + k);
                    wi = sign * loadOctet (tIm + k);
                }
                const V twr = vr * wr - vi * wi, twi = vr * wi + vi * wr;
                vr = twr;
                vi = twi;
            }
            if constexpr (sizeof (vr) == sizeof (float))
            {
                dRe[k] = vr;
                dIm[k] = vi;
            }
            else
            {
                storeOctet (dRe + k, vr);
                storeOctet (dIm + k, vi);
            }
        };

        if (quarter % 8 == 0)
        {
            // Eight butterflies to a vector: their legs are transposed out of
            // the four-value groups they sit in.
            for (std::size_t i = 0; i < quarter; i += 8)
            {
                FloatOctet x0r, x1r, x2r, x3r, x0i, x1i, x2i, x3i;
                loadTopLegs (sRe + 4 * i, x0r, x1r, x2r, x3r);
                loadTopLegs (sIm + 4 * i, x0i, x1i, x2i, x3i);
                const Radix4<FloatOctet, FloatOctet> y (x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i,
                                                        loadOctet (w1Re + i), sign * loadOctet (w1Im + i),
                                                        loadOctet (w2Re + i), sign * loadOctet (w2Im + i),
                                                        loadOctet (w3Re + i), sign * loadOctet (w3Im + i), sign);
                emit (i, y.y0r, y.y0i);
                emit (quarter + i, y.y1r, y.y1i);
                emit (2 * quarter + i, y.y2r, y.y2i);
                emit (3 * quarter + i, y.y3r, y.y3i);
            }
            return;
        }

        PITCH_INDEPENDENT_ITERATIONS
        for (std::size_t i = 0; i < quarter; ++i)
        {
            const Radix4<float> y (sRe[4 * i], sIm[4 * i], sRe[4 * i + 1], sIm[4 * i + 1],
                                   sRe[4 * i + 2], sIm[4 * i + 2], sRe[4 * i + 3], sIm[4 * i + 3],
                                   w1Re[i], sign * w1Im[i], w2Re[i], sign * w2Im[i], w3Re[i], sign * w3Im[i], sign);
            emit (i, y.y0r, y.y0i);
            emit (quarter + i, y.y1r, y.y1i);
            emit (2 * quarter + i, y.y2r, y.y2i);
            emit (3 * quarter + i, y.y3r, y.y3i);
        }
        return;
    }

    const float* __restrict wRe = twiddleRe.data();
    const float* __restrict wIm = twiddleIm.data();

    if (stride == 4 && quarter % 2 == 0)
    {
        // Two butterflies to a vector, each with its own twiddles in one half.
        for (std::size_t i = 0; i < quarter; i += 2)
        {
            const float* __restrict pRe = pairPassTwiddleRe.data() + 12 * i;
            const float* __restrict pIm = pairPassTwiddleIm.data() + 12 * i;
            const FloatOctet c1r = loadOctet (pRe), c1i = sign * loadOctet (pIm);
            const FloatOctet c2r = loadOctet (pRe + 8), c2i = sign * loadOctet (pIm + 8);
            const FloatOctet c3r = loadOctet (pRe + 16), c3i = sign * loadOctet (pIm + 16);
            const float* __restrict xr = sRe + 16 * i;
            const float* __restrict xi = sIm + 16 * i;
            const FloatOctet a01r = loadOctet (xr), a23r = loadOctet (xr + 8), b01r = loadOctet (xr + 16), b23r = loadOctet (xr + 24);
            const FloatOctet a01i = loadOctet (xi), a23i = loadOctet (xi + 8), b01i = loadOctet (xi + 16), b23i = loadOctet (xi + 24);
            const Radix4<FloatOctet, FloatOctet> y (lowHalves (a01r, b01r), lowHalves (a01i, b01i), highHalves (a01r, b01r), highHalves (a01i, b01i),
                                                    lowHalves (a23r, b23r), lowHalves (a23i, b23i), highHalves (a23r, b23r), highHalves (a23i, b23i),
                                                    c1r, c1i, c2r, c2i, c3r, c3i, sign);
            const std::size_t q = 4 * quarter;
            storeOctet (dRe + 4 * i, y.y0r);
            storeOctet (dIm + 4 * i, y.y0i);
            storeOctet (dRe + q + 4 * i, y.y1r);
            storeOctet (dIm + q + 4 * i, y.y1i);
            storeOctet (dRe + 2 * q + 4 * i, y.y2r);
            storeOctet (dIm + 2 * q + 4 * i, y.y2i);
            storeOctet (dRe + 3 * q + 4 * i, y.y3r);
            storeOctet (dIm + 3 * q + 4 * i, y.y3i);
        }
        return;
    }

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

        // Strides are 1 or multiples of 4: the sequences go four at a time, one
        // vector each, which also covers the short stride-4 pass without a loop
        // the compiler would leave scalar.
        if (stride % 8 == 0)
        {
            for (std::size_t j = 0; j < stride; j += 8)
            {
                const Radix4<FloatOctet> y (loadOctet (x0r + j), loadOctet (x0i + j), loadOctet (x1r + j), loadOctet (x1i + j),
                                            loadOctet (x2r + j), loadOctet (x2i + j), loadOctet (x3r + j), loadOctet (x3i + j),
                                            c1r, c1i, c2r, c2i, c3r, c3i, sign);
                storeOctet (y0r + j, y.y0r);
                storeOctet (y0i + j, y.y0i);
                storeOctet (y1r + j, y.y1r);
                storeOctet (y1i + j, y.y1i);
                storeOctet (y2r + j, y.y2r);
                storeOctet (y2i + j, y.y2i);
                storeOctet (y3r + j, y.y3r);
                storeOctet (y3i + j, y.y3i);
            }
            continue;
        }

        for (std::size_t j = 0; j < stride; j += 4)
        {
            const Radix4<Quad> y (loadQuad (x0r + j), loadQuad (x0i + j), loadQuad (x1r + j), loadQuad (x1i + j),
                                  loadQuad (x2r + j), loadQuad (x2i + j), loadQuad (x3r + j), loadQuad (x3i + j),
                                  c1r, c1i, c2r, c2i, c3r, c3i, sign);
            storeQuad (y0r + j, y.y0r);
            storeQuad (y0i + j, y.y0i);
            storeQuad (y1r + j, y.y1r);
            storeQuad (y1i + j, y.y1i);
            storeQuad (y2r + j, y.y2r);
            storeQuad (y2i + j, y.y2i);
            storeQuad (y3r + j, y.y3r);
            storeQuad (y3i + j, y.y3i);
        }
    }
}

template <bool isInverse>
__attribute__ ((always_inline)) inline void Pow2Fft::radix2And4Pass (std::size_t n, SplitIn src, SplitOut dst) noexcept
{
    using namespace pow2passes;
    // The radix-4 pass of length 8 runs butterflies i = 0, 1 at stride s = n / 8
    // with legs m at 4 i s + m s + j: for i = 0 the sums of the radix-2 pass
    // (inputs m s + j and n / 2 + m s + j), for i = 1 their differences.
    const std::size_t s = n / 8;
    const std::size_t halfSize = n / 2;
    constexpr float sign = isInverse ? -1.0f : 1.0f;
    const float* __restrict wRe = twiddleRe.data();
    const float* __restrict wIm = twiddleIm.data();
    const float a1r = wRe[0], a1i = sign * wIm[0], a2r = wRe[0], a2i = sign * wIm[0], a3r = wRe[0], a3i = sign * wIm[0];
    const float b1r = wRe[s], b1i = sign * wIm[s], b2r = wRe[2 * s], b2i = sign * wIm[2 * s], b3r = wRe[3 * s], b3i = sign * wIm[3 * s];
    const float* __restrict xRe = src.re;
    const float* __restrict xIm = src.im;
    float* __restrict yRe = dst.re;
    float* __restrict yIm = dst.im;

    for (std::size_t j = 0; j < s; j += 8)
    {
        FloatOctet sumR[4], sumI[4], difR[4], difI[4];
        for (std::size_t m = 0; m < 4; ++m)
        {
            const FloatOctet x0r = loadOctet (xRe + m * s + j), x0i = loadOctet (xIm + m * s + j);
            const FloatOctet x1r = loadOctet (xRe + halfSize + m * s + j), x1i = loadOctet (xIm + halfSize + m * s + j);
            sumR[m] = x0r + x1r;
            sumI[m] = x0i + x1i;
            difR[m] = x0r - x1r;
            difI[m] = x0i - x1i;
        }

        const Radix4<FloatOctet> y0 (sumR[0], sumI[0], sumR[1], sumI[1], sumR[2], sumI[2], sumR[3], sumI[3],
                                     a1r, a1i, a2r, a2i, a3r, a3i, sign);
        const Radix4<FloatOctet> y1 (difR[0], difI[0], difR[1], difI[1], difR[2], difI[2], difR[3], difI[3],
                                     b1r, b1i, b2r, b2i, b3r, b3i, sign);
        // Output q of butterfly i at i s + 2 q s + j.
        storeOctet (yRe + j, y0.y0r);
        storeOctet (yIm + j, y0.y0i);
        storeOctet (yRe + 2 * s + j, y0.y1r);
        storeOctet (yIm + 2 * s + j, y0.y1i);
        storeOctet (yRe + 4 * s + j, y0.y2r);
        storeOctet (yIm + 4 * s + j, y0.y2i);
        storeOctet (yRe + 6 * s + j, y0.y3r);
        storeOctet (yIm + 6 * s + j, y0.y3i);
        storeOctet (yRe + s + j, y1.y0r);
        storeOctet (yIm + s + j, y1.y0i);
        storeOctet (yRe + 3 * s + j, y1.y1r);
        storeOctet (yIm + 3 * s + j, y1.y1i);
        storeOctet (yRe + 5 * s + j, y1.y2r);
        storeOctet (yIm + 5 * s + j, y1.y2i);
        storeOctet (yRe + 7 * s + j, y1.y3r);
        storeOctet (yIm + 7 * s + j, y1.y3i);
    }
}
