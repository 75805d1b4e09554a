#pragma once

#include "report/AnswerFiling.h"
#include "report/ChatMessage.h"
#include "report/RequestSender.h"

namespace nuvra
{
/** What the report builders need of the chat panel's window side: the current conversation, new
    assistant messages, the busy look of its buttons, the rating row and the answer handler. The chat panel implements
    it; the builders never touch a component directly. */
class BuilderPanel
{
public:
    virtual ~BuilderPanel() = default;

    /** A copy of the current conversation, oldest first. */
    virtual ChatMessages getMessages() const = 0;

    /** Appends a message to the current conversation and shows it. */
    virtual void addMessage (const juce::String& text, bool fromUser) = 0;

    /** Shows the busy state: Analyze disabled and labelled "Asking...", Send disabled, the waiting
        animation running; or, when it ends, Analyze enabled and labelled "Analyze", Send enabled. */
    virtual void showBusy (bool busy) = 0;

    /** Hides the rating row of the previous answer (a new request is being prepared). */
    virtual void hideRatingRow() = 0;

    /** The end of every request: the answer or the error text arrives here, on the message thread,
        with the filing its request was made with. */
    virtual void handleModelResponse (const RequestResult& result, const AnswerFiling& filing) = 0;
};
} // namespace nuvra
