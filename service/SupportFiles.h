#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The text with every LF that is not already preceded by CR written as CR LF. */
juce::String withCrLfLineEnds (const juce::String& text);

/** Writes a support file (a copy of a request body for the maker's support) into the per-user data
    folder, replacing an earlier one: UTF-8 with CR LF line ends, no byte-order mark, readable by
    its owner only, written through a hidden temporary sibling so a reader never sees half a file.
    Support files never hold a header or the user's key. Returns the file's path; the path is
    returned even when the file could not be written. */
juce::File writeSupportFile (const juce::String& fileName, const juce::String& text);
} // namespace nuvra
