// Cost of one engine sample at the core rate, for every engine in the engine
// table. Reactive engines hear noise, so their followers and filters work.
#include "engines/EngineTable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double coreRate = 96000.0;
constexpr float coreAmount = 0.5f;
constexpr int blockSize = 4096;

std::vector<float> noiseBlock()
{
    std::vector<float> block ((size_t) blockSize);
    std::uint32_t state = 987654321u;
    for (auto& x : block)
    {
        state = state * 1664525u + 1013904223u;
        x = 0.5f * ((float) (state >> 8) / 8388608.0f - 1.0f);
    }
    return block;
}

void setSampleCounters (benchmark::State& state)
{
    const auto samples = (double) state.iterations() * blockSize;
    // Seconds per sample (shown with an SI prefix, e.g. "12n"), and how many
    // times faster than real time one channel runs at the core rate.
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (samples / coreRate, benchmark::Counter::kIsRate);
}

/** One carrier's engine, prepared as the texture core prepares it. */
std::unique_ptr<fennick::Candidate> preparedEngine (int carrier)
{
    fennick::EngineTable table;
    fennick::rebuildEngineTable (table);
    auto engine = std::move (table[(size_t) carrier]);
    engine->prepare (coreRate);
    engine->setAmount (coreAmount);
    return engine;
}

void engineSample (benchmark::State& state, int carrier)
{
    const auto engine = preparedEngine (carrier);
    const auto input = noiseBlock();

    for (auto _ : state)
    {
        auto sum = 0.0f;
        for (const auto x : input)
            sum += engine->process (x);
        benchmark::DoNotOptimize (sum);
    }

    setSampleCounters (state);
}

// The same through processBlock in runs of 64, as the texture core asks for them.
void engineBlock (benchmark::State& state, int carrier)
{
    constexpr int run = 64;
    const auto engine = preparedEngine (carrier);
    const auto input = noiseBlock();
    std::vector<float> output ((size_t) blockSize);

    for (auto _ : state)
    {
        for (int start = 0; start < blockSize; start += run)
            engine->processBlock (input.data() + start, output.data() + start, run);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    setSampleCounters (state);
}

const bool registered = []
{
    fennick::EngineTable table;
    fennick::rebuildEngineTable (table);
    for (int carrier = 0; carrier < (int) table.size(); ++carrier)
        if (table[(size_t) carrier] != nullptr)
        {
            const auto name = "Engine/" + std::to_string (carrier) + "_" + table[(size_t) carrier]->id();
            benchmark::RegisterBenchmark (name.c_str(), engineSample, carrier)->MinTime (0.2);
            const auto blockName = "EngineBlock/" + std::to_string (carrier) + "_" + table[(size_t) carrier]->id();
            benchmark::RegisterBenchmark (blockName.c_str(), engineBlock, carrier)->MinTime (0.2);
        }
    return true;
}();
} // namespace
