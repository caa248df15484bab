#include "VectorTanh.h"

#include <cmath>

#include <emmintrin.h>

namespace
{
// fdlibm's expm1f constants.
constexpr float ln2High = 6.9313812256e-01f;
constexpr float ln2Low = 9.0580006145e-06f;
constexpr float inverseLn2 = 1.4426950216e+00f;
constexpr float q1 = -3.3333335072e-02f, q2 = 1.5873016091e-03f, q3 = -7.9365076090e-05f,
                q4 = 4.0082177293e-06f, q5 = -2.0109921195e-07f;
// Bit patterns of |u| where expm1f changes its argument reduction: 0.5 ln 2 and 1.5 ln 2.
constexpr int halfLn2Bits = 0x3eb17218, oneAndHalfLn2Bits = 0x3f851592;
constexpr int tinyExpm1Bits = 0x33000000; // 2^-25: expm1f (u) = u below it
// tanhf's own limits: 2^-55 (tanh x = x), 1 (which expm1f form) and 22 (tanh = 1).
constexpr int tinyTanhBits = 0x24000000, oneBits = 0x3f800000, saturatedBits = 0x41b00000;
constexpr int exponentShift = 23;
constexpr int exponentBias = 0x7f;
constexpr int widestExpm1Exponent = 56; // beyond it, and below -1, expm1f scales 1 + expm1 directly

inline __m128 select (__m128 mask, __m128 whenTrue, __m128 whenFalse) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, whenTrue), _mm_andnot_ps (mask, whenFalse));
}

inline __m128i selectInt (__m128i mask, __m128i whenTrue, __m128i whenFalse) noexcept
{
    return _mm_or_si128 (_mm_and_si128 (mask, whenTrue), _mm_andnot_si128 (mask, whenFalse));
}

inline __m128 addToExponent (__m128 y, __m128i k) noexcept
{
    return _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (y), _mm_slli_epi32 (k, exponentShift)));
}

/** expm1f (u) for the arguments tanhf gives it: u in (-2, 0) or [2, 44). */
inline __m128 expm1OfTanhArgument (__m128 u) noexcept
{
    const auto one = _mm_set1_ps (1.0f);
    const auto half = _mm_set1_ps (0.5f);
    const auto magnitudeBits = _mm_and_si128 (_mm_castps_si128 (u), _mm_set1_epi32 (0x7fffffff));
    const auto positive = _mm_cmpgt_ps (u, _mm_setzero_ps());

    // Argument reduction u = k ln 2 + r, r = hi - lo, with c the rounding error of r.
    const auto nearZero = _mm_cmpgt_epi32 (_mm_set1_epi32 (halfLn2Bits + 1), magnitudeBits);
    const auto nearOne = _mm_cmpgt_epi32 (_mm_set1_epi32 (oneAndHalfLn2Bits), magnitudeBits);
    const auto rounded = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (inverseLn2), u),
                                                       select (positive, half, _mm_set1_ps (-0.5f))));
    const auto unit = selectInt (_mm_castps_si128 (positive), _mm_set1_epi32 (1), _mm_set1_epi32 (-1));
    const auto k = _mm_andnot_si128 (nearZero, selectInt (nearOne, unit, rounded));
    const auto kf = _mm_cvtepi32_ps (k);
    const auto hi = _mm_sub_ps (u, _mm_mul_ps (kf, _mm_set1_ps (ln2High)));
    const auto lo = _mm_mul_ps (kf, _mm_set1_ps (ln2Low));
    const auto x = _mm_sub_ps (hi, lo);
    const auto c = _mm_sub_ps (_mm_sub_ps (hi, x), lo);

    const auto hfx = _mm_mul_ps (half, x);
    const auto hxs = _mm_mul_ps (x, hfx);
    auto r1 = _mm_mul_ps (hxs, _mm_set1_ps (q5));
    r1 = _mm_mul_ps (hxs, _mm_add_ps (_mm_set1_ps (q4), r1));
    r1 = _mm_mul_ps (hxs, _mm_add_ps (_mm_set1_ps (q3), r1));
    r1 = _mm_mul_ps (hxs, _mm_add_ps (_mm_set1_ps (q2), r1));
    r1 = _mm_add_ps (one, _mm_mul_ps (hxs, _mm_add_ps (_mm_set1_ps (q1), r1)));
    const auto t = _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (r1, hfx));
    const auto e = _mm_mul_ps (hxs, _mm_div_ps (_mm_sub_ps (r1, t), _mm_sub_ps (_mm_set1_ps (6.0f), _mm_mul_ps (x, t))));

    // k == 0
    const auto whenZero = _mm_sub_ps (x, _mm_sub_ps (_mm_mul_ps (x, e), hxs));
    const auto tinyArgument = _mm_cmpgt_epi32 (_mm_set1_epi32 (tinyExpm1Bits), magnitudeBits);

    const auto ek = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (x, _mm_sub_ps (e, c)), c), hxs);
    // k == -1
    const auto whenMinusOne = _mm_sub_ps (_mm_mul_ps (half, _mm_sub_ps (x, ek)), half);
    // k == 1
    const auto whenOne = select (_mm_cmplt_ps (x, _mm_set1_ps (-0.25f)),
                                 _mm_mul_ps (_mm_set1_ps (-2.0f), _mm_sub_ps (ek, _mm_add_ps (x, half))),
                                 _mm_add_ps (one, _mm_mul_ps (_mm_set1_ps (2.0f), _mm_sub_ps (x, ek))));
    // k <= -2 or k > 56
    const auto whenWide = _mm_sub_ps (addToExponent (_mm_sub_ps (one, _mm_sub_ps (ek, x)), k), one);
    // 2 <= k < 23: t = 1 - 2^-k, formed from the integer 2^(24 - k)
    const auto twoTo24MinusK = _mm_cvttps_epi32 (_mm_castsi128_ps (
        _mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (exponentBias + 24), k), exponentShift)));
    const auto oneMinusTwoToMinusK = _mm_castsi128_ps (_mm_sub_epi32 (_mm_set1_epi32 (oneBits), twoTo24MinusK));
    const auto whenMid = addToExponent (_mm_sub_ps (oneMinusTwoToMinusK, _mm_sub_ps (ek, x)), k);
    // 23 <= k <= 56: t = 2^-k
    const auto twoToMinusK = _mm_castsi128_ps (_mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (exponentBias), k), exponentShift));
    const auto whenHigh = addToExponent (_mm_add_ps (_mm_sub_ps (x, _mm_add_ps (ek, twoToMinusK)), one), k);

    const auto kIs = [k] (int value) { return _mm_castsi128_ps (_mm_cmpeq_epi32 (k, _mm_set1_epi32 (value))); };
    const auto wide = _mm_castsi128_ps (_mm_or_si128 (_mm_cmplt_epi32 (k, _mm_set1_epi32 (-1)),
                                                      _mm_cmpgt_epi32 (k, _mm_set1_epi32 (widestExpm1Exponent))));
    const auto mid = _mm_castsi128_ps (_mm_cmplt_epi32 (k, _mm_set1_epi32 (exponentShift)));

    auto result = select (mid, whenMid, whenHigh);
    result = select (wide, whenWide, result);
    result = select (kIs (1), whenOne, result);
    result = select (kIs (-1), whenMinusOne, result);
    result = select (kIs (0), select (_mm_castsi128_ps (tinyArgument), u, whenZero), result);
    return result;
}

