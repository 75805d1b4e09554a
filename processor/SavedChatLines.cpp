#include "processor/SavedChatLines.h"

#include "reader/SafeXml.h"

#include <algorithm>
#include <vector>

namespace nuvra
{
namespace
{
/** The list separator (U+001F) as the XML writer writes it: "&#31;". */
constexpr size_t separatorBytes = 5;

/** A line as the saved list costs it: its text as written and the separator after it. */
size_t lineBytes (const juce::String& line)
{
    return SafeXml::writtenValueBytes (line) + separatorBytes;
}

/** One conversation's lines: its header, the note of an earlier shortening it starts with (if any),
    and its message lines, oldest first. */
struct ConversationLines
{
    int header = -1, noteLine = -1;
    size_t headerBytes = 0;
    std::vector<int> messages;
    std::vector<size_t> bytes;
    size_t total = 0;

    /** What its note costs (the one it has, or the one it would get), and whether it must say so
        whatever it keeps. */
    size_t noteBytes = 0;
    bool noteRequired = false;

    /** What the conversation's note and messages cost when it may keep `share` bytes of messages:
        all of them when they fit, else the note and its newest messages within the share (first:
        how many are left out). */
    std::pair<size_t, size_t> costWithin (size_t share) const
    {
        if (total <= share)
            return { 0, total + (noteRequired || noteLine >= 0 ? noteBytes : 0) };

        const auto room = share > noteBytes ? share - noteBytes : 0;
        size_t kept = 0, count = 0;

        for (auto i = bytes.size(); i-- > 0 && kept + bytes[i] <= room;)
        {
            kept += bytes[i];
            ++count;
        }

        return { bytes.size() - count, kept + noteBytes };
    }
};
} // namespace

juce::String SavedChatLines::shortenedNote()
{
    return "-- NOTE: This conversation grew too long to keep with the project. Only its newest messages were kept.";
}

juce::String SavedChatLines::shortenedNoteLine()
{
    return juce::String (messagePrefix) + "A|" + shortenedNote();
}

bool SavedChatLines::opensConversation (const juce::String& line)
{
    if (! line.startsWith (conversationPrefix))
        return false;

    int separators = 0;

    for (auto p = line.getCharPointer(); ! p.isEmpty() && separators < 3;)
        if (p.getAndAdvance() == '|')
            ++separators;

    return separators >= 3;
}

size_t SavedChatLines::writtenBytes (const juce::StringArray& lines)
{
    size_t bytes = 0;

    for (const auto& line : lines)
        bytes += SafeXml::writtenValueBytes (line) + separatorBytes;

    return lines.isEmpty() ? 0 : bytes - separatorBytes;
}

juce::String SavedChatLines::leftOutConversationsNote()
{
    return "-- NOTE: The chat of this project grew too long to keep with it. Some of its conversations, and the oldest "
           "messages of others, were left out.";
}

juce::String SavedChatLines::leftOutConversationsNoteLine()
{
    return juce::String (messagePrefix) + "A|" + leftOutConversationsNote();
}

juce::StringArray SavedChatLines::fitWithin (const juce::StringArray& lines, size_t maxBytes)
{
    // Every line is counted with a separator after it: the budget has room for the one too many.
    const auto budget = maxBytes + separatorBytes;
    const auto shortenedLine = shortenedNoteLine();
    const auto leftOutLine = leftOutConversationsNoteLine();
    const auto shortenedNoteBytes = lineBytes (shortenedLine);
    const auto leftOutNoteBytes = lineBytes (leftOutLine);

    // What each line is: a line of a conversation (its index) with its place among the messages,
    // a dismissed topic, a line of no kind of ours, or one that is not written as it stands (a
    // header or a note, written with their conversation; a message line outside any conversation,
    // which is never read).
    constexpr int topic = -1, other = -2, notAsItStands = -3;
    std::vector<int> owner ((size_t) lines.size(), other), place ((size_t) lines.size(), -1);
    std::vector<ConversationLines> conversations;
    std::vector<size_t> topicLineBytes;
    size_t topicBytes = 0, otherBytes = 0, allBytes = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines.getReference (i);
        const auto bytes = lineBytes (line);
        allBytes += bytes;

        if (line.startsWith (messagePrefix))
        {
            owner[(size_t) i] = notAsItStands;

            if (conversations.empty())
                continue;

            auto& conversation = conversations.back();

            if (conversation.messages.empty() && conversation.noteLine < 0 && (line == shortenedLine || line == leftOutLine))
            {
                conversation.noteLine = i;
                conversation.noteBytes = bytes;
                continue;
            }

            owner[(size_t) i] = (int) conversations.size() - 1;
            place[(size_t) i] = (int) conversation.messages.size();
            conversation.messages.push_back (i);
            conversation.bytes.push_back (bytes);
            conversation.total += bytes;
        }
        else if (opensConversation (line))
        {
            auto& conversation = conversations.emplace_back();
            conversation.header = i;
            conversation.headerBytes = bytes;
            conversation.noteBytes = shortenedNoteBytes;
            owner[(size_t) i] = notAsItStands;
        }
        else if (line.startsWith (dismissedTopicPrefix))
        {
            owner[(size_t) i] = topic;
            place[(size_t) i] = (int) topicLineBytes.size();
            topicLineBytes.push_back (bytes);
            topicBytes += bytes;
        }
        else
        {
            otherBytes += bytes;
        }
    }

