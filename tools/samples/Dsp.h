#pragma once

#include <cmath>
#include <cstdint>
#include <functional>

/* Small building blocks of the generator's synthesis. Everything runs in
   double precision with fixed seeds, so a build always makes the same audio. */
namespace SampleLibrary
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

/** SplitMix64: a tiny, fast generator whose sequence depends only on its seed. */
class Rng
{
public:
    explicit Rng (uint64_t seed) : state (seed) {}

    uint64_t nextBits()
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** Uniform in [0, 1). */
    double uniform() { return (double) (nextBits() >> 11) * (1.0 / 9007199254740992.0); }
    /** Uniform in [-1, 1). */
    double bipolar() { return uniform() * 2.0 - 1.0; }
    double range (double low, double high) { return low + (high - low) * uniform(); }
    bool chance (double probability) { return uniform() < probability; }
    /** A new generator whose sequence is unrelated to this one's. */
    Rng fork() { return Rng (nextBits()); }

private:
    uint64_t state;
};

/** One second-order section (direct form I) with RBJ cookbook designs. */
class Biquad
{
public:
    enum class Shape { lowPass, highPass, bandPass };

    Biquad() = default;
    Biquad (Shape shape, double hz, double q, double rate) { design (shape, hz, q, rate); }

    void design (Shape shape, double hz, double q, double rate);
    double process (double x)
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

/** One-pole low-pass. */
class OnePole
{
public:
    OnePole() = default;
    OnePole (double hz, double rate) { setCutoff (hz, rate); }

    void setCutoff (double hz, double rate) { coefficient = 1.0 - std::exp (-twoPi * hz / rate); }
    double low (double x) { return state += (x - state) * coefficient; }

private:
    double coefficient = 1.0;
    double state = 0.0;
};

/** Pink noise from white by Paul Kellet's refined filter, about unit RMS. */
class PinkNoise
{
public:
    explicit PinkNoise (Rng& source) : rng (source) {}
    double next();

private:
    Rng& rng;
    double b[7] {};
};

/** Brownian noise: integrated white noise held near zero by a gentle leak. */
class BrownNoise
{
public:
    explicit BrownNoise (Rng& source) : rng (source) {}
    double next()
    {
        state = state * 0.998 + rng.bipolar() * 0.06;
        return state;
    }

private:
    Rng& rng;
    double state = 0.0;
};

/** A smooth random control signal: new targets every period, cosine glides between. */
class Drift
{
public:
    Drift (Rng& source, double periodSamples) : rng (source), period (std::fmax (1.0, periodSamples)) {}
    /** Next value in -1..1. */
    double next();

private:
    Rng& rng;
    double period;
    double phase = 1.0;
    double from = 0.0, to = 0.0;
};

/** A steady noise source, white (colour 0), pink (1) or brown (2), band-limited
    by a second-order high-pass and low-pass; it owns its generator. */
std::function<double()> filteredNoise (Rng rng, double lowCutHz, double highCutHz, double rate, int colour = 0);

inline double decibelsToGain (double db) { return std::pow (10.0, db / 20.0); }
} // namespace SampleLibrary
