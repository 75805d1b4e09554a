/*
 * Lays chat message text out as positioned pieces (text boxes, bullet dots, rules, wrapped
 * headings) and draws them. Block::run sorts each line into a kind: blank, rule, marker, bullet,
 * heading, short title or plain/labelled. placeTokens wraps the words and value tokens of a line
 * into the box. When no output layout is given, the same code path only advances y, which is how
 * measuring works. drawRichText either measures or calls layOut and then drawLayout. drawLayout
 * turns Ink roles into colours at paint time and skips pieces outside the clip.
 */
#include "chat/RichText.h"

#include "platform/WideCharacters.h"

namespace nuvra
{
namespace
{
using platform::WideCharacters;

// Body text is 12 px times the scale, headings are one pixel larger and bold, and titles are
// body-sized but bold; at scale 1.25 that gives 15, 16 and 15.
juce::Font bodyFont (float scale)    { return juce::Font (12.0f * scale, juce::Font::plain); }
juce::Font headingFont (float scale) { return juce::Font (12.0f * scale + 1.0f, juce::Font::bold); }
juce::Font titleFont (float scale)   { return juce::Font (12.0f * scale, juce::Font::bold); }

/** A single-line box in whole pixels (coordinates truncated toward zero). */
juce::Rectangle<int> pixelBox (float x, float y, float w, float h)
{
    // For example, (10.7, 3.9, 40.6, 19.0) becomes (10, 3, 40, 19).
    return { (int) x, (int) y, (int) w, (int) h };
}

// Splits at '\n' and keeps empty lines, so "a\n\nb" gives "a", "" and "b", and "a\n" gives "a" and
// "". Empty text gives no lines at all.
juce::StringArray splitAtLineFeeds (const juce::String& text)
{
    juce::StringArray lines;

    if (text.isEmpty())
        return lines;

    auto start = text.getCharPointer();

    for (auto p = start;; )
    {
        const auto here = p;
        // getAndAdvance also steps past the terminator, but the loop returns on that terminator,
        // so nothing beyond it is read.
        const auto c = p.getAndAdvance();

        if (c == '\n' || c == 0)
        {
            // trimEnd drops trailing white space, including a '\r' left by CRLF line ends, so a
            // whitespace-only line becomes empty.
            lines.add (juce::String (start, here).trimEnd());
            start = p;

            if (c == 0)
                return lines;
        }
    }
}

/** `line` without its "**" bold marks, taken from the left. One pass: the framework's replace
    copies the whole text for every mark it removes. */
juce::String withoutBoldMarks (const juce::String& line)
{
    if (! line.contains ("**"))
        return line;

    juce::String cleaned;
    // The result is never longer than the input, so one allocation is enough.
    cleaned.preallocateBytes (line.getNumBytesAsUTF8());
    auto runStart = line.getCharPointer();

    for (auto p = runStart; ! p.isEmpty(); )
    {
        auto next = p + 1;

        // At the last character, next points at the terminator, which is 0, so the pair test stops
        // there. Pairs are taken left to right: "***" loses its first two stars and keeps one, and
        // "a**b**" becomes "ab".
        if (*p == '*' && *next == '*')
        {
            cleaned.appendCharPointer (runStart, p);
            p = next + 1;
            runStart = p;
        }
        else
        {
            p = next;
        }
    }

    // Appends the tail after the last removed pair.
    cleaned.appendCharPointer (runStart);
    return cleaned;
}

// Bold marks are removed first, so "**## Mix**" becomes "## Mix" and then "Mix". The "## " prefix
// is tested before "# ".
juce::String cleanLine (const juce::String& line)
{
    auto cleaned = withoutBoldMarks (line);

    if (cleaned.startsWith ("## "))
        cleaned = cleaned.substring (3);

    if (cleaned.startsWith ("# "))
        cleaned = cleaned.substring (2);

    return cleaned;
}

bool isRule (const juce::String& cleaned)
{
    // A rule is "---" with optional trailing space, or at least four characters made only of '='
    // and '-'; "===" alone is not a rule.
    return cleaned.trimEnd() == "---" || (cleaned.length() >= 4 && cleaned.containsOnly ("=-"));
}

bool endsWithUnit (const juce::String& word)
{
    // A case-insensitive suffix test: "3dB", "-14lufs" and "2s" all match. The bare "s" matches
    // any word ending in s, so this test is only meaningful together with containsDigit.
    for (const char* unit : { "LUFS", "dBFS", "dBTP", "dB", "Hz", "kHz", "ms", "%", "s" })
        if (word.endsWithIgnoreCase (unit))
            return true;

    return false;
}

// Any number of leading signs, then digits with at most one dot. "+-3.5" passes, while "1.2.3",
// "-" and "3a" fail. A lone "." passes here, but isValueWord also demands a digit.
bool isPlainNumber (const juce::String& word)
{
    auto p = word.getCharPointer();

    while (*p == '+' || *p == '-')
        ++p;

    if (p.isEmpty())
        return false;

    int dots = 0;

    for (; ! p.isEmpty(); ++p)
    {
        if (*p == '.')
            ++dots;
        else if (*p < '0' || *p > '9')
            return false;
    }

    return dots <= 1;
}

bool containsDigit (const juce::String& word)
{
    for (auto p = word.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= '0' && *p <= '9')
            return true;

    return false;
}

// For example, "-14", "3dB" and "120" are values, while "LUFS", "v2" and "A1" are not.
bool isValueWord (const juce::String& word)
{
    return containsDigit (word) && (endsWithUnit (word) || isPlainNumber (word));
}

// This matches a whole word that is a unit, so it can be joined to the number before it. The bare
// "s" is not in this list, so "5 s" stays apart.
bool isUnitWord (const juce::String& word)
{
    for (const char* unit : { "LUFS", "dBFS", "dBTP", "dB", "Hz", "kHz", "ms", "%" })
        if (word.equalsIgnoreCase (unit))
            return true;

    return false;
}

// Splits at every single space, so two spaces in a row give an empty word, and a trailing space
// gives a trailing empty word.
juce::StringArray splitAtSpaces (const juce::String& line)
{
    juce::StringArray words;
    auto start = line.getCharPointer();

    for (auto p = start;; )
    {
        const auto here = p;
        const auto c = p.getAndAdvance();

        if (c == ' ' || c == 0)
        {
            words.add (juce::String (start, here));
            start = p;

            if (c == 0)
                return words;
        }
    }
}

/** `piece` cut at glyph boundaries into parts no wider than `width` (white space never starts a
    new part). One pass over the glyphs, so even a huge word costs only its length. */
juce::StringArray cutToWidth (const juce::Font& font, const juce::String& piece, float width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, piece, 0.0f, 0.0f);

