/*
 * Cleans a model answer in UTF-32, so that each code point is one element. Surrogate halves from
 * JSON are joined first, and run-in labels are broken onto their own lines across the whole text.
 * Each line then passes through cleanLine in a fixed order: Markdown and rule lines, symbol
 * mapping, emoji-led reduction, character filtering, then digit spacing. cleanResponseText keeps
 * at most one empty line in a row and trims trailing blanks before turning the result back into a
 * juce::String.
 */
#include "chat/AnswerText.h"

#include <string>

namespace nuvra
{
namespace
{
    using Text = std::u32string;

    bool isBlank (char32_t c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x0b || c == 0x0c;
    }

    // Returns early, without a copy, when nothing matches; otherwise it builds a new string left
    // to right, so inserted text is never searched again: replacing "**" in "a****b" gives "ab".
    void replaceAll (Text& line, const Text& what, const Text& with)
    {
        if (line.find (what) == Text::npos)
            return;

        Text result;
        result.reserve (line.size());
        size_t from = 0;

        for (auto at = line.find (what); at != Text::npos; at = line.find (what, from))
        {
            result.append (line, from, at - from);
            result += with;
            from = at + what.size();
        }

        result.append (line, from, Text::npos);
        line.swap (result);
    }

    Text trimmed (const Text& text)
    {
        size_t start = 0, end = text.size();

        while (start < end && isBlank (text[start]))
            ++start;

        while (end > start && isBlank (text[end - 1]))
            --end;

        return text.substr (start, end - start);
    }

    void breakRunInLabels (Text& text)
    {
        static const Text labels[] { U"HOW TO HEAR IT:", U"WHAT TO DO:", U"HOW TO SET IT UP:", U"WHY THESE VALUES:" };
        static const Text separators[] { U". ", U"; ", U"? ", U") " };

        // "Set it low. WHAT TO DO: cut" becomes "Set it low.\nWHAT TO DO: cut": the separator's
        // punctuation stays and its blank becomes the line break.
        for (const auto& label : labels)
            for (const auto& separator : separators)
                replaceAll (text, separator + label, separator.substr (0, 1) + U"\n" + label);
    }

    void removeHeadingMarks (Text& line)
    {
        // Loops, so "## # Title" loses each run of hashes and the blanks after it, leaving
        // "Title".
        while (! line.empty() && line.front() == '#')
        {
            size_t i = 0;

            while (i < line.size() && line[i] == '#')
                ++i;

            while (i < line.size() && isBlank (line[i]))
                ++i;

            line.erase (0, i);
        }
    }

    void emptyRuleLine (Text& line)
    {
        bool hasMark = false;
        Text rest;

        for (auto c : line)
        {
            if (c == '*' || c == '-' || c == '_')
                hasMark = true;
            else
                rest += c;
        }

        // A line made only of *, - or _ and blanks, such as "---" or "* * *", is a rule and
        // becomes empty; "- item" has other text and is left unchanged.
        if (hasMark && trimmed (rest).empty())
            line.clear();
    }

    struct Replacement
    {
        char32_t symbol;
        const char32_t* text;
    };

    // Applied in this order.
    constexpr Replacement symbolMap[] {
        { 0x2610, U"[ ]" }, { 0x2611, U"[x]" }, { 0x2612, U"[!]" }, { 0x2713, U"ok" },  { 0x2714, U"[x]" },
        { 0x2715, U"[!]" }, { 0x2716, U"[X]" }, { 0x274C, U"[X]" }, { 0x2022, U"-" },   { 0x2013, U"-" },
        { 0x2014, U"--" },  { 0x2010, U"-" },   { 0x2011, U"-" },   { 0x2212, U"-" },   { 0x00AD, U"" },
        { 0x2018, U"'" },   { 0x2019, U"'" },   { 0x201C, U"\"" },  { 0x201D, U"\"" },  { 0x00A0, U" " },
        { 0x2007, U" " },   { 0x2009, U" " },   { 0x202F, U" " },   { 0x2192, U"->" },  { 0x2190, U"<-" },
        { 0x25BA, U">" },
    };

    void mapSymbols (Text& line)
    {
        bool any = false;

        // Every mapped symbol is at or above U+00A0, so a line of plain ASCII skips all the
        // replacement passes.
        for (auto c : line)
            if (c >= 0x00A0)
                any = true;

        if (! any)
            return;

        for (const auto& r : symbolMap)
            replaceAll (line, Text (1, r.symbol), Text (r.text));
    }

