#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace nuvra
{
/** The settings file's form: the framework's XML properties file ("VALUE" elements with a "name"
    under one "PROPERTIES" element; a value is its "val" attribute, or its element when the value
    is XML itself), read and written within bounds.

    The file is plain text a user may edit, and anyone who can write to the user's folder can put
    anything there, so it is read only as a file NUVRA could have written: a few dozen short values.
    The limits are far beyond that; a file past them, nested deeper, carrying a document type
    declaration (the framework's parser expands its entities without end when one names itself),
    in the framework's binary or compressed properties forms, or not parsing at all, reads as a
    file without values.
*/
namespace SettingsFile
{
    /** The largest file read, in bytes. */
    inline constexpr juce::int64 maxBytes = 256 * 1024;

    /** The most values read. */
    inline constexpr int maxValues = 1024;

    /** The deepest element nesting read ("PROPERTIES", "VALUE" and a value stored as XML). */
    inline constexpr int maxNestingDepth = 16;

    /** The values in a settings file's bytes, in file order (a repeated name keeps its first place
        and its last value; values without a name are skipped), compared by exact name; nothing
        when the bytes are not a settings file within the limits. UTF-8 (malformed sequences
        repaired) or UTF-16 with its byte-order mark. */
    std::optional<juce::StringPairArray> parse (const void* data, size_t size);

    /** The text of a settings file holding `values` (as the framework writes it); nothing when
        it would not be read back: more values or bytes than the limits. */
    std::optional<juce::String> write (const juce::StringPairArray& values);
} // namespace SettingsFile
} // namespace nuvra
