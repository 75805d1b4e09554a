/*
 * Draws a conversation as a column of rows, each with an avatar, a rounded bubble, a name line and
 * rich text, and sizes the component's own height to fit them. layoutMessages and paint both walk
 * the rows from y = 10, adding each row's cached height. measureIfStale fills that cache by
 * running the rich-text drawer in measure mode on a 1×1 image. paint also keeps a laid-out text
 * object for recently drawn rows; these are tracked in laidOutRows, oldest first, and capped at
 * maxRowsLaidOut. drawMessage reuses a row's layout only while its width, scale and top still
 * match.
 */
#include "chat/ui/ChatHistoryComponent.h"

#include "look/ThemePalette.h"

namespace nuvra
{
namespace
{
/** Numbers are drawn a little brighter than the text on a dark scheme and darker on a light one. */
juce::Colour valueColour()
{
    const auto c = ThemePalette::control;
    // Brightness is the largest RGB channel of the control colour divided by 255. A channel
    // maximum of 40 gives about 0.16, which is below 0.5, so the scheme counts as dark and the
    // text is brightened.
    const auto brightness = (float) juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) / 255.0f;
    return brightness < 0.5f ? ThemePalette::text.brighter (0.45f) : ThemePalette::text.darker (0.45f);
}

juce::Colour bodyTextColour (bool fromUser)
{
    // A user's text is a brightened dim colour, while every other message uses the full text
    // colour.
    return fromUser ? ThemePalette::dimText.brighter (0.3f) : ThemePalette::text;
}

RichTextStyle richTextStyle (float scale)
{
    return { scale, ThemePalette::border, ThemePalette::dimText, ThemePalette::accent, ThemePalette::accentBright };
}

/** The text box of a row `w` wide: its left edge, width, and its top below a row top. */
float textLeft (bool fromUser) noexcept { return fromUser ? 22.0f : 58.0f; }
// The width is the row width minus 60 on either side. With w = 400 the box is 340 wide, starting
// at 22 for user rows or at 58 for the others, where it clears the left avatar.
float textWidth (int w) noexcept { return (float) (w - 60); }
// The text starts below the name line. At scale 1.0 and a row top of 100, that is 100 + 10 + 14 =
// 124.
int textTop (int rowTop, float scale) noexcept { return rowTop + (int) (10.0f * scale) + 14; }

// The user's avatar keeps this colour in every scheme.
const juce::Colour userAvatarColour { 0xff1e2130 };
} // namespace

// The 1×1 image serves only as a Graphics target for measuring, so measuring never touches the
// screen.
ChatHistoryComponent::ChatHistoryComponent()
    : measureImage (juce::Image::ARGB, 1, 1, true, juce::NativeImageType())
{
    setOpaque (false);
}

float ChatHistoryComponent::currentScale() noexcept
{
    return RichText::usableScale (globalFontScale);
}

void ChatHistoryComponent::appendMessage (const juce::String& text, bool fromUser)
{
    // The new row starts with a height of -1, so the next layout measures only this row while
    // every other row keeps its cache.
    rows.push_back ({ { text, fromUser } });
    layoutMessages();
    repaint();
}

ChatMessages ChatHistoryComponent::getMessages() const
{
    ChatMessages messages;
    messages.reserve (rows.size());

    for (const auto& row : rows)
        messages.push_back (row.message);

    return messages;
}

void ChatHistoryComponent::setMessages (const ChatMessages& messages)
{
    // The layouts are dropped while rows still exists, because forgetTextLayouts indexes rows
    // through laidOutRows; those indices would be invalid once the rows are replaced.
    forgetTextLayouts();
    rows.clear();
    rows.reserve (messages.size());

    for (const auto& message : messages)
        rows.push_back ({ message });

    layoutMessages();
    repaint();
}

void ChatHistoryComponent::setStatusText (const juce::String& text)
{
    // An unchanged text returns early and skips the relayout and repaint.
    if (text == statusText)
        return;

    statusText = text;
    layoutMessages();
    repaint();
}

void ChatHistoryComponent::clearSummaryCards()
{
    layoutMessages();
    repaint();
}

