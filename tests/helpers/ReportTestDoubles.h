#pragma once

#include "report/BuilderPanel.h"
#include "report/ChatMessage.h"
#include "report/RequestSender.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace nuvra::test
{
/** History lines as the chat keeps them. */
inline ChatMessage user (const juce::String& text) { return { text, true }; }
inline ChatMessage assistant (const juce::String& text) { return { text, false }; }

/** A request sender that keeps every body, context and callback instead of sending. */
struct RecordingRequestSender : RequestSender
{
    struct Sent
    {
        juce::String body;
        RequestContext context;
        CompletionCallback onComplete;
    };

    void startRequest (const juce::String& body, const RequestContext& context, CompletionCallback onComplete) override
    {
        sent.push_back ({ body, context, std::move (onComplete) });
    }

    std::vector<Sent> sent;
};

/** The chat panel's window side without a window: the conversation as a list, busy and rating-row
    changes counted. */
struct HeadlessChatPanel : BuilderPanel
{
    ChatMessages getMessages() const override { return messages; }
    void addMessage (const juce::String& text, bool fromUser) override { messages.push_back ({ text, fromUser }); }
    void showBusy (bool busy) override { busyShown.push_back (busy); }
    void hideRatingRow() override { ++ratingRowHidden; }
    void handleModelResponse (const RequestResult& result, const AnswerFiling& filing) override
    {
        responses.push_back ({ result.ok, result.text, result.recordId, filing });
    }

    struct Response
    {
        bool ok;
        juce::String text;
        juce::String recordId;
        AnswerFiling filing;
    };

    ChatMessages messages;
    std::vector<Response> responses;
    std::vector<bool> busyShown;
    int ratingRowHidden = 0;
};

/** Parses a request body with the framework's JSON parser; void (and a test failure) when it does
    not parse. */
inline juce::var parseBody (const juce::String& body)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (body, parsed);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage() << "\n" << body;
    return parsed;
}
} // namespace nuvra::test
