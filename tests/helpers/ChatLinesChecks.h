#pragma once

#include "service/ChatHistoryLines.h"

#include <gtest/gtest.h>

namespace nuvra::test
{
/** Expects `lines` to read back as `conversations` (the shown one among them): every conversation
    with its counter and every message in order, with its role and its text but for the "|" and
    U+001F that writing leaves out. */
inline void expectReadBackWhole (const juce::StringArray& lines, const ConversationMap& conversations)
{
    const auto leftOut = "|" + juce::String::charToString (0x1f);
    const auto back = ChatHistoryLines::read (lines);
    ASSERT_EQ (back.conversations.size(), conversations.size());

    for (const auto& [view, conversation] : conversations)
    {
        const auto& read = back.conversations.at (view);
        EXPECT_EQ (read.messageCounter, conversation.messageCounter);
        ASSERT_EQ (read.storedMessages.size(), conversation.storedMessages.size());

        for (size_t i = 0; i < read.storedMessages.size(); ++i)
        {
            EXPECT_EQ (read.storedMessages[i].text, conversation.storedMessages[i].text.removeCharacters (leftOut));
            EXPECT_EQ (read.storedMessages[i].fromUser, conversation.storedMessages[i].fromUser);
        }
    }
}
} // namespace nuvra::test
