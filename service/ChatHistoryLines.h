#pragma once

#include "report/AnalysisMode.h"
#include "report/ChatMessage.h"

#include <map>

namespace nuvra
{
/** The view a conversation belongs to: a mode and a channel (0..31 in the Stem mode, -1 otherwise).
    Ordered mode first, then channel. */
struct ConversationKey
{
    AnalysisMode mode = AnalysisMode::stemsOverview;
    int channel = -1;

    bool operator== (const ConversationKey& other) const noexcept { return mode == other.mode && channel == other.channel; }
    bool operator!= (const ConversationKey& other) const noexcept { return ! operator== (other); }
    bool operator< (const ConversationKey& other) const noexcept
    {
        return mode != other.mode ? (int) mode < (int) other.mode : channel < other.channel;
    }
};

/** The saved chat of one view: its messages, oldest first, and how many messages were added while
    it was shown. */
struct Conversation
{
    ChatMessages storedMessages;
    int messageCounter = 0;
};

using ConversationMap = std::map<ConversationKey, Conversation>;

/** The conversations and dismissed advice topics as the chat keeps them in the project, one text
    line per conversation header ("CTX|mode|channel|counter"), message ("MSG|U|text" or
    "MSG|A|text") and dismissed topic ("DIS|topic").

    The lines come back from project files the user may have been given, so reading accepts
    anything: a header with a mode outside 0..5 or a channel outside -1..31 opens no conversation
    (the messages under it are dropped), numbers never overflow, and nothing is ever fatal.
*/
namespace ChatHistoryLines
{
    /** Writes every stored conversation except the shown one in key order, then the shown one
        (`shownKey`, `shownCounter`, `shownMessages`: the history view is its truth, not its map
        entry), then one line per dismissed topic. Message texts lose every "|" and every list
        separator (U+001F) on the way, topics every control character, so neither can ever start a
        line of its own. */
    juce::StringArray write (const ConversationMap& stored, ConversationKey shownKey, int shownCounter,
                             const ChatMessages& shownMessages, const juce::StringArray& dismissedTopics);

    /** What a list of lines holds. */
    struct Contents
    {
        ConversationMap conversations;
        juce::StringArray dismissedTopics;
    };

    /** Reads the lines back; unknown and damaged lines are skipped, and topics lose their control
        characters as they do when written. Every message comes back (what the project could not
        keep was left out when it was saved, with a note), each fitted to the chat as it was when
        it was added (ChatLimits::fitMessage); how much of a long conversation the chat lays out is
        the view's bound, not this one's. */
    Contents read (const juce::StringArray& lines);

    /** A number field read like the C library's text-to-integer conversion (leading blanks, a sign,
        digits; a text without a number gives 0), saturating at the limits of int instead of
        overflowing. */
    int parseInteger (const juce::String& field) noexcept;

    /** The highest message counter a conversation keeps; larger saved values are cut to it, so
        counting on from a saved value can never overflow. */
    constexpr int maxMessageCounter = 1 << 30;
}
} // namespace nuvra
