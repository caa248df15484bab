#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The editor's own per-user settings file ("Ondrel.settings" in the folder
    "Calverine"), shared by every instance and by both deliverables, separate
    from the standalone program's window settings. */
namespace Velmor::EditorSettings
{
/** Options for juce::ApplicationProperties::setStorageParameters. */
juce::PropertiesFile::Options storageOptions();

/** Puts the settings file into `folder` instead of the per-user location, for
    tests; an empty File restores the per-user location. Message thread only. */
void overrideFolder (const juce::File& folder);
} // namespace Velmor::EditorSettings
