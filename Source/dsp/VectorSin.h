#pragma once

/** sin of a run of floats, a copy of glibc 2.36's sinf (Debian 12's), so the
    same bits as std::sin under that C library on this processor. glibc's sinf
    reduces the argument and evaluates its polynomial in double, and has two
    builds, picked when libm loads: one with fused multiply-adds (for processors
    with FMA and AVX2) and a plain SSE2 one. Both are replicated operation for
    operation, four values a register (two on the SSE2 build), and chosen with
    the same test glibc makes, once, on the first call. Infinities and NaN are
    handed to std::sin itself. No allocation or locking; safe on any thread.
    What it promises under any C library: within 0.6 units in the last place of
    the true sine for every finite float (0.5605 is the largest error found;
    glibc states 0.56), the bits recorded from each build, and for each value
    the same bits wherever it stands in a run. Where another C library's sinf
    rounds differently, std::sin and this differ by a unit in the last place. */
namespace VectorSin
{
/** out[i] = std::sin (in[i]) for i < count; in and out may be the same array. */
void process (const float* in, float* out, int count) noexcept;
} // namespace VectorSin
