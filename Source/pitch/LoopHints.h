#pragma once

/** Placed before a loop whose iterations touch separate memory: lets the
    compiler vectorise it without run-time alias checks, which it gives up on
    when a butterfly reads and writes many arrays. */
#if defined(__clang__)
 #define PITCH_INDEPENDENT_ITERATIONS _Pragma ("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
 #define PITCH_INDEPENDENT_ITERATIONS _Pragma ("GCC ivdep")
#else
 #define PITCH_INDEPENDENT_ITERATIONS
#endif

/** Eight floats in one vector. The AVX2 builds keep it in one register; the
    baseline builds split it in two. Elementwise arithmetic on it is the same
    float operation per lane as the scalar code, so every path gives the same
    bits. Helpers are always inlined: a vector of this width must not cross a
    call between builds with different register widths. */
typedef float FloatOctet __attribute__ ((vector_size (32)));
typedef int LaneOctet __attribute__ ((vector_size (32)));
typedef float FloatQuad __attribute__ ((vector_size (16)));

__attribute__ ((always_inline)) inline FloatOctet loadOctet (const float* p) noexcept
{
    FloatOctet v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

__attribute__ ((always_inline)) inline void storeOctet (float* p, FloatOctet v) noexcept
{
    __builtin_memcpy (p, &v, sizeof (v));
}

__attribute__ ((always_inline)) inline FloatQuad loadQuarter (const float* p) noexcept
{
    FloatQuad v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

/** Four floats from a, then four from b. */
__attribute__ ((always_inline)) inline FloatOctet joinQuads (FloatQuad a, FloatQuad b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}

typedef double DoubleQuad __attribute__ ((vector_size (32)));
typedef long long LaneQuad __attribute__ ((vector_size (32)));

/** Moves whole pairs of floats: pair l of the result is pair lanes[l] of v.
    Done on doubles (only the bits move), which also keeps the compiler from
    merging it with the in-lane shuffle before it into a costlier one. */
__attribute__ ((always_inline)) inline FloatOctet permutePairs (FloatOctet v, LaneQuad lanes) noexcept
{
    return (FloatOctet) __builtin_shuffle ((DoubleQuad) v, lanes);
}

/** Reads eight interleaved pairs (16 floats) as their first and second
    members: an in-lane shuffle picks them, with the pairs of values out of
    order across the halves, which one pair permutation puts right. */
__attribute__ ((always_inline)) inline void loadDeinterleaved (const float* p, FloatOctet& first, FloatOctet& second) noexcept
{
    const FloatOctet a = loadOctet (p), b = loadOctet (p + 8);
    // Values 0 1 4 5 | 2 3 6 7.
    first = permutePairs (__builtin_shuffle (a, b, LaneOctet { 0, 2, 8, 10, 4, 6, 12, 14 }), LaneQuad { 0, 2, 1, 3 });
    second = permutePairs (__builtin_shuffle (a, b, LaneOctet { 1, 3, 9, 11, 5, 7, 13, 15 }), LaneQuad { 0, 2, 1, 3 });
}

/** As loadDeinterleaved, each result reversed (lane l holds pair 7 - l). */
__attribute__ ((always_inline)) inline void loadDeinterleavedReversed (const float* p, FloatOctet& first, FloatOctet& second) noexcept
{
    const FloatOctet a = loadOctet (p), b = loadOctet (p + 8);
    // Values 5 4 1 0 | 7 6 3 2.
    first = permutePairs (__builtin_shuffle (b, a, LaneOctet { 2, 0, 10, 8, 6, 4, 14, 12 }), LaneQuad { 2, 0, 3, 1 });
    second = permutePairs (__builtin_shuffle (b, a, LaneOctet { 3, 1, 11, 9, 7, 5, 15, 13 }), LaneQuad { 2, 0, 3, 1 });
}

/** The inverse of loadDeinterleaved: writes the pairs (first[l], second[l]) in order. */
__attribute__ ((always_inline)) inline void storeInterleaved (float* p, FloatOctet first, FloatOctet second) noexcept
{
    const FloatOctet low = __builtin_shuffle (first, second, LaneOctet { 0, 8, 1, 9, 4, 12, 5, 13 });
    const FloatOctet high = __builtin_shuffle (first, second, LaneOctet { 2, 10, 3, 11, 6, 14, 7, 15 });
    storeOctet (p, __builtin_shuffle (low, high, LaneOctet { 0, 1, 2, 3, 8, 9, 10, 11 }));
    storeOctet (p + 8, __builtin_shuffle (low, high, LaneOctet { 4, 5, 6, 7, 12, 13, 14, 15 }));
}

/** Writes the pairs (first[7 - l], second[7 - l]) in order: storeInterleaved of
    the reversed vectors, without reversing them across halves first. */
__attribute__ ((always_inline)) inline void storeInterleavedReversed (float* p, FloatOctet first, FloatOctet second) noexcept
{
    // Pairs 1, 0 | 5, 4 and 3, 2 | 7, 6.
    const FloatOctet low = __builtin_shuffle (first, second, LaneOctet { 1, 9, 0, 8, 5, 13, 4, 12 });
    const FloatOctet high = __builtin_shuffle (first, second, LaneOctet { 3, 11, 2, 10, 7, 15, 6, 14 });
    storeOctet (p, __builtin_shuffle (high, low, LaneOctet { 4, 5, 6, 7, 12, 13, 14, 15 }));
    storeOctet (p + 8, __builtin_shuffle (high, low, LaneOctet { 0, 1, 2, 3, 8, 9, 10, 11 }));
}

__attribute__ ((always_inline)) inline FloatOctet reverseOctet (FloatOctet v) noexcept
{
    return __builtin_shuffle (v, LaneOctet { 7, 6, 5, 4, 3, 2, 1, 0 });
}
