// The exact block sine against std::sin per value, for arguments below 120
// (double reduction) and up to 2000 radians (integer reduction).

#include "dsp/VectorSin.h"
#include "dsp/VectorSinPaths.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int count = 1024;

std::vector<float> arguments (float range)
{
    std::vector<float> values (count);
    for (int i = 0; i < count; ++i)
        values[(size_t) i] = range * std::fmod (0.618034f * (float) i, 1.0f) - 0.5f * range;
    return values;
}

void stdSin (benchmark::State& state)
{
    const auto in = arguments ((float) state.range (0));
    std::vector<float> out (count);
    for (auto _ : state)
    {
        for (int i = 0; i < count; ++i)
            out[(size_t) i] = std::sin (in[(size_t) i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * count);
}

// The function under test is a template argument, so its address is known at compile time and each
// one gets a loop of its own.
template <void (*run) (const float*, float*, int)>
void vectorSin (benchmark::State& state)
{
    const auto in = arguments ((float) state.range (0));
    std::vector<float> out (count);
    for (auto _ : state)
    {
        run (in.data(), out.data(), count);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * count);
}
} // namespace

// The argument is the full width, so 200 reaches 100 radians either way and 4000 reaches 2000, one
// for each reduction.
BENCHMARK (stdSin)->Name ("VectorSin/std::sin")->Arg (200)->Arg (4000);
BENCHMARK (vectorSin<VectorSin::process>)->Name ("VectorSin/process")->Arg (200)->Arg (4000);
BENCHMARK (vectorSin<VectorSin::paths::processPlain>)->Name ("VectorSin/plain")->Arg (200)->Arg (4000);
