// The editor on the message thread: how long opening a window takes (with and
// without the TEXTURE knob's 64 filmstrip frames), and painting the whole
// panel or only what one meter tick repaints.

#include "PluginProcessor.h"
#include "editor/EditorAssets.h"
#include "editor/EditorSettings.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
namespace Assets = Velmor::EditorAssets;

/** Keeps the user's own settings file out of the measurement. */
struct PrivateSettings
{
    PrivateSettings()
    {
        folder.createDirectory();
        Velmor::EditorSettings::overrideFolder (folder);
    }
    ~PrivateSettings()
    {
        Velmor::EditorSettings::overrideFolder ({});
        folder.deleteRecursively();
    }
    const juce::File folder = juce::File::createTempFile ("ondrel-benchmark-settings");
};

/** The data folder the build fills for its deliverables. */
juce::File buildResources()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("Resources");
}

void BM_EditorOpenAndClose (benchmark::State& state)
{
    const PrivateSettings settings;
    VelmorAudioProcessor processor;
    for (auto _ : state)
    {
        auto editor = std::make_unique<VelmorAudioProcessorEditor> (processor);
        benchmark::DoNotOptimize (editor.get());
    }
}
BENCHMARK (BM_EditorOpenAndClose)->Unit (benchmark::kMillisecond);

void BM_HeroFramesLoad (benchmark::State& state)
{
    const auto resources = buildResources();
    if (! resources.getChildFile ("hero_frames").isDirectory())
    {
        state.SkipWithError ("no filmstrip in the build's Resources folder");
        return;
    }
    for (auto _ : state)
    {
        auto frames = Assets::loadHeroFrames (resources, {});
        state.counters["frames"] = (double) frames.size();
    }
}
BENCHMARK (BM_HeroFramesLoad)->Unit (benchmark::kMillisecond)->Iterations (3);

void paintEditor (benchmark::State& state, juce::Rectangle<int> canvasArea, const std::vector<juce::Image>* frames = nullptr)
{
    const PrivateSettings settings;
    VelmorAudioProcessor processor;
    VelmorAudioProcessorEditor editor (processor);
    if (frames != nullptr)
        editor.panelLookAndFeel.heroFrames = frames;
    processor.inputPeakLeft = processor.inputPeakRight = 0.7f;
    processor.outputPeakLeft = processor.outputPeakRight = 0.5f;
    editor.timerCallback();

    const auto scale = editor.getUiScale();
    const auto area = canvasArea.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
    juce::Image target (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, false);
    }
}

void BM_PaintWholePanel (benchmark::State& state) { paintEditor (state, { 0, 0, 560, 940 }); }
BENCHMARK (BM_PaintWholePanel)->Unit (benchmark::kMicrosecond);

void BM_PaintOneMeterTick (benchmark::State& state)
{
    // What the 33 ms timer repaints each tick: one meter area grown by 4 units.
    paintEditor (state, juce::Rectangle<int> (31, 222, 9, 280).expanded (4));
}
BENCHMARK (BM_PaintOneMeterTick)->Unit (benchmark::kMicrosecond);

void BM_PaintHeroKnob (benchmark::State& state)
{
    // What a glow change repaints, with the build's filmstrip when there is one.
    const auto frames = Assets::loadHeroFrames (buildResources(), {});
    state.counters["frames"] = (double) frames.size();
    paintEditor (state, { 111, 170, 336, 336 }, frames.empty() ? nullptr : &frames);
}
BENCHMARK (BM_PaintHeroKnob)->Unit (benchmark::kMicrosecond);
} // namespace
