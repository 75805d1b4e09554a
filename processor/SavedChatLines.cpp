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

/** The message lines of one conversation, oldest first, without the note of an earlier shortening. */
struct ConversationLines
{
    std::vector<int> messages;
    std::vector<size_t> bytes;
    size_t total = 0;
    bool startsWithNote = false;

    /** What the conversation costs when it may keep `share` bytes of messages: all of them when they
        fit, else the note and its newest messages within the share (first: how many are left out). */
    std::pair<size_t, size_t> costWithin (size_t share, size_t noteBytes) const
    {
        if (total <= share)
            return { 0, total + (startsWithNote ? noteBytes : 0) };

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

juce::StringArray SavedChatLines::fitWithin (const juce::StringArray& lines, size_t maxBytes)
{
    // Every line is counted with a separator after it: the budget has room for the one too many.
    const auto budget = maxBytes + separatorBytes;
    const auto noteLine = shortenedNoteLine();
    const auto noteBytes = SafeXml::writtenValueBytes (noteLine) + separatorBytes;

    // Which conversation each line belongs to (-1: a header or another line that is always kept;
    // -2: a message line outside any conversation) and, for a message, its place in it (-1 for the
    // note of an earlier shortening).
    std::vector<int> owner ((size_t) lines.size(), -1), place ((size_t) lines.size(), -1);
    std::vector<ConversationLines> conversations;
    size_t fixedBytes = 0, allBytes = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines.getReference (i);
        const auto bytes = SafeXml::writtenValueBytes (line) + separatorBytes;
        allBytes += bytes;

        if (line.startsWith (messagePrefix))
        {
            if (conversations.empty())
            {
                owner[(size_t) i] = -2;
                continue;
            }

            auto& conversation = conversations.back();
            owner[(size_t) i] = (int) conversations.size() - 1;

            if (conversation.messages.empty() && ! conversation.startsWithNote && line == noteLine)
            {
                conversation.startsWithNote = true;
                continue;
            }

            place[(size_t) i] = (int) conversation.messages.size();
            conversation.messages.push_back (i);
            conversation.bytes.push_back (bytes);
            conversation.total += bytes;
            continue;
        }

        if (opensConversation (line))
            conversations.emplace_back();

        fixedBytes += bytes;
    }

    if (allBytes <= budget)
        return lines;

    const auto room = budget > fixedBytes ? budget - fixedBytes : 0;

    const auto costAt = [&] (size_t share)
    {
        size_t cost = 0;

        for (const auto& conversation : conversations)
            cost += conversation.costWithin (share, noteBytes).second;

        return cost;
    };

    // The largest share every conversation may keep: the cost only grows with the share.
    size_t low = 0, high = 0;

    for (const auto& conversation : conversations)
        high = std::max (high, conversation.total);

    while (low < high)
    {
        const auto middle = low + (high - low + 1) / 2;

        if (costAt (middle) <= room)
            low = middle;
        else
            high = middle - 1;
    }

    std::vector<size_t> leftOut;

    for (const auto& conversation : conversations)
        leftOut.push_back (conversation.costWithin (low, noteBytes).first);

    juce::StringArray fitted;
    int opened = -1;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines.getReference (i);
        const auto at = owner[(size_t) i];

        if (at == -1)
        {
            fitted.add (line);

            if (opensConversation (line))
            {
                const auto& conversation = conversations[(size_t) ++opened];

                // A conversation that has lost messages says so first, however often it did.
                if (conversation.startsWithNote || leftOut[(size_t) opened] > 0)
                    fitted.add (noteLine);
            }
        }
        else if (at >= 0 && place[(size_t) i] >= 0 && (size_t) place[(size_t) i] >= leftOut[(size_t) at])
        {
            fitted.add (line);
        }
    }

    return fitted;
}
} // namespace nuvra
