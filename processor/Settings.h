#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace nuvra
{
/** The options of the per-user settings file. Every access of the settings file, in every part of
    the plug-in, opens it with these.

    The file lives in the per-user data folder (platform::UserFolders) under its own name,
    "NUVRA.user.settings": the stand-alone wrapper keeps a long-lived copy of its own settings file
    and rewrites it whole when it saves, so sharing that file would revert what the plug-in wrote
    meanwhile.
*/
juce::PropertiesFile::Options makeSettingsOptions();

/** One short access of the settings file: opened on construction (reading the whole file), read or
    changed through getProperties(), saved and closed on destruction.

    Writes go through saveIfChanged() or the destructor, which keep the file readable by its owner
    only: the file holds the user's own service key.
*/
class SettingsAccess
{
public:
    SettingsAccess();
    ~SettingsAccess();

    /** The opened properties; change values here, then call saveIfChanged() or let the access end. */
    juce::PropertiesFile& getProperties() noexcept { return properties; }

    /** Saves at once, under the properties' lock, when a value was changed. Returns false when the
        save failed (the change is then lost when the access ends). */
    bool saveIfChanged();

private:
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