inline __m128 tanhOfFour (__m128 x) noexcept
{
    const auto one = _mm_set1_ps (1.0f);
    const auto two = _mm_set1_ps (2.0f);
    const auto signMask = _mm_set1_ps (-0.0f);
    const auto ax = _mm_andnot_ps (signMask, x);
    const auto bits = _mm_castps_si128 (ax);
    const auto large = _mm_castsi128_ps (_mm_cmpgt_epi32 (bits, _mm_set1_epi32 (oneBits - 1)));

    const auto twiceMagnitude = _mm_mul_ps (two, ax);
    const auto t = expm1OfTanhArgument (select (large, twiceMagnitude, _mm_mul_ps (_mm_set1_ps (-2.0f), ax)));
    const auto tPlusTwo = _mm_add_ps (t, two);
    auto z = select (large, _mm_sub_ps (one, _mm_div_ps (two, tPlusTwo)),
                     _mm_div_ps (_mm_xor_ps (t, signMask), tPlusTwo));

    const auto tiny = _mm_castsi128_ps (_mm_cmpgt_epi32 (_mm_set1_epi32 (tinyTanhBits), bits));
    z = select (tiny, _mm_mul_ps (ax, _mm_add_ps (one, ax)), z);
    const auto saturated = _mm_castsi128_ps (_mm_cmpgt_epi32 (bits, _mm_set1_epi32 (saturatedBits - 1)));
    z = select (saturated, one, z);

    const auto result = _mm_or_ps (z, _mm_and_ps (signMask, x));
    // NaN in, NaN out, as x + x would give it.
    const auto isNan = _mm_cmpunord_ps (x, x);
    return select (isNan, _mm_add_ps (x, x), result);
}
} // namespace

namespace VectorTanh
{
void processScaled (const float* in, float* out, float drive, int count) noexcept
{
    const auto scale = _mm_set1_ps (drive);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (out + i, tanhOfFour (_mm_mul_ps (scale, _mm_loadu_ps (in + i))));

    for (; i < count; ++i)
        out[i] = std::tanh (drive * in[i]);
}
} // namespace VectorTanh
