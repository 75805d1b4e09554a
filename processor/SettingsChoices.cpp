/*
 * Holds the settings' choice lists as function-local statics, so each is built once on first use,
 * and turns what the settings file stores into one of them. The read functions take a
 * PropertiesFile that is already open and clean its text: match() for the named choices,
 * readFlag() for booleans, and a round trip through a size index for the text scale. Only
 * loadChatTextScale() opens the settings itself.
 */
#include "processor/SettingsChoices.h"

#include "processor/Settings.h"

#include <cmath>

namespace nuvra::SettingsChoices
{
const juce::StringArray& proficiencies()
{
    static const juce::StringArray choices { "Beginner", "Intermediate", "Expert" };
    return choices;
}

const juce::StringArray& languages()
{
    static const juce::StringArray choices { "English", "Deutsch", "Espanol", "Nederlands" };
    return choices;
}

const juce::StringArray& chatTextSizes()
{
    static const juce::StringArray choices { "Normal", "Large", "XL" };
    return choices;
}

const juce::StringArray& aiModels()
{
    static const juce::StringArray choices { "gpt-4o", "gpt-5-mini" };
    return choices;
}

float scaleOfChatTextSize (int index) noexcept
{
    switch (index)
    {
        case 1:  return 1.25f;
        case 2:  return 1.5f;
        default: return 1.0f;
    }
}

int chatTextSizeOfScale (float scale) noexcept
{
    // NaN fails both comparisons and reads as Normal.
    if (std::abs (scale - 1.5f) < 0.01f)
        return 2;

    if (std::abs (scale - 1.25f) < 0.01f)
        return 1;

    return 0;
}

juce::String match (const juce::String& stored, const juce::StringArray& choices, const juce::String& fallback)
{
    // Case is ignored in the search, but the choice's own spelling is returned: " deutsch " gives
    // "Deutsch".
    const auto index = choices.indexOf (stored.trim(), true);
    return index >= 0 ? choices[index] : fallback;
}

bool readFlag (const juce::PropertiesFile& settings, juce::StringRef key, bool fallback)
{
    if (! settings.containsKey (key))
        return fallback;

    const auto text = settings.getValue (key).trim();

    if (text.equalsIgnoreCase ("true"))
        return true;

    if (text.equalsIgnoreCase ("false"))
        return false;

    // A digit is required, so "-", "." or "e" alone falls back; "1e3", "-2" and "0.5" all count
    // and read as true.
    const auto isNumber = text.containsAnyOf ("0123456789") && text.containsOnly ("0123456789+-.eE");

    if (! isNumber)
        return fallback;

    const auto value = text.getDoubleValue();
    // Text such as "1e999" parses to infinity and takes the fallback instead of reading as true.
    return std::isfinite (value) ? value != 0.0 : fallback;
}

bool hasVendorKeyForm (const juce::String& apiKey) noexcept
{
    return apiKey.startsWith ("sk-");
}

bool isAiModelChoiceOffered (const juce::PropertiesFile& settings)
{
    return hasVendorKeyForm (settings.getValue ("api_key")) || readFlag (settings, "debug_dump", false);
}

bool readTrainingOptOut (const juce::PropertiesFile& settings)
{
    // Without the key, the opt-out follows the key's form: on for an "sk-" key, off otherwise.
    return readFlag (settings, "training_optout", hasVendorKeyForm (settings.getValue ("api_key")));
}

juce::String readProficiency (const juce::PropertiesFile& settings)
{
    return match (settings.getValue ("skill_level"), proficiencies(), defaultProficiency);
}

juce::String readLanguage (const juce::PropertiesFile& settings)
{
    return match (settings.getValue ("spoken_language"), languages(), defaultLanguage);
}

juce::String readAiModel (const juce::PropertiesFile& settings)
{
    return match (settings.getValue ("ai_model"), aiModels(), defaultAiModel);
}

float readChatTextScale (const juce::PropertiesFile& settings)
{
    // Going through the index snaps the stored scale to a listed one: 1.3 stores as read, but
    // gives 1.0.
    return scaleOfChatTextSize (chatTextSizeOfScale ((float) settings.getDoubleValue ("font_scale", 1.0)));
}

float loadChatTextScale()
{
    SettingsAccess access;
    return readChatTextScale (access.getProperties());
}
} // namespace nuvra::SettingsChoices
