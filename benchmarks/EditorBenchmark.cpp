// The editor on the message thread: how long opening a window takes (with and
// without the TEXTURE knob's 64 filmstrip frames), painting the whole panel or
// only what one meter tick or one glow change repaints, and what a second of
// moving meters and glow costs.

#include "PluginProcessor.h"
#include "editor/EditorAssets.h"
#include "editor/EditorScale.h"
#include "editor/EditorSettings.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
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

void BM_PanelPictureForANewScale (benchmark::State& state)
{
    // What a resize costs once: the panel image averaged down to the new scale.
    const PrivateSettings settings;
    VelmorAudioProcessor processor;
    const VelmorAudioProcessorEditor editor (processor);
    const auto& panel = editor.backgroundImage;
    Velmor::PanelBackground background;
    const float scales[] { Velmor::EditorScale::lowerLimit, Velmor::EditorScale::upperLimit };
    juce::Image target (juce::Image::ARGB, 462, 776, true);
    int next = 0;
    for (auto _ : state)
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scales[next++ % 2]));
        background.draw (g, panel, { 0, 0, panel.getWidth(), 1880 }, { 0.0f, 0.0f, 560.0f, 940.0f });
    }
}
BENCHMARK (BM_PanelPictureForANewScale)->Unit (benchmark::kMillisecond);

void BM_PaintOneSecondOfPlaying (benchmark::State& state)
{
    // The timer's 30 ticks of one second while audio plays, with an input
    // level that swells and falls so the TEXTURE knob's glow moves on most
    // ticks. Each tick's repaint areas are painted in one pass, as a window
    // does; the time per iteration is the editor's paint time per second.
    const PrivateSettings settings;
    VelmorAudioProcessor processor;
    VelmorAudioProcessorEditor editor (processor);
    const auto frames = Assets::loadHeroFrames (buildResources(), {});
    if (! frames.empty())
        editor.panelLookAndFeel.heroFrames = &frames;
    editor.timerCallback();

    auto onScreen = [&] (juce::Rectangle<int> canvasArea) { return editor.getLocalArea (&editor.canvas, canvasArea); };
    juce::Image target (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    constexpr int ticksPerSecond = 30;
    constexpr int repaintMargin = 4;
    int tick = 0, glowRepaints = 0;
    std::chrono::steady_clock::duration spent {};
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < ticksPerSecond; ++i, ++tick)
        {
            const auto swell = 0.5f + 0.5f * std::sin ((float) tick * 0.37f);
            processor.inputPeakLeft = 0.1f + 0.6f * swell;
            processor.inputPeakRight = 0.1f + 0.5f * swell;
            processor.outputPeakLeft = processor.outputPeakRight = 0.05f + 0.4f * swell;

            const auto glowBefore = editor.lastGlow;
            editor.timerCallback();
            juce::RectangleList<int> repainted;
            repainted.add (onScreen (editor.inputMeterArea.expanded (repaintMargin)));
            repainted.add (onScreen (editor.outputMeterArea.expanded (repaintMargin)));
            if (editor.lastGlow != glowBefore)
            {
                repainted.add (onScreen (editor.textureKnob.getBounds()));
                ++glowRepaints;
            }

            juce::Graphics g (target);
            g.reduceClipRegion (repainted);
            editor.paintEntireComponent (g, false);
        }
        spent += std::chrono::steady_clock::now() - start;
    }
    const auto iterations = (double) state.iterations();
    state.counters["glow_repaints_per_s"] = (double) glowRepaints / iterations;
    // Seconds of work per second of playing, as a percentage of one core.
    state.counters["core_percent"] = 100.0 * std::chrono::duration<double> (spent).count() / iterations;
}
BENCHMARK (BM_PaintOneSecondOfPlaying)->Unit (benchmark::kMillisecond);
} // namespace
