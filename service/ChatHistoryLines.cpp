#include "service/ChatHistoryLines.h"

#include "processor/SavedChatLines.h"
#include "reader/Utf8Text.h"
#include "service/ChatLimits.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace nuvra
{
namespace
{
constexpr juce::juce_wchar listSeparator = 0x1f;

juce::String headerLine (ConversationKey key, int counter)
{
    return SavedChatLines::conversationPrefix + juce::String ((int) key.mode) + "|" + juce::String (key.channel) + "|"
         + juce::String (counter);
}

/** "MSG|U|" or "MSG|A|" and the text without "|" and U+001F, made in one pass over its bytes. */
juce::String messageLine (const ChatMessage& message)
{
    // Every message is whole UTF-8 before it becomes a line: the project's XML writer would end the
    // whole list at a broken sequence. Leaving out single-byte characters keeps it whole.
    const auto text = soundText (message.text);
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = std::strlen (bytes);
    const juce::String prefix = juce::String (SavedChatLines::messagePrefix) + (message.fromUser ? "U|" : "A|");
    const auto prefixBytes = prefix.getNumBytesAsUTF8();

    juce::HeapBlock<char> line (prefixBytes + numBytes + 1);
    std::memcpy (line.get(), prefix.toRawUTF8(), prefixBytes);
    const auto* end = std::remove_copy_if (bytes, bytes + numBytes, line.get() + prefixBytes,
                                           [] (char c) { return c == '|' || c == (char) listSeparator; });

    return juce::String (juce::CharPointer_UTF8 (line.get()), juce::CharPointer_UTF8 (end));
}

juce::String topicLine (const juce::String& topic)
{
    return SavedChatLines::dismissedTopicPrefix + withoutControlCharacters (topic);
}

void addConversation (juce::StringArray& lines, ConversationKey key, int counter, const ChatMessages& messages)
{
    lines.add (headerLine (key, counter));

    for (const auto& message : messages)
        lines.add (messageLine (message));
}

/** The same message: the same role, and the same string (O(1)) or equal characters. */
bool sameMessage (const ChatMessage& a, const ChatMessage& b) noexcept
{
    return a.fromUser == b.fromUser
        && (a.text.getCharPointer().getAddress() == b.text.getCharPointer().getAddress() || a.text == b.text);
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
        lines.add (topicLine (topic));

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

//==================================================================================================
void ChatLinesWriter::prepare (const ConversationMap& stored, ConversationKey shownKey, int shownCounter,
                               const ChatMessages& shownMessages)
{
    // The sections in write()'s order: the stored conversations but the shown one, then the shown.
    prepared.clear();

    for (const auto& [key, conversation] : stored)
        if (key != shownKey)
            prepareSection (key, conversation.messageCounter, conversation.storedMessages);

    prepareSection (shownKey, shownCounter, shownMessages);
}

void ChatLinesWriter::prepareSection (ConversationKey key, int counter, const ChatMessages& messages)
{
    auto& conversation = kept[key];
    const auto made = (size_t) conversation.messageLines.size();

    // Lines kept for messages the conversation no longer holds as they were are made anew, and the
    // list, which holds them too, is set whole.
    if (made > messages.size() || (made > 0 && ! sameMessage (messages[made - 1], conversation.last)))
    {
        conversation.messageLines.clear();
        setWhole = true;
    }

    conversation.messageLines.ensureStorageAllocated ((int) messages.size());

    for (auto i = (size_t) conversation.messageLines.size(); i < messages.size(); ++i)
        conversation.messageLines.add (messageLine (messages[i]));

    conversation.last = messages.empty() ? ChatMessage {} : messages.back();
    prepared.push_back ({ key, headerLine (key, counter), (int) messages.size() });
}

bool ChatLinesWriter::canEdit (const juce::StringArray& lines) const
{
    if (setWhole || prepared.size() != applied.size())
        return false;

    int count = appliedTopics;

    for (size_t i = 0; i < applied.size(); ++i)
    {
        if (prepared[i].key != applied[i].key || prepared[i].messages < applied[i].messages)
            return false;

        count += 1 + applied[i].messages;
    }

    return count == lines.size();
}

void ChatLinesWriter::apply (juce::StringArray& lines, const juce::StringArray& dismissedTopics, bool asLeft)
{
    if (asLeft && canEdit (lines))
    {
        // Every section's lines are where the last apply put them: a header may have a new counter,
        // and new message lines go after a conversation's last one.
        int at = 0;

        for (size_t i = 0; i < prepared.size(); ++i)
        {
            const auto& before = applied[i];
            const auto& now = prepared[i];

            if (now.header != before.header)
                lines.set (at, now.header);

            if (now.messages > before.messages)
                lines.strings.insertArray (at + 1 + before.messages, kept[now.key].messageLines.begin() + before.messages,
                                           now.messages - before.messages);

            at += 1 + now.messages;
        }
    }
    else
    {
        juce::StringArray whole;
        int count = dismissedTopics.size();

        for (const auto& section : prepared)
            count += 1 + section.messages;

        whole.ensureStorageAllocated (count);

        for (const auto& section : prepared)
        {
            whole.add (section.header);
            whole.addArray (kept[section.key].messageLines, 0, section.messages);
        }

        for (const auto& topic : dismissedTopics)
            whole.add (topicLine (topic));

        lines.swapWith (whole);
        setWhole = false;
    }

    applied = prepared;
    appliedTopics = dismissedTopics.size();
}

void ChatLinesWriter::forget()
{
    kept.clear();
    prepared.clear();
    applied.clear();
    appliedTopics = 0;
    setWhole = true;
}
} // namespace nuvra
