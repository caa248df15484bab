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
    options.processLock = nullptr;

    // JUCE resolves the folder name below the user's folder, and an absolute
    // path there stands for itself.
    if (folderOverride() != juce::File())
        options.folderName = folderOverride().getFullPathName();
    return options;
}

void overrideFolder (const juce::File& folder) { folderOverride() = folder; }
} // namespace Velmor::EditorSettings
