#pragma once

// Shared by the editor tests: a processor with its editor, a private settings
// folder instead of the user's real file, the message queue pumped by hand and
// pictures written into the build folder.

#include "MessageLoop.h"
#include "PluginProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace EditorTesting
{
using MessageLoop::pumpMessages;

/** A fresh, empty settings folder for the editor while it lives. */
class TemporarySettings
{
public:
    TemporarySettings()
    {
        folder.createDirectory();
        Velmor::EditorSettings::overrideFolder (folder);
    }
    ~TemporarySettings()
    {
        Velmor::EditorSettings::overrideFolder ({});
        folder.deleteRecursively();
    }

    juce::File file() const { return folder.getChildFile ("Ondrel.settings"); }

    void write (const juce::String& text) const { file().replaceWithText (text); }

    void writeDefaultScale (const juce::String& value) const
    {
        write ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"defaultUiScale\" val=\""
               + value + "\"/>\n</PROPERTIES>\n");
    }

    const juce::File folder = juce::File::createTempFile ("ondrel-editor-settings");
};

inline void setParameter (VelmorAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float parameterValue (VelmorAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** Where the tests leave their pictures: the folder ONDREL_SNAPSHOT_FOLDER names,
    so that a second run of the same tests at the same time writes elsewhere, or
    else beside the test program, in the build folder. */
inline juce::File snapshotFolder()
{
    if (const auto* chosen = std::getenv ("ONDREL_SNAPSHOT_FOLDER"); chosen != nullptr && *chosen != '\0')
        return juce::File::getCurrentWorkingDirectory().getChildFile (chosen);
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("editor-snapshots");
}

inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

inline void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = snapshotFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace EditorTesting