    juce::StringArray parts;
    std::vector<juce::juce_wchar> current;
    float partStart = 0.0f;

    const auto finishPart = [&]
    {
        current.push_back (0);
        // current ends with a 0, so its code points can be read as a terminated UTF-32 string.
        parts.add (juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (current.data()))));
        current.clear();
    };

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);

        // A new part starts only before a non-whitespace glyph whose right edge passes partStart +
        // width, and only if the current part already holds a glyph. So every part has at least
        // one glyph, even one wider than width. For example, with width 50 and 12 px glyphs, the
        // fifth glyph's right edge is 60, so a part starts at 48.
        if (! glyph.isWhitespace() && ! current.empty() && glyph.getRight() - partStart > width)
        {
            finishPart();
            partStart = glyph.getLeft();
        }

        current.push_back (glyph.getCharacter());
    }

    if (! current.empty())
        finishPart();

    return parts;
}

using Ink = RichTextLayout::Ink;
using Piece = RichTextLayout::Piece;

/** Places tokens from `startX`, wrapping back to `leftX` before `rightEdge`, as drawTokens
    describes; each piece goes into `out` unless it is null (measuring). Returns the top of the last
    line used. */
float placeTokens (const TextTokens& tokens, float startX, float leftX, float y, float rightEdge, Ink tokenInk,
                   float scale, RichTextLayout* out)
{
    const auto font = bodyFont (scale);
    const auto lineH = RichText::lineHeight (scale);
    auto x = startX;

    const auto placeOne = [&] (const juce::String& piece, bool isValue, float pw)
    {
        // Wraps only when the piece would cross rightEdge and x is not already at the left margin.
        // A piece placed at the margin stays on its line even if it is too wide.
        if (x + pw > rightEdge && x > leftX)
        {
            x = leftX;
            y += lineH;
        }

        // The box is padded past the measured width (4 px for values, 2 px otherwise) and
        // truncated to whole pixels, but x advances by the measured width only.
        if (out != nullptr)
            out->pieces.push_back ({ Piece::Kind::text, isValue ? Ink::value : tokenInk,
                                     pixelBox (x, y, pw + (isValue ? 4.0f : 2.0f), lineH).toFloat(), piece, {} });

        x += pw;
    };

    // A word wider than a whole line is cut into line-wide parts, so it never runs out of the
    // bubble; a value keeps its one piece.
    const auto lineWidth = rightEdge - leftX;
    const auto place = [&] (const juce::String& piece, bool isValue)
    {
        const auto pw = RichText::getTextWidth (font, piece);

        // Cutting is skipped for values, when the line is narrower than the font height, and when
        // the piece fits. For example, with a lineWidth of 200, a 350 px word is placed as two
        // parts.
        if (isValue || lineWidth < font.getHeight() || pw <= lineWidth)
        {
            placeOne (piece, isValue, pw);
            return;
        }

        for (const auto& part : cutToWidth (font, piece, lineWidth))
            placeOne (part, false, RichText::getTextWidth (font, part));
    };

    for (const auto& token : tokens)
    {
        if (token.isValue)
        {
            // Each piece carries its trailing space, so its width includes the gap after it. An
            // empty word from a double space becomes a " " piece.
            place (token.text + " ", true);
            continue;
        }

        for (const auto& word : splitAtSpaces (token.text))
            place (word + " ", false);
    }

    // This is the top of the last line, not its bottom; callers add lineH.
    return y;
}

