// Opens and closes the built Ondrel.vst3's editor many times while another
// thread keeps processing audio, as a host does when the user toggles the
// plug-in window during playback. With an X display (the test is also run under
// Xvfb) each editor goes onto the desktop, so the plug-in view is attached,
// painted and removed; without one the editor is created and destroyed only.
#include <juce_audio_processors/juce_audio_processors.h>

#include "../XDisplaySupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int editorOpenings = 30;
constexpr int editorOpenMilliseconds = 60;

std::unique_ptr<juce::AudioPluginInstance> loadOndrel (juce::AudioPluginFormatManager& formats)
{
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    const auto bundle = juce::File (ONDREL_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
    formats.getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
}

const XDisplaySupport::WindowManagerAtoms windowManagerAtoms;


/** Plays a steady tone through the plug-in until stopped, checking every output sample. */
class AudioRunner
{
public:
    explicit AudioRunner (juce::AudioPluginInstance& pluginToRun) : plugin (pluginToRun)
    {
        thread = std::thread ([this] { run(); });
    }
    ~AudioRunner() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::int64 sample = 0;
        while (running)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.3f * std::sin (0.03f * (float) sample));
            plugin.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        allFinite = false;
            ++blocks;
            // Roughly real time, so the editor's meters see moving levels.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

TEST (HostedEditor, OpensAndClosesManyTimesWhileAudioRuns)
{
    juce::AudioPluginFormatManager formats;
    auto plugin = loadOndrel (formats);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (sampleRate, blockSize);

    const bool onDesktop = XDisplaySupport::haveDisplay();
    AudioRunner audio (*plugin);

    for (int opening = 0; opening < editorOpenings; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "opening " << opening;
        EXPECT_GT (editor->getWidth(), 10);
        EXPECT_GT (editor->getHeight(), 10);
        if (onDesktop)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (editorOpenMilliseconds);
        editor.reset();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }

    // A moment for anything the closed editors left queued.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    audio.stop();
    EXPECT_GT (audio.blocks.load(), editorOpenings) << "audio kept running";
    EXPECT_TRUE (audio.allFinite.load());
    plugin->releaseResources();
}
