#pragma once

#include "report/ChatMessage.h"

namespace nuvra
{
/** What one chat message may hold, and how much of a conversation the chat shows at once.

    The chat lays out and draws the messages it shows, and what that costs grows with the text: an
    answer, an error text or a saved project holding far more than any chat needs would stall the
    host's user interface. A longer message keeps its beginning and ends with a note saying it was
    cut. A conversation is kept whole (the project keeps what its saved state has room for), but the
    chat shows only its newest messages within a bound, with a note that older ones are not shown.
    Real answers and conversations stay well inside these bounds.
*/
namespace ChatLimits
{
    /** The most characters one message keeps, the cut note included: several times the longest
        answer the relay's models give. */
    constexpr int maxMessageLength = 32 * 1024;

    /** The most characters of an answer that are cleaned for the chat: cleaning costs the whole
        text, and cleaning rarely lengthens one, so a longer answer's rest could never be shown. */
    constexpr int maxAnswerLengthToClean = 4 * maxMessageLength;

    /** The most messages of one conversation the chat shows at once (its newest). */
    constexpr int maxShownMessages = 500;

    /** The most characters the messages the chat shows at once hold together (its newest messages
        that fit). */
    constexpr int maxShownLength = 1024 * 1024;

    /** The line a cut message ends with. */
    juce::String cutNote();

    /** The message shown before the newest messages of a conversation longer than the chat shows. */
    juce::String olderMessagesNote();

    /** What the chat shows of `messages`: all of them when they are within the bounds above; else
        olderMessagesNote() and the newest messages within them. */
    ChatMessages messagesToShow (const ChatMessages& messages);

    /** `text` as the chat keeps it: unchanged when it has at most `maxLength` characters; else its
        beginning, "..." and the cut note, `maxLength` characters at most (so a cut text is kept as
        it is). */
    juce::String fitMessage (const juce::String& text, int maxLength = maxMessageLength);
}
} // namespace nuvra
