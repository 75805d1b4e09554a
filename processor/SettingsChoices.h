#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace nuvra
{
/** The values a user can pick in the settings, in menu order (a menu item's id is its index + 1),
    and checked reads of the keys that hold them.

    The settings file is plain text that users edit by hand, so every read here maps what is stored
    onto one of the choices (spaces around it and letter case ignored) or, failing that, onto the
    key's default: nothing that is not a choice reaches the interface, the report or the service.
*/
namespace SettingsChoices
{
    /** "Beginner", "Intermediate", "Expert": the "skill_level" values. */
    const juce::StringArray& proficiencies();

    /** "English", "Deutsch", "Espanol", "Nederlands": the "spoken_language" values. */
    const juce::StringArray& languages();

    /** "Normal", "Large", "XL": the chat text sizes, scales 1.0, 1.25 and 1.5. */
    const juce::StringArray& chatTextSizes();

    /** "gpt-4o", "gpt-5-mini": the "ai_model" values. */
    const juce::StringArray& aiModels();

    inline const juce::String defaultProficiency { "Beginner" };
    inline const juce::String defaultLanguage { "English" };
    inline const juce::String defaultAiModel { "gpt-5-mini" };

    /** The scale of chat text size index 0..2; 1.0 for any other index. */
    float scaleOfChatTextSize (int index) noexcept;

    /** The chat text size index of a scale: 2 within 0.01 of 1.5, 1 within 0.01 of 1.25, else 0. */
    int chatTextSizeOfScale (float scale) noexcept;

    /** The stored text as the choice it names (trimmed, any letter case), else the fallback. */
    juce::String match (const juce::String& stored, const juce::StringArray& choices, const juce::String& fallback);

    /** A boolean key as stored: any whole number (non-zero is true) or "true" / "false" in any
        case; the fallback when the key is absent or holds anything else. */
    bool readFlag (const juce::PropertiesFile& settings, juce::StringRef key, bool fallback);

    /** True when the user's own model-vendor key has the vendor's secret-key form ("sk-",
        case-sensitive). The key itself must never be shown or logged. */
    bool hasVendorKeyForm (const juce::String& apiKey) noexcept;

    /** Whether the user may pick the AI model: a vendor-form key of their own, or "debug_dump". */
    bool isAiModelChoiceOffered (const juce::PropertiesFile& settings);

    /** "training_optout", by default whether the user's own key has the vendor's secret-key form. */
    bool readTrainingOptOut (const juce::PropertiesFile& settings);

    /** "skill_level", "spoken_language" and "ai_model" checked as above. */
    juce::String readProficiency (const juce::PropertiesFile& settings);
    juce::String readLanguage (const juce::PropertiesFile& settings);
    juce::String readAiModel (const juce::PropertiesFile& settings);

    /** "font_scale" as one of the three chat text scales; 1.0 for anything else. */
    float readChatTextScale (const juce::PropertiesFile& settings);

    /** readChatTextScale in its own access of the settings file. */
    float loadChatTextScale();
} // namespace SettingsChoices
} // namespace nuvra
