#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** The editor's own per-user settings file ("Ondrel.settings" in the folder
    "Calverine"), shared by every instance and by both deliverables, separate
    from the standalone program's window settings.

    Every editor holds its own copy of the file in memory, and other instances
    (in this process or in another one) write the file meanwhile. So a read
    takes the file as it stands on disk, and a write re-reads it and changes
    only its own key, under a lock that other processes respect. Message thread
    only. */
namespace Velmor::EditorSettings
{
/** Options for juce::ApplicationProperties::setStorageParameters. */
juce::PropertiesFile::Options storageOptions();

/** Puts the settings file into `folder` instead of the per-user location, for
    tests; an empty File restores the per-user location. Message thread only. */
void overrideFolder (const juce::File& folder);

/** Name of the lock that every process holds while it writes the file. */
inline constexpr const char* writeLockName = "Calverine-Ondrel-settings";
/** How long a write waits for another process to finish its own. */
constexpr int writeLockTimeoutMs = 2000;

/** The settings as the file holds them now (keys another instance removed are
    gone too); null when there is no settings file. A copy with changes that
    could not be written stands as it is. */
juce::PropertiesFile* current (juce::ApplicationProperties& settings);

/** Re-reads the file, lets `change` alter its own keys and writes the file at
    once if anything changed, all while holding the write lock. Returns false,
    storing nothing, when there is no settings file, the lock stays taken for
    writeLockTimeoutMs, the file is there but cannot be opened, or the write
    fails. A file that opens but holds no settings is written afresh. */
bool update (juce::ApplicationProperties& settings, const std::function<void (juce::PropertiesFile&)>& change);
} // namespace Velmor::EditorSettings
