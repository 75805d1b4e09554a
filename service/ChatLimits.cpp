/*
 * Builds the chat's two notes and applies its bounds. messagesToShow walks back from the newest
 * message while both the count and the running character total stay within bounds. fitMessage cuts
 * a single text to a length and puts the cut note at its end.
 */
#include "service/ChatLimits.h"

namespace nuvra
{
juce::String ChatLimits::cutNote()
{
    return "-- NOTE: This message was too long for the chat. Only its first part is shown.";
}

juce::String ChatLimits::olderMessagesNote()
{
    return "-- NOTE: Older messages of this conversation are kept with the project but not shown here.";
}

ChatMessages ChatLimits::messagesToShow (const ChatMessages& messages)
{
    // first counts down from the end, and the message that would push the total past
    // maxShownLength is not taken. Example: with three messages of 600000 characters, the newest
    // gives 600000 and first becomes 2; the next gives 1200000 and the loop breaks, so only the
    // newest is shown, after the note.
    size_t first = messages.size();
    int length = 0;

    while (first > 0 && (int) (messages.size() - first) < maxShownMessages)
    {
        length += messages[first - 1].text.length();

        if (length > maxShownLength)
            break;

        --first;
    }

    // Nothing was dropped, so the messages come back as they are, with no note.
    if (first == 0)
        return messages;

    ChatMessages shown;
    shown.reserve (messages.size() - first + 1);
    shown.push_back ({ olderMessagesNote(), false });
    shown.insert (shown.end(), messages.begin() + (std::ptrdiff_t) first, messages.end());
    return shown;
}

juce::String ChatLimits::fitMessage (const juce::String& text, int maxLength)
{
    // Most texts are far shorter: their byte count alone tells.
    if (text.getNumBytesAsUTF8() <= (size_t) maxLength || text.length() <= maxLength)
        return text;

    // The kept start is shortened by the ending's length, so the result stays within maxLength;
    // jmax keeps that start at zero when maxLength is below the ending's length.
    const juce::String ending ("...\n\n" + cutNote());
    return text.substring (0, juce::jmax (0, maxLength - ending.length())).trimEnd() + ending;
}
} // namespace nuvra