void ChatHistoryComponent::measureIfStale (Row& row, int w, float scale)
{
    // A cached height holds only for the same wrap width and scale. A resize or a font-scale
    // change makes every row measure again on the next layout.
    if (row.cachedHeight >= 0 && row.cachedWrapWidth == w && row.cachedScale == scale)
        return;

    juce::Graphics g (measureImage);
    // bubbleHeight draws in measure mode, so this Graphics on the private image only yields a
    // height.
    row.cachedBubbleHeight = bubbleHeight (g, row.message, w, scale);
    row.cachedHeight = rowHeightFor (row.cachedBubbleHeight);
    row.cachedWrapWidth = w;
    row.cachedScale = scale;
    ++measurements;
}

void ChatHistoryComponent::layOutIfStale (size_t index, int top, int w, float scale)
{
    auto& row = rows[index];

    // The layout was built at an absolute vertical position (textTop of top), so a row that has
    // moved, for example because a row above it grew, is laid out again.
    if (row.textLayout != nullptr && row.layoutWidth == w && row.layoutScale == scale && row.layoutTop == top)
    {
        // Drawn again: now the row drawn last.
        const auto at = std::find (laidOutRows.begin(), laidOutRows.end(), index);

        if (at != laidOutRows.end())
            std::rotate (at, at + 1, laidOutRows.end());

        return;
    }

    const auto fromUser = row.message.fromUser;
    row.textLayout = std::make_shared<RichTextLayout> (RichText::layOut (row.message.text, fromUser, textLeft (fromUser),
                                                                         (float) textTop (top, scale), textWidth (w),
                                                                         richTextStyle (scale)));
    row.layoutWidth = w;
    row.layoutScale = scale;
    row.layoutTop = top;
    ++textLayouts;

    // Any earlier entry for this index is removed before it is appended, so each index appears at
    // most once.
    laidOutRows.erase (std::remove (laidOutRows.begin(), laidOutRows.end(), index), laidOutRows.end());
    laidOutRows.push_back (index);

    // Past 32 entries, the row at the front (the one drawn longest ago) loses its layout. The 33rd
    // distinct row drawn evicts the first.
    if ((int) laidOutRows.size() > maxRowsLaidOut)
    {
        rows[laidOutRows.front()].textLayout.reset();
        laidOutRows.erase (laidOutRows.begin());
    }
}

void ChatHistoryComponent::forgetTextLayouts()
{
    // Only the rows listed in laidOutRows hold a layout, so this frees every one of them.
    for (auto index : laidOutRows)
        rows[index].textLayout.reset();

    laidOutRows.clear();
}

void ChatHistoryComponent::layoutMessages()
{
    // Without a width there is no wrap width to measure at; resized calls this again once a width
    // is set.
    if (getWidth() <= 0)
        return;

    const auto w = rowWidth();
    const auto scale = currentScale();
    int y = 10;

    for (auto& row : rows)
    {
        measureIfStale (row, w, scale);
        y += row.cachedHeight;
    }

    // The height is the row total plus 10 of padding at the bottom, and at least 60. Rows of 50
    // and 70 give 10 + 120 + 10 = 140. If setSize changes the size, resized runs this again, but
    // every cache is then valid, so nothing is measured twice.
    setSize (getWidth(), juce::jmax (y + 10, 60));
}

void ChatHistoryComponent::resized()
{
    layoutMessages();
}

void ChatHistoryComponent::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::inset);

    const auto clip = g.getClipBounds();
    const auto w = rowWidth();
    const auto scale = currentScale();
    int y = 10;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];

        // Nothing below the clip is drawn; the rows there keep their caches until layout or a
        // later paint needs them.
        if (y >= clip.getBottom())
            break;

        // The row is measured here too, in case its cache went stale, for example after a scale
        // change, without a layout in between.
        measureIfStale (row, w, scale);
        const auto bottom = y + row.cachedHeight;

        // Rows that lie wholly above the clip only advance y, with no text layout and no drawing.
        if (bottom >= clip.getY())
        {
            layOutIfStale (i, y, w, scale);
            drawMessage (g, row, y, w, false);
        }

        y = bottom;
    }
}

