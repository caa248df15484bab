#pragma once

/** The tangents a state-variable filter designs from, for a run of cutoffs:
    tangents[i] = (float) tan (pi x cutoffHz[i] / sampleRate), with the product
    and quotient formed in double exactly as the filter forms them. The tangent
    is computed in double, four at a time (AVX where the processor has AVX2,
    SSE2 otherwise), to within a few units in the last place of double, so
    after rounding to float it equals the filter's own
    (std::tan) result except where the double lies within about 1e-15 of a float
    rounding boundary, which no audio run meets in practice. Whatever the C
    library: within half a unit of float, plus 1e-13 of it, of the exact tangent
    of that double angle.
    Cutoffs must lie in 0 .. sampleRate / 2 (below the pole). Safe on any thread. */
void filterTangents (const float* cutoffHz, double sampleRate, float* tangents, int count) noexcept;
