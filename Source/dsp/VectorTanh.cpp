#include "VectorTanh.h"

#include "CpuDispatch.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

namespace
{
// Eight lanes of GCC's generic vectors: two SSE2 registers on the baseline, one
// AVX2 register where the processor has it (chosen at load time, see below).
// The operations are IEEE float and int lane by lane either way, so both paths
// give the same bits.
typedef float Floats __attribute__ ((vector_size (32)));
typedef std::int32_t Ints __attribute__ ((vector_size (32)));
constexpr int lanes = 8;

// fdlibm's expm1f constants.
constexpr float ln2High = 6.9313812256e-01f;
constexpr float ln2Low = 9.0580006145e-06f;
constexpr float inverseLn2 = 1.4426950216e+00f;
constexpr float q1 = -3.3333335072e-02f, q2 = 1.5873016091e-03f, q3 = -7.9365076090e-05f,
                q4 = 4.0082177293e-06f, q5 = -2.0109921195e-07f;
// Bit patterns of |u| where expm1f changes its argument reduction: 0.5 ln 2 and 1.5 ln 2.
constexpr std::int32_t halfLn2Bits = 0x3eb17218, oneAndHalfLn2Bits = 0x3f851592;
constexpr std::int32_t tinyExpm1Bits = 0x33000000; // 2^-25: expm1f (u) = u below it
// tanhf's own limits: 2^-55 (tanh x = x), 1 (which expm1f form) and 22 (tanh = 1).
constexpr std::int32_t tinyTanhBits = 0x24000000, oneBits = 0x3f800000, saturatedBits = 0x41b00000;
constexpr std::int32_t magnitudeMask = 0x7fffffff;
constexpr std::int32_t signBit = (std::int32_t) 0x80000000u;
constexpr int exponentShift = 23;
constexpr std::int32_t exponentBias = 0x7f;
constexpr std::int32_t widestExpm1Exponent = 56; // beyond it, and below -1, expm1f scales 1 + expm1 directly

[[gnu::always_inline]] inline Ints bitsOf (Floats x) noexcept { return (Ints) x; }
[[gnu::always_inline]] inline Floats floatsOf (Ints x) noexcept { return (Floats) x; }
[[gnu::always_inline]] inline Floats select (Ints mask, Floats whenTrue, Floats whenFalse) noexcept
{
    return floatsOf ((mask & bitsOf (whenTrue)) | (~mask & bitsOf (whenFalse)));
}
[[gnu::always_inline]] inline Floats addToExponent (Floats y, Ints k) noexcept { return floatsOf (bitsOf (y) + (k << exponentShift)); }

/** expm1f (u) for the arguments tanhf gives it: u in (-2, 0) or [2, 44). */
[[gnu::always_inline]] inline Floats expm1OfTanhArgument (Floats u) noexcept
{
    const auto magnitudeBits = bitsOf (u) & magnitudeMask;
    const Ints positive = u > 0.0f;

    // Argument reduction u = k ln 2 + r, r = hi - lo, with c the rounding error of r.
    const Ints nearZero = magnitudeBits <= halfLn2Bits;
    const Ints nearOne = magnitudeBits < oneAndHalfLn2Bits;
    const Floats halfTowardU = select (positive, Floats {} + 0.5f, Floats {} - 0.5f);
    const auto rounded = __builtin_convertvector (inverseLn2 * u + halfTowardU, Ints);
    const Ints unit = (positive & 1) | (~positive & -1);
    const Ints k = ~nearZero & ((nearOne & unit) | (~nearOne & rounded));
    const auto kf = __builtin_convertvector (k, Floats);
    const auto hi = u - kf * ln2High;
    const auto lo = kf * ln2Low;
    const auto x = hi - lo;
    const auto c = (hi - x) - lo;

    const auto hfx = 0.5f * x;
    const auto hxs = x * hfx;
    const auto r1 = 1.0f + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
    const auto t = 3.0f - r1 * hfx;
    const auto e = hxs * ((r1 - t) / (6.0f - x * t));

    const auto whenZero = x - (x * e - hxs);
    const Ints tinyArgument = magnitudeBits < tinyExpm1Bits;

    const auto ek = (x * (e - c) - c) - hxs;
    const auto whenMinusOne = 0.5f * (x - ek) - 0.5f;
    const auto whenOne = select (x < -0.25f, -2.0f * (ek - (x + 0.5f)), 1.0f + 2.0f * (x - ek));
    const auto whenWide = addToExponent (1.0f - (ek - x), k) - 1.0f;
    // 2 <= k < 23: t = 1 - 2^-k, from the integer 2^(24 - k) that 0x1000000 >> k gives.
    const auto twoTo24MinusK = __builtin_convertvector (floatsOf ((exponentBias + 24 - k) << exponentShift), Ints);
    const auto whenMid = addToExponent (floatsOf (oneBits - twoTo24MinusK) - (ek - x), k);
    // 23 <= k <= 56: t = 2^-k
    const auto twoToMinusK = floatsOf ((exponentBias - k) << exponentShift);
    const auto whenHigh = addToExponent ((x - (ek + twoToMinusK)) + 1.0f, k);

    auto result = select (k < exponentShift, whenMid, whenHigh);
    result = select ((k < -1) | (k > widestExpm1Exponent), whenWide, result);
    result = select (k == 1, whenOne, result);
    result = select (k == -1, whenMinusOne, result);
    result = select (k == 0, select (tinyArgument, u, whenZero), result);
    return result;
}

/** tanhf of any eight floats: every branch of tanhf and expm1f computed for all
    lanes, the right one kept. */
[[gnu::always_inline]] inline Floats tanhOfAnyLanes (Floats x) noexcept
{
    const auto bits = bitsOf (x) & magnitudeMask;
    const auto ax = floatsOf (bits);
    const Ints large = bits >= oneBits;

    const auto t = expm1OfTanhArgument (select (large, 2.0f * ax, -2.0f * ax));
    auto z = select (large, 1.0f - 2.0f / (t + 2.0f), -t / (t + 2.0f));
    z = select (bits < tinyTanhBits, ax * (1.0f + ax), z);
    z = select (bits >= saturatedBits, Floats {} + 1.0f, z);

    const auto result = floatsOf (bitsOf (z) | (bitsOf (x) & signBit));
    // NaN in, NaN out, as x + x would give it.
    return select (x != x, x + x, result);
}

// A few vectors worked on together, every operation applied to each in turn:
// the processor then has independent work beside each long-latency step of the
// others (the compiler keeps the source order, and one vector's chain alone
// leaves the divider and adders idle most of the time).
template <typename Vector, int count>
struct Group
{
    Vector v[(std::size_t) count];
};
template <int count> using FloatGroup = Group<Floats, count>;

#define ONDREL_GROUP_OPERATOR(op)                                                                                     \
    template <typename A, typename B, int n>                                                                      \
    [[gnu::always_inline]] inline auto operator op (const Group<A, n>& a, const Group<B, n>& b) noexcept           \
    {                                                                                                             \
        Group<decltype (a.v[0] op b.v[0]), n> r;                                                                  \
        for (int i = 0; i < n; ++i)                                                                               \
            r.v[i] = a.v[i] op b.v[i];                                                                            \
        return r;                                                                                                 \
    }                                                                                                             \
    template <typename A, int n, typename S, typename = std::enable_if_t<std::is_arithmetic_v<S>>>                \
    [[gnu::always_inline]] inline auto operator op (const Group<A, n>& a, S b) noexcept                           \
    {                                                                                                             \
        Group<decltype (a.v[0] op b), n> r;                                                                       \
        for (int i = 0; i < n; ++i)                                                                               \
            r.v[i] = a.v[i] op b;                                                                                 \
        return r;                                                                                                 \
    }                                                                                                             \
    template <typename S, typename B, int n, typename = std::enable_if_t<std::is_arithmetic_v<S>>>                \
    [[gnu::always_inline]] inline auto operator op (S a, const Group<B, n>& b) noexcept                           \
    {                                                                                                             \
        Group<decltype (a op b.v[0]), n> r;                                                                       \
        for (int i = 0; i < n; ++i)                                                                               \
            r.v[i] = a op b.v[i];                                                                                 \
        return r;                                                                                                 \
    }

ONDREL_GROUP_OPERATOR (+)
ONDREL_GROUP_OPERATOR (-)
ONDREL_GROUP_OPERATOR (*)
ONDREL_GROUP_OPERATOR (/)
ONDREL_GROUP_OPERATOR (&)
ONDREL_GROUP_OPERATOR (|)
ONDREL_GROUP_OPERATOR (<<)
ONDREL_GROUP_OPERATOR (>>)
ONDREL_GROUP_OPERATOR (<)
ONDREL_GROUP_OPERATOR (<=)
ONDREL_GROUP_OPERATOR (>=)
ONDREL_GROUP_OPERATOR (==)
#undef ONDREL_GROUP_OPERATOR

template <typename A, int n>
[[gnu::always_inline]] inline Group<A, n> operator- (const Group<A, n>& a) noexcept
{
    Group<A, n> r;
    for (int i = 0; i < n; ++i)
        r.v[i] = -a.v[i];
    return r;
}

template <typename A, int n>
[[gnu::always_inline]] inline Group<A, n> operator~ (const Group<A, n>& a) noexcept
{
    Group<A, n> r;
    for (int i = 0; i < n; ++i)
        r.v[i] = ~a.v[i];
    return r;
}

template <typename To, typename From, int n>
[[gnu::always_inline]] inline Group<To, n> reinterpret (const Group<From, n>& a) noexcept
{
    Group<To, n> r;
    for (int i = 0; i < n; ++i)
        r.v[i] = (To) a.v[i];
    return r;
}

template <typename To, typename From, int n>
[[gnu::always_inline]] inline Group<To, n> convert (const Group<From, n>& a) noexcept
{
    Group<To, n> r;
    for (int i = 0; i < n; ++i)
        r.v[i] = __builtin_convertvector (a.v[i], To);
    return r;
}

template <typename A, int n>
[[gnu::always_inline]] inline Group<A, n> choose (const Group<Ints, n>& mask, const Group<A, n>& whenTrue,
                                                  const Group<A, n>& whenFalse) noexcept
{
    Group<A, n> r;
    for (int i = 0; i < n; ++i)
        r.v[i] = mask.v[i] ? whenTrue.v[i] : whenFalse.v[i];
    return r;
}

template <int n, typename Scalar>
[[gnu::always_inline]] inline auto splat (Scalar value) noexcept
{
    using Vector = std::conditional_t<std::is_same_v<Scalar, float>, Floats, Ints>;
    Group<Vector, n> r;
    for (int i = 0; i < n; ++i)
        r.v[i] = Vector {} + value;
    return r;
}

// Lane masks (all ones where true). GCC lowers a comparison of eight-lane
// vectors to scalar code when the target has only SSE2 registers, so that path
// makes them from integer arithmetic instead: a - b < 0 for a < b (no overflow
// for the magnitudes and small integers compared here), and selects with
// and/or. Where AVX2 runs, native compares and blends are shorter.
template <bool arithmeticMasks, int n>
[[gnu::always_inline]] inline Group<Ints, n> below (const Group<Ints, n>& a, std::int32_t bound) noexcept
{
    if constexpr (arithmeticMasks)
        return (a - bound) >> 31;
    else
        return a < bound;
}

template <bool arithmeticMasks, int n>
[[gnu::always_inline]] inline Group<Ints, n> equal (const Group<Ints, n>& a, std::int32_t value) noexcept
{
    if constexpr (arithmeticMasks)
    {
        const auto difference = a - value;
        return ~((difference | -difference) >> 31);
    }
    else
        return a == value;
}

template <bool arithmeticMasks, typename A, int n>
[[gnu::always_inline]] inline Group<A, n> pick (const Group<Ints, n>& mask, const Group<A, n>& whenTrue,
                                                const Group<A, n>& whenFalse) noexcept
{
    if constexpr (arithmeticMasks)
        return reinterpret<A> ((mask & reinterpret<Ints> (whenTrue)) | (~mask & reinterpret<Ints> (whenFalse)));
    else
        return choose (mask, whenTrue, whenFalse);
}

// Below it expm1f's k stays under 23 (|x| < 7.5 gives k <= 22) and tanhf needs
// neither its saturation nor its NaN/infinity branch: nearly every audio value.
constexpr std::int32_t moderateLimitBits = 0x40f00000; // 7.5

/** tanhf of floats of magnitude below 7.5 (any sign, zero, denormal): the same
    operations as tanhOfAnyLanes for these lanes, with only the branches they
    can reach. |x| < 1 gives expm1f (-2|x|) with k in -3..0, 1 <= |x| < 7.5
    gives expm1f (2|x|) with k in 3..22; its k == 1 branch and its huge-k forms
    are never reached. */
template <bool arithmeticMasks, int n>
[[gnu::always_inline]] inline FloatGroup<n> tanhOfModerateLanes (const FloatGroup<n>& in) noexcept
{
    const auto bits = reinterpret<Ints> (in) & magnitudeMask;
    const auto ax = reinterpret<Floats> (bits);
    const auto large = ~below<arithmeticMasks> (bits, oneBits);

    // u = 2|x| or -2|x| (negation is exact, so this is -2.0f * |x| bit for bit).
    const auto twiceAx = 2.0f * ax;
    const auto magnitudeBits = reinterpret<Ints> (twiceAx);
    const auto u = reinterpret<Floats> (magnitudeBits | (~large & signBit));

    // expm1f's argument reduction u = k ln 2 + r, r = hi - lo, c its rounding error.
    const auto nearZero = below<arithmeticMasks> (magnitudeBits, halfLn2Bits + 1);
    const auto nearOne = below<arithmeticMasks> (magnitudeBits, oneAndHalfLn2Bits);
    const auto halfTowardU = pick<arithmeticMasks> (large, splat<n> (0.5f), splat<n> (-0.5f));
    const auto rounded = convert<Ints> (inverseLn2 * u + halfTowardU);
    const auto k = pick<arithmeticMasks> (nearZero, splat<n> (0), pick<arithmeticMasks> (nearOne, splat<n> (-1), rounded));
    const auto kf = convert<Floats> (k);
    const auto hi = u - kf * ln2High;
    const auto lo = kf * ln2Low;
    const auto x = hi - lo;
    const auto c = (hi - x) - lo;

    const auto hfx = 0.5f * x;
    const auto hxs = x * hfx;
    const auto r1 = 1.0f + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
    const auto t = 3.0f - r1 * hfx;
    const auto e = hxs * ((r1 - t) / (6.0f - x * t));

    const auto whenZero = pick<arithmeticMasks> (below<arithmeticMasks> (magnitudeBits, tinyExpm1Bits), u, x - (x * e - hxs));
    const auto ek = (x * (e - c) - c) - hxs;
    const auto whenMinusOne = 0.5f * (x - ek) - 0.5f;
    // k <= -2 and 3 <= k <= 22 both scale (lead - (ek - x)) by 2^k: lead is 1
    // for the former (which then subtracts 1) and 1 - 2^-k for the latter,
    // made from the integer 2^(24 - k) that 0x1000000 >> k gives.
    const auto twoTo24MinusK = convert<Ints> (reinterpret<Floats> ((exponentBias + 24 - k) << exponentShift));
    const auto lead = pick<arithmeticMasks> (large, reinterpret<Floats> (oneBits - twoTo24MinusK), splat<n> (1.0f));
    const auto scaled = reinterpret<Floats> (reinterpret<Ints> (lead - (ek - x)) + (k << exponentShift));

    auto expm1 = pick<arithmeticMasks> (large, scaled, scaled - 1.0f);
    expm1 = pick<arithmeticMasks> (equal<arithmeticMasks> (k, -1), whenMinusOne, expm1);
    expm1 = pick<arithmeticMasks> (equal<arithmeticMasks> (k, 0), whenZero, expm1);

    // tanhf: 1 - 2 / (t + 2) for |x| >= 1, -t / (t + 2) below, one division for both.
    const auto quotient = pick<arithmeticMasks> (large, splat<n> (2.0f), -expm1) / (expm1 + 2.0f);
    auto z = pick<arithmeticMasks> (large, 1.0f - quotient, quotient);
    z = pick<arithmeticMasks> (below<arithmeticMasks> (bits, tinyTanhBits), ax * (1.0f + ax), z);
    return reinterpret<Floats> (reinterpret<Ints> (z) | (reinterpret<Ints> (in) & signBit));
}

template <int n>
[[gnu::always_inline]] inline FloatGroup<n> load (const float* in, float drive) noexcept
{
    FloatGroup<n> x;
    for (int i = 0; i < n; ++i)
    {
        Floats v;
        std::memcpy (&v, in + i * lanes, sizeof v);
        x.v[i] = drive * v;
    }
    return x;
}

/** Whether every lane is below 7.5 in magnitude (and so no NaN). */
template <bool arithmeticMasks, int n>
[[gnu::always_inline]] inline bool allModerate (const FloatGroup<n>& x) noexcept
{
    const auto outside = ~below<arithmeticMasks> (reinterpret<Ints> (x) & magnitudeMask, moderateLimitBits);
    auto any = outside.v[0];
    for (int i = 1; i < n; ++i)
        any |= outside.v[i];
    __m128 halves[2];
    std::memcpy (halves, &any, sizeof any);
    return _mm_movemask_ps (_mm_or_ps (halves[0], halves[1])) == 0;
}

template <bool arithmeticMasks, int n>
[[gnu::always_inline]] inline void processGroup (const float* in, float* out, float drive) noexcept
{
    auto y = load<n> (in, drive);
    if (allModerate<arithmeticMasks> (y))
        y = tanhOfModerateLanes<arithmeticMasks> (y);
    else
        for (auto& v : y.v)
            v = tanhOfAnyLanes (v);
    for (int i = 0; i < n; ++i)
        std::memcpy (out + i * lanes, &y.v[i], sizeof y.v[i]);
}

/** The whole run, in vectors. */
template <bool arithmeticMasks>
[[gnu::always_inline]] inline void processVectors (const float* in, float* out, float drive, int count) noexcept
{
    // Four vectors a step, so the long dependency chains of each overlap the others'.
    constexpr int together = 4;
    int i = 0;
    for (; i + together * lanes <= count; i += together * lanes)
        processGroup<arithmeticMasks, together> (in + i, out + i, drive);

    for (; i + lanes <= count; i += lanes)
        processGroup<arithmeticMasks, 1> (in + i, out + i, drive);

    // The last few values in one more vector, padded with zeros: tanhf itself
    // would give them the C library's rounding, which another release may move.
    if (i < count)
    {
        float last[lanes] {};
        std::memcpy (last, in + i, sizeof (float) * (size_t) (count - i));
        processGroup<arithmeticMasks, 1> (last, last, drive);
        std::memcpy (out + i, last, sizeof (float) * (size_t) (count - i));
    }
}
} // namespace

namespace VectorTanh
{
ONDREL_WITH_AVX2_CLONE
void processScaled (const float* in, float* out, float drive, int count) noexcept
{
    // Both forms give the same bits; this picks the one that suits the clone
    // running (the baseline one runs only where AVX2 is missing, or alone in a
    // baseline-only build).
#if defined (ONDREL_BASELINE_ONLY)
    processVectors<true> (in, out, drive, count);
#else
    if (__builtin_cpu_supports ("avx2"))
        processVectors<false> (in, out, drive, count);
    else
        processVectors<true> (in, out, drive, count);
#endif
}
} // namespace VectorTanh