/** `text` with every word wider than `width` in `font` broken into parts that fit, one per line;
    unchanged when every word fits. */
juce::String breakWideWords (const juce::String& text, const juce::Font& font, float width)
{
    auto words = splitAtSpaces (text);
    bool changed = false;

    for (auto& word : words)
    {
        if (word.isEmpty() || font.getStringWidthFloat (word) <= width)
            continue;

        // The parts are joined with "\n", so the AttributedString breaks there. Rejoining with
        // single spaces restores the original spacing, since the empty words are kept.
        word = cutToWidth (font, word, width).joinIntoString ("\n");
        changed = true;
    }

    // Returns the original text untouched when no word needed breaking.
    return changed ? words.joinIntoString (" ") : text;
}

/** Everything one layout of a text needs on its way down the lines; pieces go into `out`, or
    nowhere while measuring. */
struct Block
{
    float textX, textW;
    // This is held by reference; each Block is a temporary that lives only while the style
    // argument does.
    const RichTextStyle& style;
    RichTextLayout* out;
    float lineH;

    bool measuring() const noexcept { return out == nullptr; }

    void add (Piece::Kind kind, Ink ink, juce::Rectangle<float> area, const juce::String& text = {})
    {
        if (out != nullptr)
            out->pieces.push_back ({ kind, ink, area, text, {} });
    }

    /** A label ("RMS: ") in dimText, then the rest as tokens after it; while measuring the whole
        text is one token run. Returns the top of the last line. */
    float labelledRun (const juce::String& text, int labelLength, float left, float y, Ink tokenInk)
    {
        const auto right = textX + textW;

        // While measuring, or when there is no label, the whole text is one token run from `left`.
        // When drawing, the label becomes one dim piece and the tokens start after its width.
        if (measuring() || labelLength <= 0)
            return placeTokens (RichText::tokenizeLine (text), left, left, y, right, tokenInk, style.scale, out);

        const auto label = text.substring (0, labelLength);
        const auto lw = RichText::getTextWidth (bodyFont (style.scale), label);
        add (Piece::Kind::text, Ink::dimText, pixelBox (left, y, lw + 2.0f, lineH).toFloat(), label);

        return placeTokens (RichText::tokenizeLine (text.substring (labelLength)), left + lw, left, y, right, tokenInk,
                            style.scale, out);
    }

    float markerLine (const juce::String& line, float y)
    {
        const auto rest = line.substring (3);
        // "-- SEVERITY: high" gives a dim label "SEVERITY: " and the body "high". With no ": "
        // after the first character, the whole rest is drawn dim.
        const auto colon = rest.indexOf (": ");

        if (colon >= 1)
            return labelledRun (rest, colon + 2, textX, y, Ink::body) + lineH;

        return placeTokens (RichText::tokenizeLine (rest), textX, textX, y, textX + textW, Ink::dimText, style.scale, out)
             + lineH;
    }

