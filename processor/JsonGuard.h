#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace nuvra
{
/** The one door to the framework's JSON parser for text that comes from outside this process (the
    relay's replies and status document, knowledge-base files).

    The framework's parser recurses once per level of nesting; after a '-' it reads on without
    looking for the end of the text; it inserts every key into its object with a linear search, and
    every new key name into the process-wide sorted string pool, so that many keys cost time in the
    square of their number; and it adds up the digits of a number in 64-bit (the integer) and 32-bit
    (the exponent) arithmetic that overflows. A hostile text could use any of these to take the
    process down or hold a thread for minutes. The guard reads the text once, the way the parser
    will read it (strings in either quote kind with their escapes), and refuses it before parsing
    when its arrays and objects nest deeper than the limit, when a '-' ends it or is followed by a
    character that is no digit and then a digit or a point (the parser would add up a character's
    code as a digit, or read a number from a sign on), when it holds more than maxValues values, or
    more than maxKeyNames different key names.
    No text within the reply and table limits then costs the parser more than a fraction of a second.

    In the same pass it rewrites what the parser would misread, so that it reads the text as
    ordinary JSON readers do:
    - a number whose integer digits go beyond a 64-bit integer, or whose exponent has more than nine
      digits, becomes the same number in the parser's floating-point form, read as a double (as
      readers without bigger integers read it); an exponent beyond 999,999,999 in size is read as
      999,999,999, which gives the same infinity or zero;
    - an escaped surrogate pair ("\ud83c\udfa7", as common writers escape every emoji) becomes its
      one character; an escaped surrogate without its partner becomes U+FFFD;
    - an escaped NUL ("\u0000") is dropped: no text of ours can hold one;
    - an empty key is read under the name emptyKeyName (the framework's objects cannot hold an empty
      name; nothing reads either);
    - a byte-order mark at the start is skipped.
*/
namespace JsonGuard
{
    /** How deeply the relay's replies and status document may nest. */
    inline constexpr int relayDepth = 512;

    /** The most values a text may hold: every element of an array, every member's value and the
        text's own array or object. The built-in knowledge base holds about 22,300. */
    inline constexpr int maxValues = 131072;

    /** The most different key names a text may use. The built-in knowledge base uses 107, a relay
        reply a few dozen. Every object's keys are among them, so this also bounds how long the
        parser searches an object for a key. */
    inline constexpr int maxKeyNames = 1024;

    /** The name an empty key is read under. */
    inline constexpr const char* emptyKeyName = "(empty)";

    /** The text as the parser is to be given it (rewritten as described above), or nothing when it
        is not safe to parse: it nests more than `maxDepth` deep, an escape or a '-' is left without
        its character, a '-' is followed by a character that is not a digit and then by a digit or a
        point, or it has more than maxValues values or maxKeyNames key names. The numbers of the
        top-level members named in `membersKeptAsWritten` become texts (see parse). */
    std::optional<juce::String> prepare (const juce::String& text, int maxDepth,
                                         const juce::StringArray& membersKeptAsWritten = {});

    /** True when prepare() accepts the text. */
    bool isSafeToParse (const juce::String& text, int maxDepth);

    /** The text parsed as a JSON object or array; void when it is not one, or not safe to parse.
        A number given as the value of a member of the top-level object named in
        `membersKeptAsWritten` is read as the text it is written as (an identifier a peer writes as
        a number keeps every digit, where a double would keep 17 and make 1e400 infinite). */
    juce::var parse (const juce::String& text, int maxDepth, const juce::StringArray& membersKeptAsWritten = {});

    /** The number the framework's text-to-number conversion (`var::toDouble` of a text) reads from
        the start of `text`, or nothing when its digits go beyond what that conversion handles
        safely: an exponent of more than nine digits overflows its arithmetic, and it misreads
        integer digits past about a thousand (more than 19 are refused here; no level, share or
        time has them). */
    std::optional<double> numberInText (const juce::String& text);
} // namespace JsonGuard
} // namespace nuvra
