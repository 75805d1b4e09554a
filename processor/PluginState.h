#pragma once

#include "processor/StemReferenceSlots.h"
#include "reader/SafeXml.h"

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

    /** The state element: the project memory, then every reference and stem the project keeps
        with its analysis (one copy of the slots). The conversation lines are fitted into what the
        rest leaves of maxWrittenBytes (see SavedChatLines::fitWithin). */
    static std::unique_ptr<juce::XmlElement> createElement (const ProjectMemory& memory, const StemReferenceSlots& slots);

    /** The state element of the project memory and what a project keeps of the slots. */
    static std::unique_ptr<juce::XmlElement> createElement (const ProjectMemory& memory, const SavedSlots& saved);

    /** What a state element restores; nothing when its tag is not "NUVRAState". A missing attribute
        takes its default, a number that is not one reads as 0. A new session id is made when the
        element carries none. */
    static std::optional<RestoredState> readElement (const juce::XmlElement& element);

    /** `element` in the framework's binary XML form, byte for byte what the framework's
        `copyXmlToBinary` writes, but written into room made for it at once: the framework's
        stream grows a megabyte at a time, copying all it holds each time, which makes saving a
        large project cost its size squared. */
    static void writeBinary (const juce::XmlElement& element, juce::MemoryBlock& destination);

    /** The element in the bytes the host hands back (the framework's binary XML form), with its
        attributes as the framework's parser reads them but without children (see SafeXml); null
        when there is none, when the text is longer than maxStateBytes (checked before anything
        is read), nests deeper than maxNestingDepth, holds more than maxStateNodes elements and
        attributes, or cannot be read safely. Malformed UTF-8 in the text is repaired first, and
        what its character references make after (see SafeXml::readDocumentElement): every value
        is sound UTF-8. */
    static std::unique_ptr<juce::XmlElement> parseBinary (const void* data, int sizeInBytes,
                                                          SafeXml::Refusal* whyRefused = nullptr);

    /** readElement of parseBinary: nothing when the bytes are not a state. */
    static std::optional<RestoredState> readBinary (const void* data, int sizeInBytes);

    /** What the bytes a host hands back hold: the restored state, or why they could not be read
        (a text for the user), or neither when there are no bytes at all. */
    struct Reading
    {
        std::optional<RestoredState> state;
        juce::String refusal;
    };

    static Reading read (const void* data, int sizeInBytes);

    /** Why a state was not read, as the user is told. */
    static juce::String refusalText (SafeXml::Refusal why);

    /** The deepest nesting a state is read with. A state is a single element without children,
        so anything nested deeper is not one; the small margin keeps the test of it loose. */
    static constexpr int maxNestingDepth = 8;

    /** The most text a state is written with (the XML text as the framework writes it, escapes
        included): the conversations are shortened to fit, the oldest messages first (see
        SavedChatLines). A heavily used project (every slot loaded and analysed, every baseline, a
        hundred messages in each of the 38 views) takes 15 MB in English and about 75 MB in
        Japanese, whose every character the XML form writes as an escape of 8 bytes. Below 64 MiB,
        so that a NUVRA that read at most that much still opens every project this one saves. */
    static constexpr size_t maxWrittenBytes = 60u * 1024u * 1024u;

    /** The longest state text read: far above maxWrittenBytes, and above what a NUVRA that did not
        yet bound what it wrote could save (38 conversations of a million characters, each written
        as escapes of up to 9 bytes). A longer text is no state of ours, and reading it would only
        hold the host up and take its memory. */
    static constexpr size_t maxStateBytes = 512u * 1024u * 1024u;

    /** The most elements and attributes a state is read with. NUVRA writes one element with at
        most 1,923 attributes; looking values up among many more costs time in proportion. */
    static constexpr int maxStateNodes = 16384;

    /** How deeply the elements of an XML text nest, judged the way the framework's parser reads
        it (see SafeXml) without parsing; counting stops as soon as it passes `limit`. A text the
        parser cannot read safely at all counts as nested without bound. */
    static int nestingDepthUpTo (const char* text, size_t length, int limit);

    /** The list joined with the separator. */
    static juce::String joinList (const juce::StringArray& items);

    /** The text split at every separator (two adjacent ones give an empty item); no items for an
        empty text. */
    static juce::StringArray splitList (const juce::String& text);

    /** The 48 analysis attributes per slot in their saved order, without prefix and index. */
    static juce::StringArray getMeasureAttributeNames();

    /** The values the float measure `index` (0..46, in the saved order) is restored with; a saved
        value outside them keeps the field's default. */
    static juce::Range<float> getMeasureRange (int index);
};
} // namespace nuvra
