#pragma once

// The steps of MixedRadixFft, inline, so that a caller built as AVX2 and
// baseline clones itself (the half-bin real transform) runs them without a
// call per step. Included by the transform sources only.

#include "LoopHints.h"
#include "MixedRadixFft.h"
#include "Pow2FftPasses.h"

#include <cmath>

namespace mixedradixsteps
{
// Butterfly constants, rounded to single precision.
inline const float radix3Sin = (float) std::sqrt (0.75);
constexpr float radix3Cos = -0.5f;
constexpr float cos72 = 0.309017f;
constexpr float cos144 = -0.809017f;
constexpr float sin72 = 0.95105654f;
constexpr float sin144 = 0.58778524f;

/** Sequence j's eight values out of 40 floats in five vectors (see gather). */
template <int j>
__attribute__ ((always_inline)) inline FloatOctet dealFive (FloatOctet v0, FloatOctet v1, FloatOctet v2, FloatOctet v3, FloatOctet v4) noexcept
{
    // Source vector of lane s: the one holding float 5 p + j with (5 p + j) % 8 == s.
    // 5 * 5 = 25 = 1 mod 8, so p = 5 (s - j) mod 8.
    constexpr auto p = [] (int s) { return (5 * (s - j + 8)) % 8; };
    constexpr auto from = [p] (int s) { return (5 * p (s) + j) / 8; };
    // Lane s from vector v if it belongs there, else kept.
    constexpr auto pick = [from] (int v, int s) { return from (s) == v ? s + 8 : s; };
    const FloatOctet b1 = __builtin_shuffle (v0, v1, LaneOctet { pick (1, 0), pick (1, 1), pick (1, 2), pick (1, 3), pick (1, 4), pick (1, 5), pick (1, 6), pick (1, 7) });
    const FloatOctet b2 = __builtin_shuffle (b1, v2, LaneOctet { pick (2, 0), pick (2, 1), pick (2, 2), pick (2, 3), pick (2, 4), pick (2, 5), pick (2, 6), pick (2, 7) });
    const FloatOctet b3 = __builtin_shuffle (b2, v3, LaneOctet { pick (3, 0), pick (3, 1), pick (3, 2), pick (3, 3), pick (3, 4), pick (3, 5), pick (3, 6), pick (3, 7) });
    const FloatOctet b4 = __builtin_shuffle (b3, v4, LaneOctet { pick (4, 0), pick (4, 1), pick (4, 2), pick (4, 3), pick (4, 4), pick (4, 5), pick (4, 6), pick (4, 7) });
    // Value p sits in lane (5 p + j) % 8.
    return __builtin_shuffle (b4, LaneOctet { j % 8, (5 + j) % 8, (10 + j) % 8, (15 + j) % 8, (20 + j) % 8, (25 + j) % 8, (30 + j) % 8, (35 + j) % 8 });
}
} // namespace mixedradixsteps

template <bool isInverse>
__attribute__ ((always_inline)) inline void MixedRadixFft::stepInline (const FftStep& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    runStep<isInverse> (step, inRe, inIm, outRe, outIm);
}

__attribute__ ((always_inline)) inline void MixedRadixFft::gather (const float* inRe, const float* inIm) noexcept
{
    using namespace mixedradixsteps;
    const std::size_t size = getSize();
    const std::size_t n = outerFactor;

    // Walk the input contiguously and deal each group of n values out to the
    // n sub-sequences; reading with a stride of n is much slower.
    auto deal = [&] (const float* __restrict in, float* __restrict out) noexcept
    {
        if (n == 5 && innerSize % 8 == 0)
        {
            // Eight groups of five (40 floats, five vectors) at a time. Element
            // p of sequence j is float 5 p + j: lane (5 p + j) % 8 of vector
            // (5 p + j) / 8. As p runs over 0 .. 7 those lanes are all different
            // (5 and 8 are coprime), so blends gather each sequence's eight
            // values into one vector and a single permutation sorts them.
            for (std::size_t p = 0; p < innerSize; p += 8)
            {
                const FloatOctet v0 = loadOctet (in + 5 * p), v1 = loadOctet (in + 5 * p + 8), v2 = loadOctet (in + 5 * p + 16),
                                 v3 = loadOctet (in + 5 * p + 24), v4 = loadOctet (in + 5 * p + 32);
                storeOctet (out + p, dealFive<0> (v0, v1, v2, v3, v4));
                storeOctet (out + innerSize + p, dealFive<1> (v0, v1, v2, v3, v4));
                storeOctet (out + 2 * innerSize + p, dealFive<2> (v0, v1, v2, v3, v4));
                storeOctet (out + 3 * innerSize + p, dealFive<3> (v0, v1, v2, v3, v4));
                storeOctet (out + 4 * innerSize + p, dealFive<4> (v0, v1, v2, v3, v4));
            }
            return;
        }

        for (std::size_t p = 0; p < innerSize; ++p)
            for (std::size_t j = 0; j < n; ++j)
                out[j * innerSize + p] = in[p * n + j];
    };

    deal (inRe, work.data());
    deal (inIm, work.data() + size);
}

