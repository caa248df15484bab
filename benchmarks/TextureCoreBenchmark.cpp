#include "TextureCore.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double hostRate = 48000.0;
constexpr double coreRate = 2.0 * hostRate;
constexpr int hostBlock = 512;
constexpr int coreBlock = 2 * hostBlock;
constexpr int bands = 16;

constexpr int builtInCarriers[] { Velmor::BuiltInCarrier::white, Velmor::BuiltInCarrier::pink,     Velmor::BuiltInCarrier::geiger,
                                  Velmor::BuiltInCarrier::velvet, Velmor::BuiltInCarrier::vinyl,    Velmor::BuiltInCarrier::crush,
                                  Velmor::BuiltInCarrier::voice, Velmor::BuiltInCarrier::resonant, Velmor::BuiltInCarrier::radio,
                                  Velmor::BuiltInCarrier::sizzle };

/** Runs the vocoder on stereo noise with the default tuning, as processBlock does
    with a 512-sample host block at 48 kHz. Reports how many seconds of audio one
    second of CPU time renders and the cost per sample and channel. */
void textureCoreProcess (benchmark::State& state)
{
    const auto carrier = (int) state.range (0);
    state.SetLabel (Velmor::carrierNames[(size_t) carrier]);

    auto core = std::make_unique<TextureCore>();
    core->prepare (coreRate);
    core->analysisQ = 0.79f;
    core->synthesisQ = 0.84f;
    core->carrierSaturation = 1.5f;

    constexpr float brightness = 0.5f;
    for (int ch = 0; ch < TextureCore::numChannels; ++ch)
    {
        core->geiger[(size_t) ch].brightness = brightness;
        core->geiger[(size_t) ch].setBrightness();
        core->velvet[(size_t) ch].setDensity (brightness);
        core->crush[(size_t) ch].setAmount (brightness);
        core->resonant[(size_t) ch].brightness = brightness;
        core->resonant[(size_t) ch].setBrightness();
        core->sizzle[(size_t) ch].setBrightness (brightness);
    }

    juce::AudioBuffer<float> input (TextureCore::numChannels, coreBlock);
    juce::AudioBuffer<float> output (TextureCore::numChannels, coreBlock);
    juce::Random noise (1);
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < coreBlock; ++i)
            input.setSample (ch, i, 0.5f * (2.0f * noise.nextFloat() - 1.0f));

    TextureCore::BlockSettings settings;
    settings.texture = 0.125f;
    settings.releaseNorm = 0.01f;
    settings.amount = 0.5f;
    settings.carrier = settings.secondCarrier = carrier;
    settings.attackMs = 5.0f;
    settings.bandCount = bands;

    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        core->process (input, output, settings);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const auto iterations = (double) state.iterations();
    // Seconds of audio rendered per second of CPU time.
    state.counters["realTime"] = benchmark::Counter (iterations * coreBlock / coreRate, benchmark::Counter::kIsRate);
    // CPU time per sample and channel, printed in seconds with an SI prefix (ns).
    state.counters["timePerSampleChannel"] = benchmark::Counter (iterations * coreBlock * TextureCore::numChannels,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void registerCarriers (benchmark::internal::Benchmark* benchmark)
{
    for (auto carrier : builtInCarriers)
        benchmark->Arg (carrier);
}
} // namespace

BENCHMARK (textureCoreProcess)->Apply (registerCarriers)->MinTime (0.5)->Unit (benchmark::kMicrosecond);