    float bullet (const juce::String& line, bool notFirstOfText, float y)
    {
        // A bullet gets 3 px more above it unless it is the text's very first line (index 0, blank
        // lines counted).
        if (notFirstOfText)
            y += 3.0f;

        juce::String bodyText;

        if (line.startsWith ("- "))
        {
            bodyText = line.substring (2);
        }
        else
        {
            // A line starting with the bullet character loses any run of bullets, spaces and tabs
            // at its start.
            auto p = line.getCharPointer();

            while (*p == 0x2022 || *p == ' ' || *p == '\t')
                ++p;

            bodyText = juce::String (p);
        }

        // A 5 px dot is drawn 3 px in and centred on the first line's middle; the bullet text
        // starts 15 px in.
        add (Piece::Kind::dot, Ink::accent, { textX + 3.0f, y + 0.5f * lineH - 2.5f, 5.0f, 5.0f });

        const auto indent = textX + 15.0f;
        return labelledRun (bodyText, RichText::labelPrefixLength (bodyText), indent, y, Ink::body) + lineH;
    }

    float heading (const juce::String& cleaned, float y)
    {
        const auto font = headingFont (style.scale);
        // A box too narrow for anything still lays the heading out one piece per line.
        const auto width = juce::jmax (1.0f, textW);

        juce::AttributedString attributed;
        attributed.setJustification (juce::Justification::topLeft);
        attributed.setWordWrap (juce::AttributedString::byWord);
        // The layout only wraps between words: a word wider than the box is broken first, so it
        // never runs out of the bubble.
        attributed.append (breakWideWords (cleaned, font, width), font, style.accentBright);

        auto layout = std::make_shared<juce::TextLayout>();
        // The huge height leaves the layout effectively unbounded downwards; its own height
        // decides how far y moves.
        layout->createLayout (attributed, width, 10000000.0f);
        const auto height = layout->getHeight();

        // The piece shares ownership of the TextLayout, so copies of the layout draw the same
        // heading object.
        if (out != nullptr)
            out->pieces.push_back ({ Piece::Kind::heading, Ink::accentBright, { textX, y, textW, height }, {}, std::move (layout) });

        return y + height + 2.0f;
    }

    float shortTitle (const juce::String& cleaned, float y)
    {
        add (Piece::Kind::titleText, Ink::body, pixelBox (textX, y, textW, lineH).toFloat(), cleaned);
        return y + lineH;
    }

    float rule (float y)
    {
        // The rule sits at the truncated middle of a line and advances y by 0.6 of a line. With
        // lineH 19, it is drawn at y + 9 and the next line starts 11.4 lower.
        if (textW > 0.0f)
            add (Piece::Kind::rule, Ink::border, { textX, (float) (int) (y + 0.5f * lineH), textW, 1.0f });

        return y + 0.6f * lineH;
    }

    /** Walks the lines of `text` from `y`; returns the running y after the last. */
    float run (const juce::String& text, bool fromUser, float y)
    {
        const auto lines = splitAtLineFeeds (text);
        bool firstLineSeen = false;

        for (int index = 0; index < lines.size(); ++index)
        {
            const auto& line = lines.getReference (index);

            // A blank line adds half a line and does not count as the first line, so a heading can
            // still follow it; rules do not count as the first line either.
            if (line.isEmpty())
            {
                y += 0.5f * lineH;
                continue;
            }

            const auto cleaned = cleanLine (line);

            if (isRule (cleaned))
            {
                y = rule (y);
                continue;
            }

            const bool isFirstLine = ! firstLineSeen;
            firstLineSeen = true;

            // Marker and bullet lines are drawn from the raw line, so any "**" marks stay in them;
            // the other kinds use the cleaned line.
            if (line.startsWith ("-- "))
            {
                y = markerLine (line, y);
            }
            else if (line.startsWith ("- ") || line.startsWithChar (0x2022))
            {
                y = bullet (line, index > 0, y);
            }
            else if (! fromUser && (isFirstLine || RichText::isSectionHeading (cleaned)))
            {
                if (! isFirstLine)
                    y += 8.0f;

                y = heading (cleaned, y);
            }
            else if (! fromUser && RichText::isShortTitle (cleaned))
            {
                y = shortTitle (cleaned, y);
            }
            else
            {
                y = labelledRun (cleaned, RichText::labelPrefixLength (cleaned), textX, y, Ink::body) + lineH;
            }
        }

        return y;
    }
};
} // namespace

