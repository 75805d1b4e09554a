#include "service/ChatLimits.h"

namespace nuvra
{
juce::String ChatLimits::cutNote()
{
    return "-- NOTE: This message was too long for the chat. Only its first part is shown.";
}

juce::String ChatLimits::fitMessage (const juce::String& text, int maxLength)
{
    // Most texts are far shorter: their byte count alone tells.
    if (text.getNumBytesAsUTF8() <= (size_t) maxLength || text.length() <= maxLength)
        return text;

    const juce::String ending ("...\n\n" + cutNote());
    return text.substring (0, juce::jmax (0, maxLength - ending.length())).trimEnd() + ending;
}
} // namespace nuvra
