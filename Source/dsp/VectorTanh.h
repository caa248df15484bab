#pragma once

/** tanh of a run of floats, eight at a time (AVX2 where the processor has it,
    SSE2 otherwise), bit-identical to the C library's tanhf (the classic fdlibm
    tanhf over expm1f, which Debian's glibc ships): the same float operations in
    the same order. Each run of vectors computes only the branches that values
    below 7.5 in magnitude can reach when all of them are that small (nearly
    always, for audio), and every branch with the right one kept otherwise.
    NaN, infinities, signed zeros and denormals come out as tanhf gives them,
    under any FTZ/DAZ setting. Several times cheaper than calling std::tanh per
    value. Safe on any thread. */
namespace VectorTanh
{
/** out[i] = tanh (drive * in[i]) for i < count, the product rounded to float
    first; in and out may be the same array. */
void processScaled (const float* in, float* out, float drive, int count) noexcept;
} // namespace VectorTanh