    void reduceEmojiLedLine (Text& line)
    {
        // Only a line whose first code point lies in U+1F300..U+1FAFF is reduced: the text after
        // its first colon is kept, and a line with no colon is cleared.
        if (line.empty() || line.front() < 0x1F300 || line.front() > 0x1FAFF)
            return;

        const auto colon = line.find (U':');

        if (colon == Text::npos || colon == 0)
            line.clear();
        else
            line = trimmed (line.substr (colon + 1));
    }

    bool isWideBlank (char32_t c) noexcept
    {
        return c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
    }

    void filterCharacters (Text& line)
    {
        Text kept;
        kept.reserve (line.size());

        // Keeps printable ASCII and the tab, and U+00A1..U+024F; wide blanks become one plain
        // blank; anything else, including other control characters, emoji and other scripts, is
        // dropped.
        for (auto c : line)
        {
            if (c < 0x80)
            {
                // An answer must not carry control characters into the history lines.
                if (c >= 0x20 && c != 0x7F)
                    kept += c;
                else if (c == '\t')
                    kept += c;
            }
            else if (c >= 0xA1 && c <= 0x24F)
            {
                kept += c;
            }
            else if (isWideBlank (c))
            {
                kept += U' ';
            }
        }

        line.swap (kept);
    }

    void spaceDigits (Text& line)
    {
        Text spaced;
        spaced.reserve (line.size() + 8);

        for (size_t i = 0; i < line.size(); ++i)
        {
            const auto c = line[i];

            // A digit that follows two letters, or follows "->", gets a blank before it: "Track12"
            // gives "Track 12" (only before the 1, since "k1" is not two letters), and "->6" gives
            // "-> 6".
            if (c >= '0' && c <= '9' && i >= 2)
            {
                const auto a = line[i - 2], b = line[i - 1];

                if ((isTextLetter ((juce::juce_wchar) a) && isTextLetter ((juce::juce_wchar) b)) || (a == '-' && b == '>'))
                    spaced += U' ';
            }

            spaced += c;
        }

        line.swap (spaced);
    }

    void cleanLine (Text& line)
    {
        removeHeadingMarks (line);
        emptyRuleLine (line);
        replaceAll (line, U"**", U"");
        replaceAll (line, U"`", U"");
        replaceAll (line, U" *", U" ");
        replaceAll (line, U"* ", U" ");
        mapSymbols (line);
        reduceEmojiLedLine (line);
        filterCharacters (line);
        spaceDigits (line);
    }

    Text toText (const juce::String& s)
    {
        Text text;
        text.reserve ((size_t) s.length());

        for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = (char32_t) *p;

            // A JSON reply may spell a character beyond U+FFFF as a UTF-16 surrogate pair, which
            // the parser hands over as two halves: joined here, so an emoji is seen as one.
            if (c >= 0xDC00 && c <= 0xDFFF && ! text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
                text.back() = 0x10000 + ((text.back() - 0xD800) << 10) + (c - 0xDC00);
            else
                text += c;
        }

        return text;
    }
} // namespace

bool isTextLetter (juce::juce_wchar c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xAA || c == 0xB5 || c == 0xBA
        || (c >= 0xC0 && c <= 0x24F);
}

juce::String cleanResponseText (const juce::String& answer)
{
    // The labels are broken on the whole text, before it is split, because breaking them adds new
    // line ends.
    auto text = toText (answer);
    breakRunInLabels (text);

    Text joined;
    joined.reserve (text.size());
    // previousEmpty starts false, so one leading empty line is kept; after that, each run of empty
    // lines shrinks to one.
    bool previousEmpty = false;
    size_t start = 0;

    for (;;)
    {
        const auto end = text.find (U'\n', start);
        // The piece after the last newline, or the whole text when there is none, is taken up to
        // npos; an answer ending in "\n" gives a final empty line that the trim below removes.
        Text line = text.substr (start, end == Text::npos ? Text::npos : end - start);
        cleanLine (line);

        if (! (line.empty() && previousEmpty))
        {
            joined += line;
            joined += U'\n';
        }

        previousEmpty = line.empty();

        if (end == Text::npos)
            break;

        start = end + 1;
    }

    // Also removes the newline added after the last line.
    while (! joined.empty() && isBlank (joined.back()))
        joined.pop_back();

    // juce_wchar is 32 bits wide, so the char32_t buffer is read as UTF-32 as it stands.
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (joined.c_str())));
}
} // namespace nuvra
