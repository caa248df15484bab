// The whole processBlock at 48 kHz with default parameters, per carrier, as a
// real-time factor: seconds of audio processed per second of CPU time.

#include "CarrierTable.h"
#include "PluginProcessor.h"
#include "engines/EngineTable.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int builtInCarriers[] { 0, 1, 2, 3, 6, 7, 9, 10, 14, 25 };
constexpr int blockSizes[] { 64, 512 };
constexpr int engineBlockSize = 512;
constexpr float pitchShiftSemitones = 7.0f;

void runProcessBlock (benchmark::State& state, float semitones)
{
    const auto carrier = (int) state.range (0);
    const auto blockSize = (int) state.range (1);
    state.SetLabel (Velmor::carrierNames[(size_t) carrier]);

    auto processor = std::make_unique<VelmorAudioProcessor>();
    const auto set = [&processor] (const char* id, float plainValue)
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    };
    set ("carrierType", (float) carrier);
    set ("pitch", semitones);
    processor->prepareToPlay (hostRate, blockSize);

    juce::AudioBuffer<float> input (2, blockSize);
    juce::Random noise (1);
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, 0.25f * (2.0f * noise.nextFloat() - 1.0f));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Past the 50 ms parameter ramps, so every stage runs as it does in steady use.
    const int settleBlocks = (int) (0.1 * hostRate) / blockSize + 1;
    for (int b = 0; b < settleBlocks; ++b)
    {
        buffer.makeCopyOf (input, true);
        processor->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, blockSize);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["realTimeFactor"] =
        benchmark::Counter ((double) state.iterations() * blockSize / hostRate, benchmark::Counter::kIsRate);
    processor->releaseResources();
}

void processBlockWithCarrier (benchmark::State& state) { runProcessBlock (state, 0.0f); }

/** The same with the wet signal pitch-shifted, which adds the spectral shifter. */
void processBlockWithPitchShift (benchmark::State& state) { runProcessBlock (state, pitchShiftSemitones); }

void registerBuiltInCarriers (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({ "carrier", "block" });
    for (auto blockSize : blockSizes)
        for (auto carrier : builtInCarriers)
            benchmark->Args ({ carrier, blockSize });
}

/** One benchmark per engine carrier, those for which the core's engine table holds
    an engine, so the most expensive engine can be named. Registered one by one:
    a family without arguments would run once with none. */
const bool engineCarriersRegistered = []
{
    fennick::EngineTable table;
    fennick::rebuildEngineTable (table);

    for (int carrier = 0; carrier < Velmor::numCarriers; ++carrier)
        if (table[(size_t) carrier] != nullptr)
            benchmark::RegisterBenchmark ("processBlock/engine", processBlockWithCarrier)
                ->ArgNames ({ "carrier", "block" })
                ->Args ({ carrier, engineBlockSize })
                ->MinTime (0.5)
                ->Unit (benchmark::kMicrosecond);
    return true;
}();
} // namespace

BENCHMARK (processBlockWithCarrier)
    ->Name ("processBlock/builtIn")
    ->Apply (registerBuiltInCarriers)
    ->MinTime (0.5)
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlockWithPitchShift)
    ->Name ("processBlock/pitchShifted")
    ->ArgNames ({ "carrier", "block" })
    ->Args ({ 0, 512 })
    ->MinTime (0.5)
    ->Unit (benchmark::kMicrosecond);
