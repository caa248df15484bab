#pragma once

/** One single-precision complex value, real and imaginary parts interleaved.
    A plain pair rather than std::complex so that products stay four multiplies
    without the library's infinity/NaN recovery path. */
struct ComplexFloat
{
    float re = 0.0f;
    float im = 0.0f;
};

// Arrays of values are read as plain interleaved floats by the transforms.
static_assert (sizeof (ComplexFloat) == 2 * sizeof (float), "ComplexFloat must be two packed floats");

inline ComplexFloat operator+ (ComplexFloat a, ComplexFloat b) noexcept { return { a.re + b.re, a.im + b.im }; }
inline ComplexFloat operator- (ComplexFloat a, ComplexFloat b) noexcept { return { a.re - b.re, a.im - b.im }; }
inline ComplexFloat operator* (ComplexFloat a, float s) noexcept { return { a.re * s, a.im * s }; }

inline ComplexFloat operator* (ComplexFloat a, ComplexFloat b) noexcept
{
    return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re };
}

inline ComplexFloat conj (ComplexFloat a) noexcept { return { a.re, -a.im }; }
inline float squaredMagnitude (ComplexFloat a) noexcept { return a.re * a.re + a.im * a.im; }
