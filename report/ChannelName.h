#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** How the reports name a channel: its reading's name, or "Ch " and its 1-based number when the
    Reader has none. */
inline juce::String channelDisplayName (const juce::String& name, int channelIndex)
{
    return name.isNotEmpty() ? name : "Ch " + juce::String (channelIndex + 1);
}
} // namespace nuvra
