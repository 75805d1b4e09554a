#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace nuvra
{
/** One piece of advice the conversation has given: its topic (usually the channel name), the
    advice text and the channel it belongs to (-1 when it is not tied to a channel). */
struct AdviceEntry
{
    juce::String topic;
    juce::String text;
    int channel = -1;

    /** Whether the entry belongs to `otherChannel`, or its topic is `name` (trimmed, in any case). */
    bool isAbout (int otherChannel, const juce::String& name) const
    {
        return (channel >= 0 && channel == otherChannel) || topic.trim().toLowerCase() == name.trim().toLowerCase();
    }
};

using AdviceLog = std::vector<AdviceEntry>;
} // namespace nuvra
