#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The one door to the framework's JSON parser for text that comes from outside this process (the
    relay's replies and status document, knowledge-base files).

    The framework's parser recurses once per level of nesting and, after a '-', reads on without
    looking for the end of the text; a hostile text can use either to take the process down. The
    guard scans the text the way the parser will read it, strings in either quote kind with their
    escapes included, and refuses it before parsing when it nests too deep or ends in a '-'.
*/
namespace JsonGuard
{
    /** How deeply the relay's replies and status document may nest. */
    inline constexpr int relayDepth = 512;

    /** True when the parser can read `text` safely: its arrays and objects nest at most `maxDepth`
        deep, no escape is left without its character, and no '-' outside a string is followed by
        nothing but white space. */
    bool isSafeToParse (const juce::String& text, int maxDepth);

    /** The text parsed as a JSON object or array; void when it is not one, or not safe to parse. */
    juce::var parse (const juce::String& text, int maxDepth);
} // namespace JsonGuard
} // namespace nuvra
