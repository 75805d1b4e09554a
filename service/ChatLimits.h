#pragma once

#include "report/ChatMessage.h"

namespace nuvra
{
/** What one chat message and one conversation read back from a project may hold.

    The chat lays out and draws every message it keeps, and what that costs grows with the text: an
    answer, an error text or a saved project holding far more than any chat needs would stall the
    host's user interface. A longer message keeps its beginning and ends with a note saying it was
    cut; a conversation read back from a project keeps its newest messages. Real answers and
    conversations stay well inside these bounds.
*/
namespace ChatLimits
{
    /** The most characters one message keeps, the cut note included: several times the longest
        answer the relay's models give. */
    constexpr int maxMessageLength = 32 * 1024;

    /** The most characters of an answer that are cleaned for the chat: cleaning costs the whole
        text, and cleaning rarely lengthens one, so a longer answer's rest could never be shown. */
    constexpr int maxAnswerLengthToClean = 4 * maxMessageLength;

    /** The most messages a conversation read back from a project keeps (its newest). */
    constexpr int maxRestoredMessages = 500;

    /** The most characters the messages of a conversation read back from a project keep together
        (its newest messages that fit). */
    constexpr int maxRestoredLength = 1024 * 1024;

    /** The line a cut message ends with. */
    juce::String cutNote();

    /** `text` as the chat keeps it: unchanged when it has at most `maxLength` characters; else its
        beginning, "..." and the cut note, `maxLength` characters at most (so a cut text is kept as
        it is). */
    juce::String fitMessage (const juce::String& text, int maxLength = maxMessageLength);
}
} // namespace nuvra