template <bool isInverse>
__attribute__ ((always_inline)) inline void MixedRadixFft::runStep (const FftStep& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    const std::size_t size = getSize();
    const float* workRe = work.data();
    const float* workIm = work.data() + size;

    auto innerRun = [this] (const float* re, const float* im, float* oRe, float* oIm) noexcept
    {
        inner.transformInline<isInverse, false> (re, im, oRe, oIm, nullptr, nullptr);
    };

    switch (step.kind)
    {
        case FftStep::directInner:
            innerRun (inRe, inIm, outRe, outIm);
            break;

        case FftStep::gather3:
        case FftStep::gather5:
            gather (inRe, inIm);
            break;

        case FftStep::innerFirst:
            innerRun (workRe, workIm, outRe, outIm);
            break;

        case FftStep::innerAt:
        {
            // Sub-result j leaves its transform already multiplied by its twiddles.
            const std::size_t j = step.offset / innerSize;
            const float* tRe = twiddleRe.data() + (j - 1) * innerSize;
            const float* tIm = twiddleIm.data() + (j - 1) * innerSize;
            inner.transformInline<isInverse, true> (workRe + step.offset, workIm + step.offset, outRe + step.offset, outIm + step.offset, tRe, tIm);
            break;
        }

        case FftStep::twiddle:
            // Done by the innerAt steps as their results come out.
            break;

        case FftStep::combine3:
            combine3<isInverse> (outRe, outIm);
            break;

        case FftStep::combine5:
            combine5<isInverse> (outRe, outIm);
            break;
    }
}

template <bool isInverse>
__attribute__ ((always_inline)) inline void MixedRadixFft::combine3 (float* re, float* im) noexcept
{
    using namespace mixedradixsteps;
    const std::size_t p = innerSize;
    // Forward omega = exp(-2 pi i / 3); the inverse flips the sine's sign.
    constexpr float sign = isInverse ? -1.0f : 1.0f;
    const float s = sign * radix3Sin;
    float* __restrict r0 = re;
    float* __restrict r1 = re + p;
    float* __restrict r2 = re + 2 * p;
    float* __restrict i0 = im;
    float* __restrict i1 = im + p;
    float* __restrict i2 = im + 2 * p;

    PITCH_INDEPENDENT_ITERATIONS
    for (std::size_t k = 0; k < p; ++k)
    {
        const float sumR = r1[k] + r2[k], sumI = i1[k] + i2[k];
        const float difR = r1[k] - r2[k], difI = i1[k] - i2[k];
        const float midR = r0[k] + radix3Cos * sumR, midI = i0[k] + radix3Cos * sumI;
        r0[k] += sumR;
        i0[k] += sumI;
        // X1 = mid - i s dif, X2 = mid + i s dif.
        r1[k] = midR + s * difI;
        i1[k] = midI - s * difR;
        r2[k] = midR - s * difI;
        i2[k] = midI + s * difR;
    }
}

template <bool isInverse>
__attribute__ ((always_inline)) inline void MixedRadixFft::combine5 (float* re, float* im) noexcept
{
    using namespace mixedradixsteps;
    const std::size_t p = innerSize;
    constexpr float sign = isInverse ? -1.0f : 1.0f;
    const float s1 = sign * sin72;
    const float s2 = sign * sin144;
    float* __restrict r0 = re;
    float* __restrict r1 = re + p;
    float* __restrict r2 = re + 2 * p;
    float* __restrict r3 = re + 3 * p;
    float* __restrict r4 = re + 4 * p;
    float* __restrict i0 = im;
    float* __restrict i1 = im + p;
    float* __restrict i2 = im + 2 * p;
    float* __restrict i3 = im + 3 * p;
    float* __restrict i4 = im + 4 * p;

    PITCH_INDEPENDENT_ITERATIONS
    for (std::size_t k = 0; k < p; ++k)
    {
        const float t1r = r1[k] + r4[k], t1i = i1[k] + i4[k];
        const float t2r = r2[k] + r3[k], t2i = i2[k] + i3[k];
        const float t3r = r1[k] - r4[k], t3i = i1[k] - i4[k];
        const float t4r = r2[k] - r3[k], t4i = i2[k] - i3[k];
        const float a0r = r0[k], a0i = i0[k];

        const float m1r = a0r + cos72 * t1r + cos144 * t2r, m1i = a0i + cos72 * t1i + cos144 * t2i;
        const float m2r = a0r + cos144 * t1r + cos72 * t2r, m2i = a0i + cos144 * t1i + cos72 * t2i;
        // Forward: X1 = m1 - i (s1 t3 + s2 t4), X2 = m2 - i (s2 t3 - s1 t4).
        const float n1r = s1 * t3r + s2 * t4r, n1i = s1 * t3i + s2 * t4i;
        const float n2r = s2 * t3r - s1 * t4r, n2i = s2 * t3i - s1 * t4i;

        r0[k] = a0r + t1r + t2r;
        i0[k] = a0i + t1i + t2i;
        r1[k] = m1r + n1i;
        i1[k] = m1i - n1r;
        r4[k] = m1r - n1i;
        i4[k] = m1i + n1r;
        r2[k] = m2r + n2i;
        i2[k] = m2i - n2r;
        r3[k] = m2r - n2i;
        i3[k] = m2i + n2r;
    }
}
