// The chat's text renderer: how lines are split into tokens and classified, and how tall a
// message measures (the same rules draw it), so a bubble always fits its text.
#include "chat/RichText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nuvra;

namespace
{
// Builds the string from UTF-8 bytes, so that literals holding letters such as Ü or é reach the
// renderer as the characters they encode.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Calls drawRichText with its last argument true, which these tests use for measuring, and reads
// the height it returns. The 1×1 image only gives the Graphics a target, since no pixel of it is
// ever checked.
struct Measurer
{
    juce::Image image { juce::Image::ARGB, 1, 1, true, juce::NativeImageType() };
    juce::Graphics g { image };
    RichTextStyle style;

    // Scale is set on the shared style before every call, so a scale passed once does not carry
    // over into later measurements. With x and y at 0, the returned bottom is the height of the
    // text.
    float height (const juce::String& text, bool fromUser, float width = 400.0f, float scale = 1.0f)
    {
        style.scale = scale;
        return RichText::drawRichText (g, text, fromUser, 0.0f, 0.0f, width, juce::Colours::white, juce::Colours::yellow,
                                       style, true);
    }

    // Width of a run in the 12 px plain body font times the scale. The wrap tests build box widths
    // from this, just above or just below what a run of words needs.
    static float bodyWidth (const juce::String& text, float scale = 1.0f)
    {
        return RichText::getTextWidth (juce::Font (12.0f * scale, juce::Font::plain), text);
    }
};
} // namespace

