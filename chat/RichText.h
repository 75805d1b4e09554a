#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace nuvra
{
/** One piece of a chat line: plain words, or a number (with its unit) drawn in the value colour. */
struct TextToken
{
    juce::String text;
    bool isValue = false;

    bool operator== (const TextToken& other) const { return text == other.text && isValue == other.isValue; }
};

using TextTokens = std::vector<TextToken>;

/** What the chat text renderer takes from the look of the moment: the chat text scale and the
    palette colours of rules, labels, bullet dots and headings. */
struct RichTextStyle
{
    float scale = 1.0f;
    juce::Colour border, dimText, accent, accentBright;
};

/** A message's text laid out for one text box: every piece to draw and where, in the order they
    are drawn. Colours are kept as roles and read when the layout is drawn, so a change of colour
    scheme needs no new layout. */
struct RichTextLayout
{
    /** The colour a piece is drawn in. */
    enum class Ink { body, value, dimText, border, accent, accentBright };

    struct Piece
    {
        enum class Kind { text, titleText, rule, dot, heading };

        Kind kind = Kind::text;
        Ink ink = Ink::body;
        /** Text pieces: the box the text is drawn in; rules: the line's row (y) from x to the right
            edge; dots: the circle's bounds; headings: the laid-out heading's box. */
        juce::Rectangle<float> area;
        juce::String text;
        std::shared_ptr<juce::TextLayout> heading;
    };

    std::vector<Piece> pieces;
    float scale = 1.0f;
    /** The running y after the last line. */
    float bottom = 0.0f;
};

/** The chat's text renderer: every message is drawn line by line with a few rules (headings,
    horizontal rules, bullets, upper-case labels, "-- " marker lines, short titles, numbers with
    their units in a value colour), wrapped word by word into the bubble's text box. The same code
    measures a message (drawing nothing) and draws it, so a measured height is the drawn height.

    Message thread only; nothing is kept between calls.
*/
namespace RichText
{
    /** The chat text scales offered to the user (Normal, Large, XL). Any other value, which a hand-
        edited settings file may hold, is taken as 1.0. */
    float usableScale (float scale) noexcept;

    /** Draws (or with `measureOnly` only measures) `text` in the box starting at `textX` and `textW`
        wide, its first line's top at `y`; returns the running y after the last line (the block's
        height when `y` is 0). */
    float drawRichText (juce::Graphics& g, const juce::String& text, bool fromUser, float textX, float y, float textW,
                        juce::Colour bodyTextColour, juce::Colour valueColour, const RichTextStyle& style, bool measureOnly);

    /** Lays `text` out as drawRichText draws it from `y` (drawing nothing). */
    RichTextLayout layOut (const juce::String& text, bool fromUser, float textX, float y, float textW, const RichTextStyle& style);

    /** Draws the pieces of `layout` that reach into the clip region of `g`, in the colours given
        now. */
    void drawLayout (juce::Graphics& g, RichTextLayout& layout, juce::Colour bodyTextColour, juce::Colour valueColour,
                     const RichTextStyle& style);

    /** Splits a line into plain runs and value tokens ("-14 LUFS", "+3dB", "120"). */
    TextTokens tokenizeLine (const juce::String& line);

    /** Draws tokens from `startX`, wrapping back to `leftX` before `rightEdge`; a value token never
        breaks, a word wider than a whole line is cut into line-wide parts. Returns the top of the
        last line used. */
    float drawTokens (juce::Graphics& g, const TextTokens& tokens, float startX, float leftX, float y, float rightEdge,
                      juce::Colour tokenColour, juce::Colour valueColour, float scale, bool measureOnly);

    /** An upper-case line of 3 to 42 characters, or one holding "-- SEVERITY:". */
    bool isSectionHeading (const juce::String& line);

    /** Two to 22 characters of letters and spaces, at most three words. */
    bool isShortTitle (const juce::String& line);

    /** The length of a leading upper-case label ("RMS: "), colon and following space included;
        0 when the line has none. */
    int labelPrefixLength (const juce::String& line);

    /** The width of `text` laid out as one line in `font`, white space included. */
    float getTextWidth (const juce::Font& font, const juce::String& text);

    /** The line height of the chat text at `scale`. */
    inline float lineHeight (float scale) noexcept { return 19.0f * scale; }
}
} // namespace nuvra
