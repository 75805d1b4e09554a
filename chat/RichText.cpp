#include "chat/RichText.h"

#include "platform/WideCharacters.h"

namespace nuvra
{
namespace
{
using platform::WideCharacters;

juce::Font bodyFont (float scale)    { return juce::Font (12.0f * scale, juce::Font::plain); }
juce::Font headingFont (float scale) { return juce::Font (12.0f * scale + 1.0f, juce::Font::bold); }
juce::Font titleFont (float scale)   { return juce::Font (12.0f * scale, juce::Font::bold); }

/** A single-line box in whole pixels (coordinates truncated toward zero). */
juce::Rectangle<int> pixelBox (float x, float y, float w, float h)
{
    return { (int) x, (int) y, (int) w, (int) h };
}

juce::StringArray splitAtLineFeeds (const juce::String& text)
{
    juce::StringArray lines;

    if (text.isEmpty())
        return lines;

    auto start = text.getCharPointer();

    for (auto p = start;; )
    {
        const auto here = p;
        const auto c = p.getAndAdvance();

        if (c == '\n' || c == 0)
        {
            lines.add (juce::String (start, here).trimEnd());
            start = p;

            if (c == 0)
                return lines;
        }
    }
}

juce::String cleanLine (const juce::String& line)
{
    auto cleaned = line.replace ("**", {});

    if (cleaned.startsWith ("## "))
        cleaned = cleaned.substring (3);

    if (cleaned.startsWith ("# "))
        cleaned = cleaned.substring (2);

    return cleaned;
}

bool isRule (const juce::String& cleaned)
{
    return cleaned.trimEnd() == "---" || (cleaned.length() >= 4 && cleaned.containsOnly ("=-"));
}

bool endsWithUnit (const juce::String& word)
{
    for (const char* unit : { "LUFS", "dBFS", "dBTP", "dB", "Hz", "kHz", "ms", "%", "s" })
        if (word.endsWithIgnoreCase (unit))
            return true;

    return false;
}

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

bool isValueWord (const juce::String& word)
{
    return containsDigit (word) && (endsWithUnit (word) || isPlainNumber (word));
}

bool isUnitWord (const juce::String& word)
{
    for (const char* unit : { "LUFS", "dBFS", "dBTP", "dB", "Hz", "kHz", "ms", "%" })
        if (word.equalsIgnoreCase (unit))
            return true;

    return false;
}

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
        parts.add (juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (current.data()))));
        current.clear();
    };

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);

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

/** Everything one call of drawRichText needs on its way down the lines. */
struct Block
{
    juce::Graphics& g;
    float textX, textW;
    juce::Colour body, value;
    const RichTextStyle& style;
    bool measureOnly;
    float lineH;

    /** A label ("RMS: ") in dimText, then the rest as tokens after it; while measuring the whole
        text is one token run. Returns the top of the last line. */
    float labelledRun (const juce::String& text, int labelLength, float left, float y, juce::Colour tokenColour)
    {
        const auto right = textX + textW;

        if (measureOnly || labelLength <= 0)
            return RichText::drawTokens (g, RichText::tokenizeLine (text), left, left, y, right, tokenColour, value,
                                         style.scale, measureOnly);

        const auto font = bodyFont (style.scale);
        const auto label = text.substring (0, labelLength);
        const auto lw = RichText::getTextWidth (font, label);

        g.setFont (font);
        g.setColour (style.dimText);
        g.drawText (label, pixelBox (left, y, lw + 2.0f, lineH), juce::Justification::centredLeft, false);

        return RichText::drawTokens (g, RichText::tokenizeLine (text.substring (labelLength)), left + lw, left, y, right,
                                     tokenColour, value, style.scale, false);
    }

    float markerLine (const juce::String& line, float y)
    {
        const auto rest = line.substring (3);
        const auto colon = rest.indexOf (": ");

        if (colon >= 1)
            return labelledRun (rest, colon + 2, textX, y, body) + lineH;

        return RichText::drawTokens (g, RichText::tokenizeLine (rest), textX, textX, y, textX + textW, style.dimText, value,
                                     style.scale, measureOnly) + lineH;
    }

    float bullet (const juce::String& line, bool notFirstOfText, float y)
    {
        if (notFirstOfText)
            y += 3.0f;

        juce::String bodyText;

        if (line.startsWith ("- "))
        {
            bodyText = line.substring (2);
        }
        else
        {
            auto p = line.getCharPointer();

            while (*p == 0x2022 || *p == ' ' || *p == '\t')
                ++p;

            bodyText = juce::String (p);
        }

        if (! measureOnly)
        {
            g.setColour (style.accent);
            g.fillEllipse (textX + 3.0f, y + 0.5f * lineH - 2.5f, 5.0f, 5.0f);
        }

        const auto indent = textX + 15.0f;
        return labelledRun (bodyText, RichText::labelPrefixLength (bodyText), indent, y, body) + lineH;
    }

    float heading (const juce::String& cleaned, float y)
    {
        juce::AttributedString attributed;
        attributed.setJustification (juce::Justification::topLeft);
        attributed.setWordWrap (juce::AttributedString::byWord);
        attributed.append (cleaned, headingFont (style.scale), style.accentBright);

        // A box too narrow for anything still lays the heading out one piece per line.
        juce::TextLayout layout;
        layout.createLayout (attributed, juce::jmax (1.0f, textW), 10000000.0f);
        const auto height = layout.getHeight();

        if (! measureOnly)
            layout.draw (g, { textX, y, textW, height });

        return y + height + 2.0f;
    }

