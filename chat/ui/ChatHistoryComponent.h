#pragma once

#include "chat/RichText.h"
#include "report/ChatMessage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace nuvra
{
/** The chat's message list: every message of the shown conversation as a bubble with an avatar,
    a name line and its rich text. It sizes its own height to its messages (the chat panel gives
    it its width and shows it in a viewport) and is the store of the shown conversation.

    Each row caches its height for one row width and one chat text scale, so a layout measures
    only new or stale rows and a paint draws only the rows inside the clip region. The rows a
    paint draws also keep their text laid out (the last few of them), and a paint draws only the
    pieces of a row's text inside the clip: a long message costs a repaint only its visible lines.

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

    /** One row: a message, its height cache and, while it is among the rows painted last, its
        text laid out for the row width, scale and top it was drawn at. */
    struct Row
    {
        ChatMessage message;
        int cachedHeight = -1;
        int cachedWrapWidth = -1;
        float cachedScale = -1.0f;
        float cachedBubbleHeight = 0.0f;

        std::shared_ptr<RichTextLayout> textLayout {};
        int layoutWidth = -1, layoutTop = -1;
        float layoutScale = -1.0f;
    };

    /** Draws `row` with its top at `top` in a row `w` wide (or, with `measureOnly`, only measures
        it); returns the row's height, its 12-pixel bottom margin included. */
    int drawMessage (juce::Graphics& g, const Row& row, int top, int w, bool measureOnly) const;

    /** The number of messages. */
    int getNumMessages() const noexcept { return (int) rows.size(); }

    /** How many rows were measured since the view was made (test and benchmark aid). */
    int getNumMeasurements() const noexcept { return measurements; }

    /** How many times a row's text was laid out for drawing since the view was made, and how many
        rows keep theirs now (test and benchmark aid). */
    int getNumTextLayouts() const noexcept { return textLayouts; }
    int getNumRowsLaidOut() const noexcept { return (int) laidOutRows.size(); }

    /** The most rows that keep their text laid out: a screenful or two of rows. */
    static constexpr int maxRowsLaidOut = 32;

    /** The scale the rows are measured and drawn at: the chat text scale when it is one the chat
        offers, else 1.0. */
    static float currentScale() noexcept;

private:
    std::vector<Row> rows;
    juce::String statusText;
    juce::Image measureImage;
    int measurements = 0;
    int textLayouts = 0;
    /** The rows keeping a text layout, the one drawn longest ago first. */
    std::vector<size_t> laidOutRows;

    /** Refreshes the cache of `row` for the row width `w` and `scale` when it is stale. */
    void measureIfStale (Row& row, int w, float scale);
    /** Lays out the text of row `index` for drawing with its top at `top`, unless it is laid out so
        already; drops the layout of the row drawn longest ago when too many keep one. */
    void layOutIfStale (size_t index, int top, int w, float scale);
    void forgetTextLayouts();
    /** The bubble's height of `message` in a row `w` wide at `scale`: the text block measured. */
    float bubbleHeight (juce::Graphics& g, const ChatMessage& message, int w, float scale) const;
    static int rowHeightFor (float bubbleHeight) noexcept { return (int) (bubbleHeight + 12.0f); }
    int rowWidth() const noexcept { return getWidth() - 20; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatHistoryComponent)
};
} // namespace nuvra