    if (allBytes <= budget)
        return lines;

    // What the conversations from each on cost at the least: their headers, and the notes of those
    // that must lose messages or say so already.
    std::vector<size_t> leastCostFrom (conversations.size() + 1, 0);

    for (auto c = conversations.size(); c-- > 0;)
        leastCostFrom[c] = leastCostFrom[c + 1] + conversations[c].headerBytes + conversations[c].costWithin (0).second;

    // Messages go first, the oldest of the longest conversations. Only when even the headers and
    // notes do not fit: the lines of no kind of ours (nothing reads them), then whole conversations,
    // the first ones in the lines first (the one shown when the chat was saved is written last),
    // with one note at the start of the first one left, and last the dismissed topics, the first
    // ones first (the chat takes the project's topics from these lines).
    bool keepOthers = true;
    size_t first = 0, firstTopic = 0;

    if (otherBytes + topicBytes + leastCostFrom[0] > budget)
    {
        keepOthers = false;

        // A conversation that must say so costs its header and its note at the least.
        const auto costWithTheNote = [&] (size_t c) { return leastCostFrom[c + 1] + conversations[c].headerBytes + leftOutNoteBytes; };

        if (topicBytes + leastCostFrom[0] > budget)
        {
            first = 1;

            while (first < conversations.size() && topicBytes + costWithTheNote (first) > budget)
                ++first;

            if (first < conversations.size())
            {
                conversations[first].noteRequired = true;
                conversations[first].noteBytes = leftOutNoteBytes;
            }
            else
            {
                for (; topicBytes > budget; ++firstTopic)
                    topicBytes -= topicLineBytes[firstTopic];
            }
        }
    }

    size_t fixedBytes = (keepOthers ? otherBytes : 0) + topicBytes;

    for (auto c = first; c < conversations.size(); ++c)
        fixedBytes += conversations[c].headerBytes;

    const auto room = budget > fixedBytes ? budget - fixedBytes : 0;

    const auto costAt = [&] (size_t share)
    {
        size_t cost = 0;

        for (auto c = first; c < conversations.size(); ++c)
            cost += conversations[c].costWithin (share).second;

        return cost;
    };

    // The largest share every conversation may keep: the cost only grows with the share.
    size_t low = 0, high = 0;

    for (auto c = first; c < conversations.size(); ++c)
        high = std::max (high, conversations[c].total);

    while (low < high)
    {
        const auto middle = low + (high - low + 1) / 2;

        if (costAt (middle) <= room)
            low = middle;
        else
            high = middle - 1;
    }

    std::vector<size_t> leftOut (conversations.size(), 0);

    for (auto c = first; c < conversations.size(); ++c)
        leftOut[c] = conversations[c].costWithin (low).first;

    juce::StringArray fitted;
    size_t next = 0; // the conversation whose header comes next

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines.getReference (i);
        const auto at = owner[(size_t) i];

        if (next < conversations.size() && conversations[next].header == i)
        {
            const auto c = next++;

            if (c < first)
                continue;

            const auto& conversation = conversations[c];
            fitted.add (line);

            // A conversation that has lost messages, or follows conversations left out, says so
            // first, however often it did.
            if (conversation.noteRequired)
                fitted.add (leftOutLine);
            else if (conversation.noteLine >= 0)
                fitted.add (lines.getReference (conversation.noteLine));
            else if (leftOut[c] > 0)
                fitted.add (shortenedLine);
        }
        else if (at == topic)
        {
            if ((size_t) place[(size_t) i] >= firstTopic)
                fitted.add (line);
        }
        else if (at == other)
        {
            if (keepOthers)
                fitted.add (line);
        }
        else if (at >= 0 && (size_t) at >= first && (size_t) place[(size_t) i] >= leftOut[(size_t) at])
        {
            fitted.add (line);
        }
    }

    return fitted;
}
} // namespace nuvra
