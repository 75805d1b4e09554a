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
};

using AdviceLog = std::vector<AdviceEntry>;
} // namespace nuvra
