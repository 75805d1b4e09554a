#pragma once

#include "chat/StatusRefresh.h"
#include "report/AnalysisMode.h"
#include "report/ChatMessage.h"

namespace nuvra
{
/** What the chat session tells the window that shows it. The session decides; the view only shows,
    and reads the session again for the details (the Analyze look, the record to rate).

    The chat panel implements it; tests implement it to watch a session without a window.
    Message thread only.
*/
class ChatView
{
public:
    virtual ~ChatView() = default;

    /** The shown conversation was replaced by `messages` (another view of the mix, a restored
        project): scrolled to its end when `scrollToEnd`, else to its top. */
    virtual void showConversation (const ChatMessages& messages, bool scrollToEnd) = 0;

    /** `message` was added at the end of the shown conversation. */
    virtual void showNewMessage (const ChatMessage& message) = 0;

    /** The session moved to the conversation of `newMode`: notes that belonged to the old one go. */
    virtual void conversationChanged (AnalysisMode newMode) = 0;

    /** The input's placeholder text; `asksForNote` when it asks for the note about a freshly loaded
        reference (drawn in the accent colour, with the keyboard focus in the input). */
    virtual void showInputPrompt (const juce::String& text, bool asksForNote) = 0;

    /** The Analyze state, the busy state or the buttons' look changed. */
    virtual void analyzeLookChanged() = 0;

    /** The record to rate changed (the rating row shows or hides). */
    virtual void ratingRowChanged() = 0;

    /** The service offers another version: the update card with the offer's texts. */
    virtual void showUpdateOffer (const StatusRefresh::UpdateOffer& offer) = 0;

    /** The onboarding gate's cards; the consent card's agreement and the welcome card's dismissal
        come back through the session. */
    virtual void showConsentCard() = 0;
    virtual void showWelcomeCard() = 0;
};
} // namespace nuvra
