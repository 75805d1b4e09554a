#include "processor/Settings.h"

#include "platform/FileKind.h"
#include "platform/UserFolders.h"
#include "processor/SettingsFile.h"

#include <mutex>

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

juce::File getSettingsFile()
{
    // The name getDefaultFile() gives: the application name and the suffix, which starts with '.'.
    const auto options = makeSettingsOptions();
    return platform::UserFolders::getDataFile (options.applicationName + options.filenameSuffix);
}

namespace
{
/** The options of an access's properties: they hold what SettingsAccess read and are never read
    from or saved to a file by the framework (no file, no timer); SettingsAccess does both. */
juce::PropertiesFile::Options accessOptions()
{
    auto options = makeSettingsOptions();
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    return options;
}

/** The settings file's values as last read, shared by every access in the process, so that the
    file is parsed once per change rather than once per access. */
struct SettingsReadCache
{
    std::mutex lock;
    juce::String path;
    std::optional<platform::FileStamp> stamp;
    juce::int64 readAtMs = 0;
    juce::MemoryBlock bytes;
    juce::StringPairArray values { false };
};

SettingsReadCache& readCache()
{
    static SettingsReadCache cache;
    return cache;
}

/** A file changed again within the file system's timestamp step after it was read can keep its
    stamp: a stamp this close to the read is confirmed by the bytes. Two seconds covers the
    coarsest step in use (FAT). */
constexpr juce::int64 stampTrustMarginMs = 2000;

/** The values of the settings file now, from the cache while the file is unchanged. Absent, not a
    regular file, too large or unreadable: no values. */
juce::StringPairArray readSettingsValues (const juce::File& file)
{
    auto& cache = readCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    const auto path = file.getFullPathName();
    const bool sameFile = cache.stamp.has_value() && cache.path == path;

    if (sameFile && cache.stamp->modifiedNs / 1000000 + stampTrustMarginMs < cache.readAtMs
        && platform::stampOfRegularFile (file) == cache.stamp)
        return cache.values;

    auto contents = platform::readRegularFile (file, SettingsFile::maxBytes);

    if (contents.outcome != platform::RegularFileContents::Outcome::read)
        return juce::StringPairArray (false);

    if (! (sameFile && cache.bytes == contents.bytes))
    {
        cache.values = SettingsFile::parse (contents.bytes.getData(), contents.bytes.getSize()).value_or (juce::StringPairArray (false));
        cache.bytes = std::move (contents.bytes);
        cache.path = path;
    }

    cache.stamp = contents.stamp;
    cache.readAtMs = juce::Time::currentTimeMillis();
    return cache.values;
}
} // namespace

SettingsAccess::SettingsAccess()
    : file (getSettingsFile()),
      properties (juce::File(), accessOptions())
{
    properties.getAllProperties() = readSettingsValues (file);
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

    const auto text = SettingsFile::write (properties.getAllProperties());

    if (! text.has_value())
        return false;

    platform::UserFolders::createDataFolder();

    if (! platform::UserFolders::replaceWithPrivateFile (file, text->toRawUTF8(), text->getNumBytesAsUTF8()))
        return false;

    properties.setNeedsToBeSaved (false);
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
