#include "EditorSettings.h"

namespace Velmor::EditorSettings
{
namespace
{
juce::File& folderOverride()
{
    static juce::File folder;
    return folder;
}

// One lock object for the whole process: JUCE counts re-entries of one object,
// and POSIX record locks do not exclude each other within one process anyway.
juce::InterProcessLock& writeLock()
{
    static juce::InterProcessLock lock (writeLockName);
    return lock;
}

// False when the file is there but could not be read as settings.
bool reread (juce::PropertiesFile& file)
{
    // reload() only adds what the file holds, so clear first; the copy then
    // equals the file and needs no writing of its own.
    file.clear();
    const bool read = file.reload();
    file.setNeedsToBeSaved (false);
    return read;
}
} // namespace

juce::PropertiesFile::Options storageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ondrel";
    options.filenameSuffix = "settings";
    options.folderName = "Calverine";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // No lock inside JUCE's reads and writes: it would wait without end for a
    // stuck process. update() takes the write lock itself, with a time-out. A
    // read needs no lock, since JUCE replaces the file in one rename.
    options.processLock = nullptr;

    // JUCE resolves the folder name below the user's folder, and an absolute
    // path there stands for itself.
    if (folderOverride() != juce::File())
        options.folderName = folderOverride().getFullPathName();
    return options;
}

void overrideFolder (const juce::File& folder) { folderOverride() = folder; }

juce::PropertiesFile* current (juce::ApplicationProperties& settings)
{
    auto* file = settings.getUserSettings();
    if (file != nullptr && ! file->needsToBeSaved())
        reread (*file);
    return file;
}

bool update (juce::ApplicationProperties& settings, const std::function<void (juce::PropertiesFile&)>& change)
{
    auto* file = settings.getUserSettings();
    if (file == nullptr)
        return false;
    auto& lock = writeLock();
    if (! lock.enter (writeLockTimeoutMs))
        return false;
    bool stored = false;
    // A file that cannot be opened now is left alone: the empty copy written back
    // would erase what other instances stored. One that opens but holds no
    // settings is damaged, and is written afresh.
    if (reread (*file) || juce::FileInputStream (file->getFile()).openedOk())
    {
        change (*file);
        stored = file->saveIfNeeded();
        // A copy left marked unsaved would be written whole, without the lock,
        // by JUCE's deferred save or when the editor closes.
        if (! stored)
            file->setNeedsToBeSaved (false);
    }
    lock.exit();
    return stored;
}
} // namespace Velmor::EditorSettings