    float shortTitle (const juce::String& cleaned, float y)
    {
        if (! measureOnly)
        {
            g.setFont (titleFont (style.scale));
            g.setColour (body);
            g.drawText (cleaned, pixelBox (textX, y, textW, lineH), juce::Justification::centredLeft, false);
        }

        return y + lineH;
    }
};
} // namespace

float RichText::usableScale (float scale) noexcept
{
    return (scale == 1.0f || scale == 1.25f || scale == 1.5f) ? scale : 1.0f;
}

float RichText::drawRichText (juce::Graphics& g, const juce::String& text, bool fromUser, float textX, float y,
                              float textW, juce::Colour bodyTextColour, juce::Colour valueColour,
                              const RichTextStyle& style, bool measureOnly)
{
    const auto lines = splitAtLineFeeds (text);
    Block block { g, textX, textW, bodyTextColour, valueColour, style, measureOnly, lineHeight (style.scale) };
    const auto lineH = block.lineH;
    bool firstLineSeen = false;

    for (int index = 0; index < lines.size(); ++index)
    {
        const auto& line = lines.getReference (index);

        if (line.isEmpty())
        {
            y += 0.5f * lineH;
            continue;
        }

        const auto cleaned = cleanLine (line);

        if (isRule (cleaned))
        {
            if (! measureOnly && textW > 0.0f)
            {
                g.setColour (style.border);
                g.drawHorizontalLine ((int) (y + 0.5f * lineH), textX, textX + textW);
            }

            y += 0.6f * lineH;
            continue;
        }

        const bool isFirstLine = ! firstLineSeen;
        firstLineSeen = true;

        if (line.startsWith ("-- "))
        {
            y = block.markerLine (line, y);
        }
        else if (line.startsWith ("- ") || line.startsWithChar (0x2022))
        {
            y = block.bullet (line, index > 0, y);
        }
        else if (! fromUser && (isFirstLine || isSectionHeading (cleaned)))
        {
            if (! isFirstLine)
                y += 8.0f;

            y = block.heading (cleaned, y);
        }
        else if (! fromUser && isShortTitle (cleaned))
        {
            y = block.shortTitle (cleaned, y);
        }
        else
        {
            y = block.labelledRun (cleaned, labelPrefixLength (cleaned), textX, y, bodyTextColour) + lineH;
        }
    }

    return y;
}

TextTokens RichText::tokenizeLine (const juce::String& line)
{
    TextTokens tokens;
    const auto words = splitAtSpaces (line);
    juce::String plainRun;

    const auto emitValue = [&] (const juce::String& value)
    {
        if (plainRun.isNotEmpty())
            tokens.push_back ({ plainRun, false });

        plainRun.clear();
        tokens.push_back ({ value, true });
    };

    for (int i = 0; i < words.size(); ++i)
    {
        const auto& word = words.getReference (i);

        if (isValueWord (word))
        {
            if (i + 1 < words.size() && isUnitWord (words[i + 1]))
                emitValue (word + " " + words[++i]);
            else
                emitValue (word);
        }
        else
        {
            plainRun = plainRun.isEmpty() ? word : plainRun + " " + word;
        }
    }

    if (plainRun.isNotEmpty())
        tokens.push_back ({ plainRun, false });

    return tokens;
}

float RichText::drawTokens (juce::Graphics& g, const TextTokens& tokens, float startX, float leftX, float y,
                            float rightEdge, juce::Colour tokenColour, juce::Colour valueColour, float scale,
                            bool measureOnly)
{
    const auto font = bodyFont (scale);
    const auto lineH = lineHeight (scale);
    auto x = startX;

    if (! measureOnly)
        g.setFont (font);

    const auto placeOne = [&] (const juce::String& piece, bool isValue)
    {
        const auto pw = getTextWidth (font, piece);

        if (x + pw > rightEdge && x > leftX)
        {
            x = leftX;
            y += lineH;
        }

        if (! measureOnly)
        {
            g.setColour (isValue ? valueColour : tokenColour);
            g.drawText (piece, pixelBox (x, y, pw + (isValue ? 4.0f : 2.0f), lineH), juce::Justification::centredLeft, false);
        }

        x += pw;
    };

    // A word wider than a whole line is cut into line-wide parts, so it never runs out of the
    // bubble; a value keeps its one piece.
    const auto lineWidth = rightEdge - leftX;
    const auto place = [&] (const juce::String& piece, bool isValue)
    {
        if (isValue || lineWidth < font.getHeight() || getTextWidth (font, piece) <= lineWidth)
        {
            placeOne (piece, isValue);
            return;
        }

        for (const auto& part : cutToWidth (font, piece, lineWidth))
            placeOne (part, false);
    };

    for (const auto& token : tokens)
    {
        if (token.isValue)
        {
            place (token.text + " ", true);
            continue;
        }

        for (const auto& word : splitAtSpaces (token.text))
            place (word + " ", false);
    }

    return y;
}

bool RichText::isSectionHeading (const juce::String& line)
{
    if (line.contains ("-- SEVERITY:"))
        return true;

    const auto length = line.length();

    if (length < 3 || length > 42)
        return false;

    bool hasLetter = false;

    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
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

    return colon + 1 == length ? colon + 1 : colon + 2;
}

float RichText::getTextWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace nuvra
