#pragma once

/** The two builds behind VectorSin::process, reachable one by one so each can be
    checked against the C library when the C library runs the matching build. */
namespace VectorSin::paths
{
/** The fused multiply-add replica; call only where hasFusedPath() is true. */
void processFused (const float* in, float* out, int count) noexcept;
/** The SSE2 replica; runs on any x86-64 processor. */
void processPlain (const float* in, float* out, int count) noexcept;
/** Whether the processor has FMA and AVX2, the test glibc makes for its sinf. */
bool hasFusedPath() noexcept;
} // namespace VectorSin::paths
