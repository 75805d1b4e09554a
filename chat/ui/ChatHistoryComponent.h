#pragma once

#include "chat/RichText.h"
#include "report/ChatMessage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace nuvra
{
/** The chat's message list: every message of the shown conversation as a bubble with an avatar,
    a name line and its rich text. It sizes its own height to its messages (the chat panel gives
    it its width and shows it in a viewport) and is the store of the shown conversation.

    Each row caches its height for one row width and one chat text scale, so a layout measures
    only new or stale rows and a paint draws only the rows inside the clip region.

    Message thread only.
*/
class ChatHistoryComponent : public juce::Component
{
public:
    ChatHistoryComponent();

    /** Adds a message at the end, lays out and repaints. */
    void appendMessage (const juce::String& text, bool fromUser);

    /** Copies of all messages, oldest first. */
    ChatMessages getMessages() const;

    /** Replaces every message with `messages`, lays out and repaints. */
    void setMessages (const ChatMessages& messages);

    /** Stores a status text; nothing is drawn for it. A change lays out and repaints. */
    void setStatusText (const juce::String& text);

    /** Lays out and repaints (the view has no summary cards to clear). */
    void clearSummaryCards();

    /** Measures the rows whose cache is stale and sets the view's height to fit all rows (at least
        60). Does nothing while the view has no width. */
    void layoutMessages();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One row: a message and its height cache. */
    struct Row
    {
        ChatMessage message;
        int cachedHeight = -1;
        int cachedWrapWidth = -1;
        float cachedScale = -1.0f;
    };

    /** Draws `row` with its top at `top` in a row `w` wide (or, with `measureOnly`, only measures
        it); returns the row's height, its 12-pixel bottom margin included. */
    int drawMessage (juce::Graphics& g, const Row& row, int top, int w, bool measureOnly) const;

    /** The number of messages. */
    int getNumMessages() const noexcept { return (int) rows.size(); }

    /** How many rows were measured since the view was made (test and benchmark aid). */
    int getNumMeasurements() const noexcept { return measurements; }

    /** The scale the rows are measured and drawn at: the chat text scale when it is one the chat
        offers, else 1.0. */
    static float currentScale() noexcept;

private:
    std::vector<Row> rows;
    juce::String statusText;
    juce::Image measureImage;
    int measurements = 0;

    /** Refreshes the cache of `row` for the row width `w` and `scale` when it is stale. */
    void measureIfStale (Row& row, int w, float scale);
    int rowWidth() const noexcept { return getWidth() - 20; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatHistoryComponent)
};
} // namespace nuvra