float RichText::usableScale (float scale) noexcept
{
    // An exact comparison is enough here: 1.25 and 1.5 are exactly representable, so those stored
    // values compare equal, while 1.2 falls back to 1.0.
    return (scale == 1.0f || scale == 1.25f || scale == 1.5f) ? scale : 1.0f;
}

float RichText::drawRichText (juce::Graphics& g, const juce::String& text, bool fromUser, float textX, float y,
                              float textW, juce::Colour bodyTextColour, juce::Colour valueColour,
                              const RichTextStyle& style, bool measureOnly)
{
    if (measureOnly)
        return Block { textX, textW, style, nullptr, lineHeight (style.scale) }.run (text, fromUser, y);

    // The layout is built and drawn, then dropped; callers wanting to keep it use layOut and
    // drawLayout.
    auto layout = layOut (text, fromUser, textX, y, textW, style);
    drawLayout (g, layout, bodyTextColour, valueColour, style);
    return layout.bottom;
}

RichTextLayout RichText::layOut (const juce::String& text, bool fromUser, float textX, float y, float textW,
                                 const RichTextStyle& style)
{
    RichTextLayout layout;
    layout.scale = style.scale;
    layout.bottom = Block { textX, textW, style, &layout, lineHeight (style.scale) }.run (text, fromUser, y);
    return layout;
}

void RichText::drawLayout (juce::Graphics& g, RichTextLayout& layout, juce::Colour bodyTextColour, juce::Colour valueColour,
                           const RichTextStyle& style)
{
    const auto colourOf = [&] (Ink ink)
    {
        switch (ink)
        {
            case Ink::body:         return bodyTextColour;
            case Ink::value:        return valueColour;
            case Ink::dimText:      return style.dimText;
            case Ink::border:       return style.border;
            case Ink::accent:       return style.accent;
            case Ink::accentBright: return style.accentBright;
        }

        // This is reached only for an Ink value outside the listed cases.
        return bodyTextColour;
    };

    // Only what reaches into the clip is drawn (with a pixel to spare for glyphs at a box's edge),
    // so a long message costs a paint only its visible lines.
    const auto clip = g.getClipBounds();
    const auto clipTop = (float) clip.getY() - 2.0f, clipBottom = (float) clip.getBottom() + 2.0f;
    const auto body = bodyFont (layout.scale), title = titleFont (layout.scale);

    for (auto& piece : layout.pieces)
    {
        // Only pieces lying wholly above or below the widened clip are skipped.
        if (piece.area.getBottom() < clipTop || piece.area.getY() > clipBottom)
            continue;

        const auto colour = colourOf (piece.ink);

        switch (piece.kind)
        {
            case Piece::Kind::text:
            case Piece::Kind::titleText:
                g.setFont (piece.kind == Piece::Kind::text ? body : title);
                g.setColour (colour);
                g.drawText (piece.text, piece.area.toNearestInt(), juce::Justification::centredLeft, false);
                break;

            case Piece::Kind::rule:
                g.setColour (colour);
                // A rule is a one-pixel line at its area's truncated y, running from x to the
                // right edge.
                g.drawHorizontalLine ((int) piece.area.getY(), piece.area.getX(), piece.area.getRight());
                break;

            case Piece::Kind::dot:
                g.setColour (colour);
                g.fillEllipse (piece.area);
                break;

            case Piece::Kind::heading:
                // The layout keeps the colour it was made with; a scheme changed since recolours it.
                for (int i = 0; i < piece.heading->getNumLines(); ++i)
                    for (auto* run : piece.heading->getLine (i).runs)
                        run->colour = colour;

                piece.heading->draw (g, piece.area);
                break;
        }
    }
}

