#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace nuvra
{
/** The options of the per-user settings file: its place (getDefaultFile()) and its form, the
    framework's XML properties file. Every access of the file, in every part of the plug-in, goes
    through SettingsAccess, which reads and writes it as these describe.

    The file lives in the per-user data folder (platform::UserFolders) under its own name,
    "NUVRA.user.settings": the stand-alone wrapper keeps a long-lived copy of its own settings file
    and rewrites it whole when it saves, so sharing that file would revert what the plug-in wrote
    meanwhile.
*/
juce::PropertiesFile::Options makeSettingsOptions();

/** The settings file: the options' getDefaultFile(), its path joined from the data folder's exact
    bytes (platform::UserFolders::getDataFile), which need not be UTF-8. Every access reads and
    writes this file. */
juce::File getSettingsFile();

/** One short access of the settings file: the file's values taken on construction, read or
    changed through getProperties(), saved (when changed) on destruction.

    The file is read only when it is a regular file within SettingsFile's limits, without ever
    waiting on it (a FIFO or device there reads as no file), and parsed once per change of it: the
    accesses share the last reading while the file keeps its identity, size and times, so a
    change by another NUVRA or by hand is seen at the next access. Anything the limits refuse reads
    as a file without values.

    Writes go through saveIfChanged() or the destructor. The file holds the user's own service key,
    so it is written owner-only from its first byte: into a private temporary sibling that then
    replaces it. getProperties().getFile() is empty: the framework's properties only hold the
    values here, they never read or save the file themselves.
*/
class SettingsAccess
{
public:
    SettingsAccess();
    ~SettingsAccess();

    /** The opened properties; change values here, then call saveIfChanged() or let the access end. */
    juce::PropertiesFile& getProperties() noexcept { return properties; }

    /** Saves at once, under the properties' lock, when a value was changed. Returns false when the
        save failed, or when the values would make a file past the limits that reading keeps (the
        change is then lost when the access ends). */
    bool saveIfChanged();

private:
    const juce::File file;
    juce::PropertiesFile properties;

    JUCE_DECLARE_NON_COPYABLE (SettingsAccess)
};

/** Reads one key in its own access; the default when the key is absent. */
juce::String loadSetting (const juce::String& key, const juce::String& defaultValue = {});

/** Writes one key in its own access and saves it before returning. */
bool saveSetting (const juce::String& key, const juce::var& value);

/** "font_scale": the chat text scale, 1.0 when absent (text that is not a number reads as 0). */
float loadFontScale();

/** "api_key": the user's own model-service key, empty when absent. Never log or show it. */
juce::String loadApiKey();
} // namespace nuvra
