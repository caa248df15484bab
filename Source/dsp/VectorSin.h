#pragma once

/** sin of a run of floats, bit-identical to the C library's sinf as it runs on
    this processor. glibc's sinf reduces the argument and evaluates its
    polynomial in double, and has two builds, picked when libm loads: one with
    fused multiply-adds (for processors with FMA and AVX2) and a plain SSE2 one.
    Both are replicated operation for operation, four values a register (two on
    the SSE2 build), and chosen with the same test glibc makes, once, on the
    first call. Infinities and NaN are handed to std::sin itself. No allocation
    or locking; safe on any thread. */
namespace VectorSin
{
/** out[i] = std::sin (in[i]) for i < count; in and out may be the same array. */
void process (const float* in, float* out, int count) noexcept;
} // namespace VectorSin