TextTokens RichText::tokenizeLine (const juce::String& line)
{
    // Words are kept as places in the line: a plain run is the stretch of the line from its first
    // word to its last, so building it costs its length once, however long the line.
    using Place = juce::String::CharPointerType;

    struct Word
    {
        Place start, end;
    };

    std::vector<Word> words;

    // Collects [start, end) places for every space-separated word, including empty ones from
    // repeated spaces.
    for (auto start = line.getCharPointer(), p = start;; )
    {
        const auto here = p;
        const auto c = p.getAndAdvance();

        if (c == ' ' || c == 0)
        {
            words.push_back ({ start, here });
            start = p;

            if (c == 0)
                break;
        }
    }

    TextTokens tokens;
    bool inRun = false;
    Place runStart = line.getCharPointer(), runEnd = runStart;

    const auto emitValue = [&] (Place start, Place end)
    {
        // A value closes any open plain run first, so tokens stay in line order.
        if (inRun)
            tokens.push_back ({ juce::String (runStart, runEnd), false });

        inRun = false;
        tokens.push_back ({ juce::String (start, end), true });
    };

    for (size_t i = 0; i < words.size(); ++i)
    {
        const auto& word = words[i];

        if (isValueWord (juce::String (word.start, word.end)))
        {
            // A value followed by a unit word becomes one value token spanning both and the space
            // between. "Loudness -14 LUFS now" gives "Loudness", "-14 LUFS" (value) and "now"; ++i
            // skips the unit.
            if (i + 1 < words.size() && isUnitWord (juce::String (words[i + 1].start, words[i + 1].end)))
            {
                emitValue (word.start, words[i + 1].end);
                ++i;
            }
            else
            {
                emitValue (word.start, word.end);
            }
        }
        else if (inRun)
        {
            runEnd = word.end;
        }
        else if (word.start != word.end)
        {
            inRun = true;
            runStart = word.start;
            runEnd = word.end;
        }
    }

    if (inRun)
        tokens.push_back ({ juce::String (runStart, runEnd), false });

    return tokens;
}

float RichText::drawTokens (juce::Graphics& g, const TextTokens& tokens, float startX, float leftX, float y,
                            float rightEdge, juce::Colour tokenColour, juce::Colour valueColour, float scale,
                            bool measureOnly)
{
    if (measureOnly)
        return placeTokens (tokens, startX, leftX, y, rightEdge, Ink::body, scale, nullptr);

    RichTextLayout layout;
    layout.scale = scale;
    // placeTokens produces only the body and value inks here, so the default style colours are
    // never read; the style only carries the scale.
    const auto top = placeTokens (tokens, startX, leftX, y, rightEdge, Ink::body, scale, &layout);
    RichTextStyle style;
    style.scale = scale;
    drawLayout (g, layout, tokenColour, valueColour, style);
    return top;
}

bool RichText::isSectionHeading (const juce::String& line)
{
    // The "-- SEVERITY:" text may sit anywhere in the line.
    if (line.contains ("-- SEVERITY:"))
        return true;

    const auto length = line.length();

    if (length < 3 || length > 42)
        return false;

    bool hasLetter = false;

    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Any lower-case character rejects the line, and at least one letter is required. "MIX
        // NOTES" is a heading, "EQ 3dB" is not (lower-case d), and "123" is not.
        if (WideCharacters::isLowerCase ((uint32_t) *p))
            return false;

        hasLetter = hasLetter || WideCharacters::isLetter ((uint32_t) *p);
    }

    return hasLetter;
}

bool RichText::isShortTitle (const juce::String& line)
{
    const auto length = line.length();

    if (length < 2 || length > 22)
        return false;

    bool hasLetter = false;
    int spaces = 0;

    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Only letters and spaces are allowed, with at most two spaces. "Low End" passes, "Next
        // steps:" fails on the colon, and a double space uses up two of the allowed spaces.
        if (*p == ' ')
            ++spaces;
        else if (WideCharacters::isLetter ((uint32_t) *p))
            hasLetter = true;
        else
            return false;
    }

    return hasLetter && spaces <= 2;
}

int RichText::labelPrefixLength (const juce::String& line)
{
    const auto colon = line.indexOfChar (':');

    // The first colon must sit at index 1 to 22 and be followed by a space or the end of the line.
    if (colon < 1 || colon > 22)
        return 0;

    const auto length = line.length();

    if (colon + 1 < length && line[colon + 1] != ' ')
        return 0;

    bool hasLetter = false;

    for (int i = 0; i < colon; ++i)
    {
        const auto c = (uint32_t) line[i];

        if (WideCharacters::isLowerCase (c))
            return 0;

        hasLetter = hasLetter || WideCharacters::isLetter (c);
    }

    if (! hasLetter)
        return 0;

    // "RMS: -12 dB" gives 5, including the space; "RMS:" alone gives 4.
    return colon + 1 == length ? colon + 1 : colon + 2;
}

float RichText::getTextWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The bounding box counts white space, so a trailing space adds to the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace nuvra
