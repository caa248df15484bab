#pragma once

/** tanh of a run of floats, eight at a time (AVX2 where the processor has it,
    SSE2 otherwise), a copy of glibc 2.36's tanhf (Debian 12's; the classic
    fdlibm tanhf over expm1f): the same float operations in the same order, so
    the same bits as std::tanh under that C library. Each run of vectors
    computes only the branches that values below 7.5 in magnitude can reach when
    all of them are that small (nearly always, for audio), and every branch with
    the right one kept otherwise. NaN, infinities, signed zeros and denormals
    come out as tanhf gives them, under any FTZ/DAZ setting. Several times
    cheaper than calling std::tanh per value. Safe on any thread.
    What it promises under any C library: within 2.5 units in the last place of
    the true tanh for every finite float (2.14 is the largest error found), the
    bits recorded from it, and for each value the same bits wherever it stands
    in a run. Where another C library's tanhf rounds differently, std::tanh and
    this differ by a unit in the last place or two. */
namespace VectorTanh
{
/** out[i] = tanh (drive * in[i]) for i < count, the product rounded to float
    first; in and out may be the same array. */
void processScaled (const float* in, float* out, float drive, int count) noexcept;
} // namespace VectorTanh
