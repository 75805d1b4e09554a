#include "service/ChatHistoryLines.h"

#include "processor/SavedChatLines.h"
#include "reader/Utf8Text.h"
#include "service/ChatLimits.h"

#include <algorithm>
#include <limits>
#include <set>

namespace nuvra
{
namespace
{
constexpr juce::juce_wchar listSeparator = 0x1f;

juce::String storableText (const juce::String& message)
{
    // Every message is whole UTF-8 before it becomes a line: the project's XML writer would end the
    // whole list at a broken sequence.
    const auto text = soundText (message);

    if (! text.containsChar ('|') && ! text.containsChar (listSeparator))
        return text;

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); )
    {
        const auto c = p.getAndAdvance();

        if (c != '|' && c != listSeparator)
            result += juce::String::charToString (c);
    }

    return result;
}

void addConversation (juce::StringArray& lines, ConversationKey key, int counter, const ChatMessages& messages)
{
    lines.add (SavedChatLines::conversationPrefix + juce::String ((int) key.mode) + "|" + juce::String (key.channel) + "|" + juce::String (counter));

    for (const auto& message : messages)
        lines.add (SavedChatLines::messagePrefix + juce::String (message.fromUser ? "U|" : "A|") + storableText (message.text));
}

bool isKnownMode (int mode) noexcept
{
    return mode >= (int) AnalysisMode::stem && mode <= (int) AnalysisMode::stemsOverview;
}

/** The first `count` "|"-separated fields of `line` and how many fields it has in all. */
int splitFields (const juce::String& line, juce::String* fields, int count)
{
    int numFields = 0;
    auto start = line.getCharPointer();

    for (auto p = start;; )
    {
        const auto here = p;
        const auto c = p.getAndAdvance();

        if (c == '|' || c == 0)
        {
            if (numFields < count)
                fields[numFields] = juce::String (start, here);

            ++numFields;
            start = p;

            if (c == 0)
                return numFields;
        }
    }
}

/** The conversation whose message lines are `messageLines` (indexes into `lines`), every message
    fitted to the chat as it was when it was added. */
Conversation messagesOf (const juce::StringArray& lines, const std::vector<int>& messageLines, int counter)
{
    Conversation conversation;
    conversation.messageCounter = counter;
    conversation.storedMessages.reserve (messageLines.size());

    for (const auto index : messageLines)
    {
        const auto& line = lines.getReference (index);
        const auto roleEnd = line.indexOfChar (4, '|');
        conversation.storedMessages.push_back ({ ChatLimits::fitMessage (line.substring (roleEnd + 1)),
                                                 line.substring (4, roleEnd) == "U" });
    }

    return conversation;
}
} // namespace

juce::StringArray ChatHistoryLines::write (const ConversationMap& stored, ConversationKey shownKey, int shownCounter,
                                           const ChatMessages& shownMessages, const juce::StringArray& dismissedTopics)
{
    juce::StringArray lines;

    for (const auto& [key, conversation] : stored)
        if (key != shownKey)
            addConversation (lines, key, conversation.messageCounter, conversation.storedMessages);

    addConversation (lines, shownKey, shownCounter, shownMessages);

    for (const auto& topic : dismissedTopics)
        lines.add (SavedChatLines::dismissedTopicPrefix + withoutControlCharacters (topic));

    return lines;
}

ChatHistoryLines::Contents ChatHistoryLines::read (const juce::StringArray& lines)
{
    Contents contents;
    std::set<juce::String> knownTopics;

    // The open conversation is stored when a header opens or closes another one, and at the end:
    // only then are its messages taken from their lines, each conversation once.
    bool open = false;
    ConversationKey pendingKey;
    int pendingCounter = 0;
    std::vector<int> messageLines;

    const auto storePending = [&]
    {
        if (open)
            contents.conversations[pendingKey] = messagesOf (lines, messageLines, pendingCounter);
    };

    for (int index = 0; index < lines.size(); ++index)
    {
        const auto& line = lines.getReference (index);

        if (line.startsWith (SavedChatLines::conversationPrefix))
        {
            juce::String fields[4];

            if (splitFields (line, fields, 4) <= 3)
                continue; // opens nothing: what follows keeps adding to the conversation before

            storePending();

            const auto mode = parseInteger (fields[1]);
            const auto channel = parseInteger (fields[2]);

            // A header naming no view the chat has would put its messages under a mode nothing
            // can switch to; they are dropped with it.
            if (! isKnownMode (mode) || channel < -1 || channel > 31)
            {
                open = false;
                continue;
            }

            pendingKey = { (AnalysisMode) mode, channel };
            pendingCounter = juce::jlimit (0, maxMessageCounter, parseInteger (fields[3]));
            messageLines.clear();
            open = true;
        }
        else if (line.startsWith (SavedChatLines::messagePrefix))
        {
            // A message line without the "|" that ends its role is dropped.
            if (open && line.indexOfChar (4, '|') >= 0)
                messageLines.push_back (index);
        }
        else if (line.startsWith (SavedChatLines::dismissedTopicPrefix))
        {
            const auto topic = withoutControlCharacters (line.substring (4));

            if (topic.isNotEmpty() && knownTopics.insert (topic).second)
                contents.dismissedTopics.add (topic);
        }
    }

    storePending();
    return contents;
}

int ChatHistoryLines::parseInteger (const juce::String& field) noexcept
{
    auto p = field.getCharPointer();

    while (p.isWhitespace())
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;

    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (limit, value * 10 + (*p - '0'));

    if (negative)
        return (int) -value;

    return (int) juce::jmin (value, (juce::int64) std::numeric_limits<int>::max());
}
} // namespace nuvra
