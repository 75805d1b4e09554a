#include "processor/Settings.h"

#include "platform/UserFolders.h"

namespace nuvra
{
juce::PropertiesFile::Options makeSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "NUVRA";
    options.filenameSuffix = ".user.settings";
    // An absolute folder name is taken as it is on every platform.
    options.folderName = platform::UserFolders::getDataFolder().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

SettingsAccess::SettingsAccess()
    : properties (makeSettingsOptions())
{
}

SettingsAccess::~SettingsAccess()
{
    saveIfChanged();
}

bool SettingsAccess::saveIfChanged()
{
    const juce::ScopedLock lock (properties.getLock());

    if (! properties.needsToBeSaved())
        return true;

    const auto file = properties.getFile();

    // Create the folder ourselves so that it is private before the first byte is written.
    if (file.getParentDirectory() == platform::UserFolders::getDataFolder())
        platform::UserFolders::createDataFolder();

    if (! properties.save())
        return false;

    platform::UserFolders::restrictToOwner (file);
    return true;
}

juce::String loadSetting (const juce::String& key, const juce::String& defaultValue)
{
    SettingsAccess access;
    return access.getProperties().getValue (key, defaultValue);
}

bool saveSetting (const juce::String& key, const juce::var& value)
{
    SettingsAccess access;
    access.getProperties().setValue (key, value);
    return access.saveIfChanged();
}

float loadFontScale()
{
    SettingsAccess access;
    return (float) access.getProperties().getDoubleValue ("font_scale", 1.0);
}

juce::String loadApiKey()
{
    SettingsAccess access;
    return access.getProperties().getValue ("api_key");
}
} // namespace nuvra
