#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace nuvra
{
/** One chat row: its text and whether the user wrote it (false for the assistant). */
struct ChatMessage
{
    juce::String text;
    bool fromUser = false;
};

using ChatMessages = std::vector<ChatMessage>;
} // namespace nuvra