float ChatHistoryComponent::bubbleHeight (juce::Graphics& g, const ChatMessage& message, int w, float scale) const
{
    // The text is drawn at y = 0 in measure mode (the last argument) with empty colours; only the
    // returned height is used.
    const auto textHeight = RichText::drawRichText (g, message.text, message.fromUser, textLeft (message.fromUser), 0.0f,
                                                    textWidth (w), {}, {}, richTextStyle (scale), true);
    // The bubble is the name line (10 × scale) plus 24 of padding plus the text, and at least 30.
    // At scale 1 with a text height of 40, it is 74, and the row is 86.
    return juce::jmax (10.0f * scale + 24.0f + textHeight, 30.0f);
}

int ChatHistoryComponent::drawMessage (juce::Graphics& g, const Row& row, int top, int w, bool measureOnly) const
{
    const auto s = currentScale();
    const auto fromUser = row.message.fromUser;
    const auto textX = textLeft (fromUser);
    const auto textW = textWidth (w);
    const auto style = richTextStyle (s);

    // The row's cache holds the bubble's height when it was measured for this width and scale.
    const bool cached = row.cachedHeight >= 0 && row.cachedWrapWidth == w && row.cachedScale == s;
    // A measureOnly call always measures anew and ignores the cache; drawing uses the cached
    // bubble height only when it matches this width and scale.
    const auto bubbleHeight = cached && ! measureOnly ? row.cachedBubbleHeight : this->bubbleHeight (g, row.message, w, s);
    const auto rowHeight = rowHeightFor (bubbleHeight);

    if (measureOnly)
        return rowHeight;

    const auto topF = (float) top;

    // Avatar
    const juce::Rectangle<float> avatar (fromUser ? (float) (w - 16) : 10.0f, topF + 1.0f, 26.0f, 26.0f);

    if (fromUser)
    {
        g.setColour (userAvatarColour);
        g.fillRoundedRectangle (avatar, 7.0f);
        g.setColour (ThemePalette::dimText);
    }
    else
    {
        g.setColour (ThemePalette::accentDark);
        g.fillRoundedRectangle (avatar, 7.0f);
        g.setColour (ThemePalette::accentBright);
        // The outline is offset by half a pixel so that the 1-pixel stroke lands on whole pixels.
        g.drawRoundedRectangle (10.5f, topF + 1.5f, 25.0f, 25.0f, 7.0f, 1.0f);
    }

    g.setFont (juce::Font (9.0f * s, juce::Font::bold));
    g.drawText (fromUser ? "Y" : "AI", avatar.toNearestInt(), juce::Justification::centred, false);

    // Bubble
    const auto bubbleWidth = (float) (w - 36);

    if (fromUser)
    {
        g.setColour (ThemePalette::panelBackground);
        g.fillRoundedRectangle (10.0f, topF, bubbleWidth, bubbleHeight, 10.0f);
    }
    else
    {
        g.setColour (ThemePalette::control);
        g.fillRoundedRectangle (46.0f, topF, bubbleWidth, bubbleHeight, 10.0f);
        g.setColour (ThemePalette::border);
        // The border's width and height are clamped at zero, so a very narrow row never draws a
        // rectangle with a negative size.
        g.drawRoundedRectangle (46.5f, topF + 0.5f, juce::jmax ((float) (w - 37), 0.0f), juce::jmax (bubbleHeight - 1.0f, 0.0f),
                                10.0f, 1.0f);
    }

    // Name line
    const juce::Rectangle<int> nameBox ((int) textX, top + 9, (int) textW, (int) (10.0f * s + 2.0f));
    g.setFont (juce::Font (10.0f * s, juce::Font::plain));

    if (fromUser)
    {
        g.setColour (ThemePalette::dimText.brighter (0.2f));
        g.drawText ("You", nameBox, juce::Justification::topRight, false);
    }
    else
    {
        g.setColour (ThemePalette::accent);
        g.drawText ("NUVRA", nameBox, juce::Justification::topLeft, false);
    }

    const auto body = bodyTextColour (fromUser);
    const auto value = valueColour();

    // The layout kept by paint is used only when it was built for this exact width, scale and top;
    // otherwise the text is laid out again while it is drawn.
    if (row.textLayout != nullptr && row.layoutWidth == w && row.layoutScale == s && row.layoutTop == top)
        RichText::drawLayout (g, *row.textLayout, body, value, style);
    else
        RichText::drawRichText (g, row.message.text, fromUser, textX, (float) textTop (top, s), textW, body, value, style, false);

    return rowHeight;
}
} // namespace nuvra