TEST (RichTextTokens, SplitsValuesAndUnitsFromWords)
{
    struct Case
    {
        const char* line;
        TextTokens expected;
    };

    // A value is a signed or unsigned number with an optional unit, joined to it by a space or
    // not, and units such as "khz" match in any case. "LUFS alone" and "Hz" have no number, so
    // they stay words. "-14," followed by a comma is a word. "12" alone is a value, but its "s"
    // after a space is not taken as a unit. In "3 dB dB" only the first dB joins the number. A
    // leading space is dropped, a double space inside words is kept, and an empty line gives no
    // tokens.
    const std::vector<Case> cases {
        { "aim for -14 LUFS integrated", { { "aim for", false }, { "-14 LUFS", true }, { "integrated", false } } },
        { "LUFS alone", { { "LUFS alone", false } } },
        { "Hz", { { "Hz", false } } },
        { "at -14, then", { { "at -14, then", false } } },
        { "+3dB 120ms 50% 2s", { { "+3dB", true }, { "120ms", true }, { "50%", true }, { "2s", true } } },
        { "version 1.2.3 here", { { "version 1.2.3 here", false } } },
        { "cut 3 dB at 300 Hz", { { "cut", false }, { "3 dB", true }, { "at", false }, { "300 Hz", true } } },
        { "peak -0.3 dBTP and 4.5 kHz", { { "peak", false }, { "-0.3 dBTP", true }, { "and", false }, { "4.5 kHz", true } } },
        { "boost 2.5 khz gently", { { "boost", false }, { "2.5 khz", true }, { "gently", false } } },
        { "12 s later", { { "12", true }, { "s later", false } } },
        { "++-5 and +", { { "++-5", true }, { "and +", false } } },
        { "a  b", { { "a  b", false } } },
        { " lead", { { "lead", false } } },
        { "", {} },
        { "3 dB dB", { { "3 dB", true }, { "dB", false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (RichText::tokenizeLine (c.line), c.expected);
    }
}

TEST (RichTextLines, ClassifiesHeadingsTitlesAndLabels)
{
    struct Case
    {
        juce::String line;
        bool heading, title;
        int label;
    };

    // A label's length runs through the colon and one following space, counted in characters.
    // "RMS: -14 dBFS" gives 5, and "ÉQUILIBRE: bon" gives 11, not its byte count. The name must be
    // uppercase with at most 22 letters, so 22 A's give 24 and 23 give 0. A lowercase name ("Rms",
    // "Équilibre") or a colon followed by a letter ("NOTE:x") gives 0. Headings are uppercase
    // lines of up to 42 characters, and titles are short lines of up to three words.
    const std::vector<Case> cases {
        { "LOW END", true, true, 0 },
        { "Low End", false, true, 0 },
        { "LO", false, true, 0 },
        { "RMS: -14 dBFS", false, false, 5 },
        { "Rms: -14", false, false, 0 },
        { "NOTE:", true, false, 5 },
        { "NOTE:x", false, false, 0 },
        { ":", false, false, 0 },
        { "12: 3", false, false, 0 },
        { "1 BAND: cut", false, false, 8 },
        { juce::String::repeatedString ("A", 23) + ": x", false, false, 0 },
        { juce::String::repeatedString ("A", 22) + ": x", false, false, 24 },
        { "x -- SEVERITY: HIGH", true, false, 0 },
        { juce::String::repeatedString ("B", 42), true, false, 0 },
        { juce::String::repeatedString ("B", 43), false, false, 0 },
        { "123", false, false, 0 },
        { "One two three four", false, false, 0 },
        { "One two three", false, true, 0 },
        { utf8 ("ÜBERBLICK"), true, true, 0 },
        { utf8 ("Größe der Bässe"), false, true, 0 },
        { utf8 ("ÉQUILIBRE: bon"), false, false, 11 },
        { utf8 ("ÉQUILIBRE:"), true, false, 10 },
        { utf8 ("Équilibre: bon"), false, false, 0 },
        { utf8 ("Análisis general"), false, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (RichText::isSectionHeading (c.line), c.heading);
        EXPECT_EQ (RichText::isShortTitle (c.line), c.title);
        EXPECT_EQ (RichText::labelPrefixLength (c.line), c.label);
    }
}

TEST (RichTextLines, OnlyTheChatsScalesAreUsed)
{
    EXPECT_EQ (RichText::usableScale (1.0f), 1.0f);
    EXPECT_EQ (RichText::usableScale (1.25f), 1.25f);
    EXPECT_EQ (RichText::usableScale (1.5f), 1.5f);

    // Any scale other than the chat's three sizes, including NaN and infinity, falls back to 1, so
    // a corrupted setting can never produce zero or unbounded sizes. The streamed value names the
    // failing input.
    for (float odd : { 0.0f, -1.0f, 1.1f, 2.0f, 100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        EXPECT_EQ (RichText::usableScale (odd), 1.0f) << odd;
}

TEST (RichTextMeasure, LineRulesGiveTheseHeights)
{
    Measurer m;
    const float L = 19.0f;

    struct Case
    {
        juce::String text;
        bool fromUser;
        float expected;
    };

    // L is a body line at scale 1. A blank line adds half of it, so "a\n\nb" is 19 + 9.5 + 19 =
    // 47.5. A rule line is 0.6 L = 11.4. A bullet after another line adds 3 px, and "•" counts the
    // same as "-". A trailing newline adds a blank half line.
    const std::vector<Case> cases {
        { "", false, 0.0f },
        { "hello", true, L },
        { "a\n\nb", true, L + 0.5f * L + L },
        { "---", true, 0.6f * L },
        { "----\n====\n=-=-", true, 3 * 0.6f * L },
        { "--", true, L },
        { "===", true, L },
        { "- - -", true, L },
        { "- Cut 3 dB at 300 Hz", true, L },
        { "text\n- Cut 3 dB at 300 Hz", true, L + 3 + L },
        { utf8 ("text\n\xe2\x80\xa2 Cut 3 dB at 300 Hz"), true, L + 3 + L },
        { "-- SEVERITY: HIGH", false, L },
        { "LOW END", true, L },
        { "Low End", false, 0.0f }, // first line of an assistant message: a heading, measured below
        { "hello   \n", true, L + 0.5f * L },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);

        // Cases whose expected height is 0 and whose text is not empty are listed only as
        // documentation. Their height depends on heading metrics, so they are measured in the next
        // test instead.
        if (c.expected > 0.0f || c.text.isEmpty())
            EXPECT_FLOAT_EQ (m.height (c.text, c.fromUser), c.expected);
    }
}

TEST (RichTextMeasure, HeadingsTakeTheFirstLineAndSectionLinesWithSpaceAbove)
{
    Measurer m;
    const float L = 19.0f;
    // The heading's height comes from the 13 px bold font's metrics, so it is measured here rather
    // than fixed, and the later sums are built from it.
    const auto headingH = m.height ("Mix", false);

    // One heading line laid out at 13 px bold: taller than nothing, shorter than two lines.
    EXPECT_GT (headingH, 13.0f);
    EXPECT_LT (headingH, 2 * L);

    // A first line that is a rule does not count: the heading comes from the next line.
    EXPECT_FLOAT_EQ (m.height ("---\nMix", false), 0.6f * L + headingH);
    // The heading state ends with a first line that is a bullet or a marker line: the next line
    // is then a short title, one line high.
    EXPECT_FLOAT_EQ (m.height ("- point\nMix", false), L + L);
    EXPECT_FLOAT_EQ (m.height ("-- note\nMix", false), L + L);
    // Two bullets: the second is 3 px lower than a plain line would be, because a bullet that
    // follows another line gets that gap.
    EXPECT_FLOAT_EQ (m.height ("- point\n- next", false), L + 3 + L);
    // LOW END later in an assistant message is a section heading with 8 px above it; Low End a
    // short title; in a user message both are plain lines.
    EXPECT_FLOAT_EQ (m.height ("Mix\nLOW END", false), headingH + 8 + m.height ("LOW END", false));
    EXPECT_FLOAT_EQ (m.height ("Mix\nLow End", false), headingH + L);
    // In a user message neither line becomes a heading or title, so three lines are exactly 3 × 19
    // = 57.
    EXPECT_FLOAT_EQ (m.height ("Mix\nLOW END\nLow End", true), 3 * L);
    // "## # Mix" is cleaned to "Mix" before it is laid out.
    EXPECT_FLOAT_EQ (m.height ("## # Mix", false), headingH);
    // A long heading wraps by words inside the text box.
    EXPECT_GT (m.height ("A LONG HEADING THAT CANNOT FIT ON ONE LINE OF A NARROW BUBBLE", false, 120.0f), 2 * headingH);
}

TEST (RichTextMeasure, WrapsWordByWordAndNeverBreaksAValue)
{
    Measurer m;
    const float L = 19.0f;
    const auto twoWords = Measurer::bodyWidth ("word ") * 2;

    // The extra half pixel lets exactly two "word " runs fit and never three. Four words then take
    // 2 lines, and at twice that width they fit on 1.
    EXPECT_FLOAT_EQ (m.height ("word word word word", true, twoWords + 0.5f), 2 * L);
    EXPECT_FLOAT_EQ (m.height ("word word word word", true, twoWords * 2 + 0.5f), L);

    // "-14 " fits after "x " but "-14 LUFS " does not: the value moves to the next line whole.
    const auto width = Measurer::bodyWidth ("x ") + Measurer::bodyWidth ("-14 LUFS ") - 1.0f;
    EXPECT_FLOAT_EQ (m.height ("x -14 LUFS", true, width), 2 * L);

    // A word wider than the box is cut into line-wide parts on lines of their own.
    const auto longWord = juce::String::repeatedString ("Lautheitsnormalisierung", 8);
    // A word wider than the box is cut into ceil(width / 150) parts. One extra line is allowed for
    // where the cuts fall, and "kurz" and "danach" each add their own line rather than sharing one
    // with a part.
    const auto parts = std::ceil (Measurer::bodyWidth (longWord) / 150.0f);
    const auto alone = m.height (longWord, true, 150.0f);
    EXPECT_GE (alone, parts * L);
    EXPECT_LE (alone, (parts + 1) * L);
    EXPECT_FLOAT_EQ (m.height ("kurz " + longWord + " danach", true, 150.0f), alone + 2 * L);

    // A huge word costs its length, not its square.
    const auto huge = juce::String::repeatedString ("x", 200000);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_GT (m.height (huge, true, 300.0f), 100 * L);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
}

TEST (RichTextMeasure, ScalesWithTheChatTextSize)
{
    Measurer m;
    // At scale 1.5, a line, a blank half line and a line measure 1.5 × (19 + 9.5 + 19) = 71.25. A
    // rule at 1.25 measures 0.6 × 19 × 1.25 = 14.25.
    EXPECT_FLOAT_EQ (m.height ("hello\n\nthere", true, 400.0f, 1.5f), 1.5f * (19.0f + 9.5f + 19.0f));
    EXPECT_FLOAT_EQ (m.height ("---", true, 400.0f, 1.25f), 0.6f * 19.0f * 1.25f);
}

TEST (RichTextDraw, AVeryLongWordStaysInsideTheBox)
{
    const auto word = juce::String::repeatedString ("Supercalifragilistic", 6);

    struct Case
    {
        const char* what;
        juce::String text;
        bool fromUser;
        int lineHeight;
    };

    const Case cases[] {
        { "after a label", "Look: " + word, true, 19 },
        { "a heading", word, false, 15 },
        { "a section heading", "Intro\nLOW END " + word.toUpperCase(), false, 15 },
        { "a bullet", "- " + word, false, 19 },
    };

    for (const auto& c : cases)
    {
        // The box starts at x = 10 and is 200 wide inside a 400 px image, so any overflow shows as
        // pixels right of 214, which allows 4 px of slack.
        juce::Image image (juce::Image::ARGB, 400, 300, true);
        {
            juce::Graphics g (image);
            // All colours are grey because only alpha is counted here.
            RichTextStyle style { 1.0f, juce::Colours::grey, juce::Colours::grey, juce::Colours::grey, juce::Colours::grey };
            RichText::drawRichText (g, c.text, c.fromUser, 10.0f, 0.0f, 200.0f, juce::Colours::white, juce::Colours::white, style, false);
        }

        int drawnRight = 0, drawnBottom = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    drawnRight = juce::jmax (drawnRight, x);
                    drawnBottom = juce::jmax (drawnBottom, y);
                }

        EXPECT_LE (drawnRight, 10 + 200 + 4) << c.what;
        // Headings use 15 px lines and body text 19 px. Ink below three lines shows the word went
        // on over further lines instead of being cut short.
        EXPECT_GT (drawnBottom, 3 * c.lineHeight) << c.what; // the word went on over several lines instead
    }
}

TEST (RichTextDraw, ALaidOutTextDrawsAsTheTextItself)
{
    const juce::String text ("FULL MIX\nThe **kick** sits at -14 dBFS.\n---\n- RMS: -9.5 dB\n-- note: hot\nNext Steps\n"
                             "LOW END\nplain words that wrap over more than one line of this narrow box");
    RichTextStyle style { 1.0f, juce::Colours::grey, juce::Colours::blue, juce::Colours::red, juce::Colours::orange };

    const auto draw = [&] (bool laidOut, juce::Rectangle<int> clip)
    {
        juce::Image image (juce::Image::ARGB, 300, 400, true);
        juce::Graphics g (image);
        g.reduceClipRegion (clip);

        if (laidOut)
        {
            auto layout = RichText::layOut (text, false, 10.0f, 5.0f, 200.0f, style);
            // Measuring takes empty colours since it draws nothing compared. The layout's bottom
            // must equal the measured height for the same origin.
            EXPECT_FLOAT_EQ (layout.bottom, RichText::drawRichText (g, text, false, 10.0f, 5.0f, 200.0f, {}, {}, style, true));
            RichText::drawLayout (g, layout, juce::Colours::white, juce::Colours::yellow, style);
        }
        else
        {
            RichText::drawRichText (g, text, false, 10.0f, 5.0f, 200.0f, juce::Colours::white, juce::Colours::yellow, style, false);
        }

        return image;
    };

    // The second clip, a 50 px strip, checks that a drawn layout matches direct drawing even when
    // most lines fall outside the clip.
    for (const auto clip : { juce::Rectangle<int> (0, 0, 300, 400), juce::Rectangle<int> (0, 60, 300, 50) })
    {
        const auto direct = draw (false, clip), laidOut = draw (true, clip);
        int differing = 0, drawn = 0;

        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 300; ++x)
            {
                differing += direct.getPixelAt (x, y) != laidOut.getPixelAt (x, y) ? 1 : 0;
                drawn += direct.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            }

        EXPECT_EQ (differing, 0) << clip.toString();
        // More than 300 inked pixels ensures that zero differences compares real output, not two
        // blank images.
        EXPECT_GT (drawn, 300) << clip.toString();
    }
}

TEST (RichTextDraw, LabelsValuesAndBulletsUseTheirColours)
{
    juce::Image image (juce::Image::ARGB, 300, 60, true);
    {
        juce::Graphics g (image);
        // The style's second and third colours are dimText (blue) and the accent (red), as the
        // checks below read them. Body green and value yellow are passed to drawRichText.
        RichTextStyle style { 1.0f, juce::Colours::grey, juce::Colour (0xff0000ff), juce::Colour (0xffff0000), juce::Colours::orange };
        RichText::drawRichText (g, "x\n- RMS: -14 dBFS", true, 0.0f, 0.0f, 300.0f, juce::Colour (0xff00ff00),
                                juce::Colour (0xffffff00), style, false);
    }

    const auto countNear = [&] (juce::Colour wanted)
    {
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);

                // A pixel counts when it is nearly opaque and each channel lies within 40 of the
                // wanted colour, which tolerates anti-aliased edges.
                if (c.getAlpha() > 200 && std::abs (c.getRed() - wanted.getRed()) < 40
                    && std::abs (c.getGreen() - wanted.getGreen()) < 40 && std::abs (c.getBlue() - wanted.getBlue()) < 40)
                    ++n;
            }

        return n;
    };

    EXPECT_GT (countNear (juce::Colour (0xffff0000)), 5);  // the bullet dot in the accent colour
    EXPECT_GT (countNear (juce::Colour (0xff0000ff)), 5);  // the label "RMS: " in dimText
    EXPECT_GT (countNear (juce::Colour (0xffffff00)), 5);  // "-14 dBFS" in the value colour
    EXPECT_GT (countNear (juce::Colour (0xff00ff00)), 5);  // "x" in the body colour
}
