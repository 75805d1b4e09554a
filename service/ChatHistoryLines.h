#pragma once

#include "report/AnalysisMode.h"
#include "report/ChatMessage.h"

#include <map>
#include <vector>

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

/** Keeps a list of lines equal to what ChatHistoryLines::write makes of the chat as it changes, at
    the cost of what changed: each message's line is made once and kept, and a list still as the
    writer's last apply left it is only edited where a conversation grew (its header, its new
    message lines), so a message added to a long conversation costs that message, not the chat.

    It relies on how the chat changes between two writes: a conversation only gains messages at its
    end. After anything else (conversations read back from a restored project) call forget(); a
    conversation found shorter than its kept lines, or not ending where they end, is written anew
    all the same.

    One writer per chat, on the chat's thread.
*/
class ChatLinesWriter
{
public:
    /** Makes the message lines of the chat that write() would be given (the topics apart) ready for
        apply(). */
    void prepare (const ConversationMap& stored, ConversationKey shownKey, int shownCounter, const ChatMessages& shownMessages);

    /** Makes `lines` what write() makes of the prepared chat and `dismissedTopics`. When `asLeft`
        (the lines and the topics are as this writer's last apply left them) only lines that changed
        are set; otherwise the list is set whole, from the kept message lines. */
    void apply (juce::StringArray& lines, const juce::StringArray& dismissedTopics, bool asLeft);

    /** Drops every kept line: the next apply sets the list whole, every line made anew. */
    void forget();

private:
    /** One conversation's message lines as made so far, and the message the last one was made of. */
    struct KeptLines
    {
        juce::StringArray messageLines;
        ChatMessage last;
    };

    /** One conversation's place in the list: its key, its header line and how many messages it has. */
    struct Section
    {
        ConversationKey key;
        juce::String header;
        int messages = 0;
    };

    std::map<ConversationKey, KeptLines> kept;
    std::vector<Section> prepared, applied;
    int appliedTopics = 0;
    bool setWhole = true;

    void prepareSection (ConversationKey key, int counter, const ChatMessages& messages);
    bool canEdit (const juce::StringArray& lines) const;
};
} // namespace nuvra
