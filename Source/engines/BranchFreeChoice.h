#pragma once

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace fennick
{
/** a > b ? ifGreater : otherwise, made with a mask instead of a jump: where a
    and b follow noise no branch predictor can guess the comparison, and a
    missed guess costs more than both sides together. Same result as the
    conditional, including false for a NaN. */
inline float chooseIfGreater (float a, float b, float ifGreater, float otherwise) noexcept
{
#if defined (__SSE2__)
    const auto mask = _mm_cmpgt_ss (_mm_set_ss (a), _mm_set_ss (b));
    return _mm_cvtss_f32 (_mm_or_ps (_mm_and_ps (mask, _mm_set_ss (ifGreater)),
                                     _mm_andnot_ps (mask, _mm_set_ss (otherwise))));
#else
    return a > b ? ifGreater : otherwise;
#endif
}
} // namespace fennick
