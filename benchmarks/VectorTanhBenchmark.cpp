// Speed of the block tanh beside std::tanh per value, on audio-like input: a
// driven signal mostly within |x| < 3 with an occasional louder peak.

#include "dsp/VectorTanh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// The sines alone stay within 1.8, so a value past 3 needs noise of at least four standard
// deviations. The slow sine starts at 0.39 and only reaches 0.52 after 64 values, so the short
// block is quieter than the long one, which passes its peak.
std::vector<float> audioLike (int count)
{
    std::mt19937 generator (7);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<float> values ((std::size_t) count);
    for (int i = 0; i < count; ++i)
        values[(std::size_t) i] = 1.8f * std::sin (0.031f * (float) i) * std::sin (0.0023f * (float) i + 0.4f)
                                  + noise (generator);
    return values;
}

void vectorTanh (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    const auto in = audioLike (count);
    std::vector<float> out ((std::size_t) count);

    for (auto _ : state)
    {
        // The factor 1.3 must match the one in stdTanh, or the two would be timed on different
        // arguments.
        VectorTanh::processScaled (in.data(), out.data(), 1.3f, count);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * count);
}

void stdTanh (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    const auto in = audioLike (count);
    std::vector<float> out ((std::size_t) count);

    for (auto _ : state)
    {
        for (int i = 0; i < count; ++i)
            out[(std::size_t) i] = std::tanh (1.3f * in[(std::size_t) i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    // Counts values and not calls, so block lengths of 64 and 1024 can be compared directly.
    state.SetItemsProcessed (state.iterations() * count);
}
} // namespace

BENCHMARK (vectorTanh)->Name ("VectorTanh/block")->Arg (64)->Arg (1024);
BENCHMARK (stdTanh)->Name ("VectorTanh/stdTanh")->Arg (64)->Arg (1024);
