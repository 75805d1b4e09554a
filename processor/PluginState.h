#pragma once

#include "processor/StemReferenceSlots.h"

#include <array>
#include <optional>

namespace nuvra
{
/** The project memory that the saved state carries besides the slots. */
struct ProjectMemory
{
    juce::String genre { "Unknown" };
    juce::String skillLevel { "Beginner" };
    juce::String sessionId;
    juce::StringArray chatHistoryLines, dismissedTopics, stemBaselines;
    juce::String fullMixBaseline, masterBaseline;
    std::array<juce::String, StemReferenceSlots::numStemSlots> stemTypeOverrides;
};

/** Everything a saved state restores, read in one pass before anything is applied. */
struct RestoredState
{
    ProjectMemory memory;
    std::array<SavedReference, StemReferenceSlots::numReferenceSlots> references;
    std::array<SavedStem, StemReferenceSlots::numStemSlots> stems;

    ReferenceReloadList getReferenceReloadList() const;
    StemReloadList getStemReloadList() const;
};

/** The main plug-in's saved state: one "NUVRAState" element with attributes only, wrapped in the
    framework's binary XML form. Numbers are written as the framework writes a double attribute,
    which gives every float back bit for bit. */
struct PluginState
{
    static constexpr const char* elementTag = "NUVRAState";

    /** The character between the items of the conversation and dismissed-advice lists (U+001F). */
    static constexpr juce::juce_wchar listSeparator = 0x1f;

    /** A new project identifier: a random (version 4) UUID as 32 lower-case hexadecimal digits. */
    static juce::String makeSessionId();

    /** The state element: the project memory, then (under the slots lock) every loaded reference
        and stem with its analysis. */
    static std::unique_ptr<juce::XmlElement> createElement (const ProjectMemory& memory, const StemReferenceSlots& slots);

    /** What a state element restores; nothing when its tag is not "NUVRAState". A missing attribute
        takes its default, a number that is not one reads as 0. A new session id is made when the
        element carries none. */
    static std::optional<RestoredState> readElement (const juce::XmlElement& element);

    /** The same from the bytes the host hands back; nothing when they are not a state. */
    static std::optional<RestoredState> readBinary (const void* data, int sizeInBytes);

    /** The list joined with the separator. */
    static juce::String joinList (const juce::StringArray& items);

    /** The text split at every separator (two adjacent ones give an empty item); no items for an
        empty text. */
    static juce::StringArray splitList (const juce::String& text);

    /** The 48 analysis attributes per slot in their saved order, without prefix and index. */
    static juce::StringArray getMeasureAttributeNames();
};
} // namespace nuvra
