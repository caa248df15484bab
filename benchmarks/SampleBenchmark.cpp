// The sample carriers' slow work on the render worker (loading a file, rendering
// a loop by resampling or stretching) and the processBlock real-time factor with
// a sample carrier playing its adopted loop.

#include "CarrierTable.h"
#include "LoopRenderer.h"
#include "PluginProcessor.h"
#include "SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
// Differs from the core rate on purpose of the data, not the tempo: 96000 / 44100 is about 2.18,
// so even a render at the file's own 120 BPM has to change the sample rate.
constexpr double fileRate = 44100.0;
constexpr double fileSeconds = 8.0; // 16 beats at 120 BPM
constexpr float fileBpm = 120.0f;
constexpr double hostRate = 48000.0;
constexpr double coreRate = 2.0 * hostRate;
constexpr int blockSize = 512;

/** A folder holding the first slot's file, a stereo 24-bit texture of 8 s at 120 BPM. */
class TaggedFile
{
public:
    // Writes 8 s * 44100 = 352800 frames per channel. Both channels share the tone, but each draws
    // its own noise values, so the file is truly stereo.
    TaggedFile()
    {
        folder.createDirectory();
        const int length = (int) (fileSeconds * fileRate);
        juce::AudioBuffer<float> audio (2, length);
        juce::Random noise (5);
        for (int i = 0; i < length; ++i)
        {
            const float tone = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / fileRate);
            audio.setSample (0, i, tone + 0.05f * (noise.nextFloat() - 0.5f));
            audio.setSample (1, i, tone + 0.05f * (noise.nextFloat() - 0.5f));
        }

        juce::WavAudioFormat format;
        // The writer takes over the stream and completes the WAV header when it is destroyed at
        // the end of the constructor, so the file is finished before a benchmark can load it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (file()), fileRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, length);
    }
    ~TaggedFile() { folder.deleteRecursively(); }

    juce::File file() const { return folder.getChildFile (Velmor::sampleFileNames[0]); }

    // Initialised before the constructor's body runs, which is why the body can already call
    // file(). The name is one not in use at that moment, so the destructor's recursive delete does
    // not hit an older folder.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("OndrelBenchmarkSamples", "", false);
};

// The file is written at the first call and shared by the benchmarks that ask for it. It is
// deleted when the program ends, and a run that selects none of them writes nothing.
const TaggedFile& taggedFile()
{
    static const TaggedFile file;
    return file;
}

void loadTaggedFile (benchmark::State& state)
{
    // Fetched outside the loop, as the first call also writes the WAV file and that must not be
    // timed.
    const auto file = taggedFile().file();
    // The result is a temporary, so the time includes freeing it as well as loading it.
    for (auto _ : state)
        benchmark::DoNotOptimize (Velmor::loadSampleSource (file, fileBpm));
    state.counters["fileSeconds"] = fileSeconds;
}

void renderTaggedFile (benchmark::State& state)
{
    const auto source = Velmor::loadSampleSource (taggedFile().file(), fileBpm);
    const auto hostBpm = (float) state.range (0);
    // Never asks the renderer to stop. Built once as a std::function, so no conversion is timed
    // with the render.
    const std::function<bool()> neverStop = [] { return false; };
    // The label is worked out here and not reported by the renderer, so the two must be kept in
    // step. At 121 BPM the ratio is off by 0.0083, within 0.012, hence "resample"; at 100 it is
    // off by 0.167, hence "stretch".
    state.SetLabel (std::abs (hostBpm / fileBpm - 1.0f) <= 0.012f ? "resample" : "stretch");
    for (auto _ : state)
        benchmark::DoNotOptimize (Velmor::renderTempoLoop (*source, hostBpm, coreRate, neverStop));
}

/** Reports the host position of a transport playing at 120 BPM. */
class PlayingHost : public juce::AudioPlayHead
{
public:
    // Only the playing flag, the tempo and the position are filled in; the other fields stay
    // unset. The position stands still until runBlock moves ppq.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (fileBpm);
        info.setPpqPosition (ppq);
        return info;
    }
    double ppq = 0.0;
};

void processBlockWithAdoptedLoop (benchmark::State& state)
{
    // Declared before the processor and so destroyed after it, which keeps the play head pointer
    // valid on the early return too.
    PlayingHost host;
    auto processor = std::make_unique<VelmorAudioProcessor>();
    {
        // The extra scope releases the lock before the calls below. The folder is set before the
        // sample carrier is chosen.
        const juce::ScopedLock lock (processor->core.coreLock);
        processor->core.samplesFolder = taggedFile().folder;
    }
    processor->setPlayHead (&host);
    auto* carrier = processor->parameters.getParameter ("carrierType");
    carrier->setValueNotifyingHost (carrier->convertTo0to1 (4.0f));
    processor->prepareToPlay (hostRate, blockSize);

    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    juce::Random noise (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, 0.25f * (2.0f * noise.nextFloat() - 1.0f));
    juce::MidiBuffer midi;
    // One block is 512 / 48000 s, which at two beats a second makes about 0.0213 beats.
    const double beatsPerBlock = blockSize / hostRate * fileBpm / 60.0;

    const auto runBlock = [&]
    {
        // The processor overwrites the buffer in place, so the input is copied in afresh each
        // time. The position moves on only afterwards, so a block sees the beat it starts on.
        buffer.makeCopyOf (input, true);
        processor->processBlock (buffer, midi);
        host.ppq += beatsPerBlock;
    };

    // Until the worker has loaded the file and the core adopted the rendered loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    // Blocks keep running while waiting, with a pause of 1 ms to leave the worker some time. The
    // 20 s limit keeps a failed load from hanging the run.
    while (processor->core.adoptedRender == nullptr && std::chrono::steady_clock::now() < deadline)
    {
        runBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    if (processor->core.adoptedRender == nullptr)
    {
        state.SkipWithError ("no loop was adopted");
        return;
    }
    // Twenty untimed blocks, about 213 ms of audio, separate the adoption from the first measured
    // block.
    for (int b = 0; b < 20; ++b)
        runBlock();

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["realTimeFactor"] =
        benchmark::Counter ((double) state.iterations() * blockSize / hostRate, benchmark::Counter::kIsRate);
    processor->setPlayHead (nullptr);
}
} // namespace

BENCHMARK (loadTaggedFile)->Name ("samples/load")->Unit (benchmark::kMillisecond)->MinTime (0.5);
BENCHMARK (renderTaggedFile)
    ->Name ("samples/render")
    ->ArgName ("hostBpm")
    ->Arg (120)
    ->Arg (121)
    ->Arg (100)
    ->Unit (benchmark::kMillisecond)
    ->MinTime (0.5);
BENCHMARK (processBlockWithAdoptedLoop)
    ->Name ("processBlock/adoptedLoop")
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (0.5);
