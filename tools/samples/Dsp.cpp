/*
 * Supplies the synthesis with filtered noise and slow random control values, one sample per call.
 * filteredNoise chains a white, pink or brown source through two Biquad sections inside a closure
 * that carries all running state between calls. Biquad::design sets coefficients only and leaves
 * the filter's history as it is.
 */
#include "Dsp.h"

#include <algorithm>
#include <memory>

namespace SampleLibrary
{
void Biquad::design (Shape shape, double hz, double q, double rate)
{
    // Keep designs below Nyquist so a high cutoff at a low rate stays stable.
    const auto w0 = twoPi * std::clamp (hz, 1.0, rate * 0.45) / rate;
    const auto cosW = std::cos (w0);
    const auto alpha = std::sin (w0) / (2.0 * std::max (q, 0.05));
    double n0 = 1.0, n1 = 0.0, n2 = 0.0, d0 = 1.0, d1 = 0.0, d2 = 0.0;

    switch (shape)
    {
        case Shape::lowPass:
            n0 = n2 = (1.0 - cosW) * 0.5;
            n1 = 1.0 - cosW;
            d0 = 1.0 + alpha, d1 = -2.0 * cosW, d2 = 1.0 - alpha;
            break;
        case Shape::highPass:
            n0 = n2 = (1.0 + cosW) * 0.5;
            n1 = -(1.0 + cosW);
            d0 = 1.0 + alpha, d1 = -2.0 * cosW, d2 = 1.0 - alpha;
            break;
        case Shape::bandPass:
            n0 = alpha, n1 = 0.0, n2 = -alpha;
            d0 = 1.0 + alpha, d1 = -2.0 * cosW, d2 = 1.0 - alpha;
            break;
    }

    // Dividing by d0 makes the leading feedback coefficient 1, which is why process can use y
    // without scaling it.
    b0 = n0 / d0, b1 = n1 / d0, b2 = n2 / d0, a1 = d1 / d0, a2 = d2 / d0;
}

double PinkNoise::next()
{
    const auto white = rng.bipolar();
    b[0] = 0.99886 * b[0] + white * 0.0555179;
    b[1] = 0.99332 * b[1] + white * 0.0750759;
    b[2] = 0.96900 * b[2] + white * 0.1538520;
    b[3] = 0.86650 * b[3] + white * 0.3104856;
    b[4] = 0.55000 * b[4] + white * 0.5329522;
    b[5] = -0.7616 * b[5] - white * 0.0168980;
    const auto pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
    // Stored after the sum, so this term reaches the output one sample late.
    b[6] = white * 0.115926;
    return pink * 0.25;
}

double Drift::next()
{
    // Phase starts at 1, so the first call already draws a target and glides towards it from 0.
    if (phase >= 1.0)
    {
        phase -= 1.0;
        from = to;
        to = rng.bipolar();
    }

    const auto blend = 0.5 - 0.5 * std::cos (pi * phase);
    phase += 1.0 / period;
    return from + (to - from) * blend;
}

std::function<double()> filteredNoise (Rng rng, double lowCutHz, double highCutHz, double rate, int colour)
{
    struct State
    {
        Rng rng;
        PinkNoise pink { rng };
        BrownNoise brown { rng };
        Biquad lowCut, highCut;
        int colour;
        explicit State (Rng r) : rng (r) {}
    };
    // pink and brown hold references to the rng in this same State, so it must stay at one
    // address. Copies of the returned function share the state and advance it together.
    auto state = std::make_shared<State> (rng);
    state->lowCut.design (Biquad::Shape::highPass, lowCutHz, 0.7, rate);
    state->highCut.design (Biquad::Shape::lowPass, highCutHz, 0.7, rate);
    state->colour = colour;
    return [state]
    {
        auto& s = *state;
        const auto x = s.colour == 2 ? s.brown.next() * 4.0 : s.colour == 1 ? s.pink.next() * 2.0 : s.rng.bipolar();
        return s.highCut.process (s.lowCut.process (x));
    };
}
} // namespace SampleLibrary
