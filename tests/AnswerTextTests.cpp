// The answer cleaner, one table per step: run-in labels, heading marks, rule lines, emphasis and
// list marks, the symbol map, emoji-led lines, the character filter (control characters included),
// digit spacing, the joining of empty lines; and the letter test behind the digit spacing.
#include "chat/AnswerText.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace nuvra;

namespace
{
// One cleaning case: its name, the raw answer and the expected result, both given as UTF-8 bytes.
struct Case
{
    const char* what;
    const char* answer; // UTF-8
    const char* cleaned; // UTF-8
};

// Both sides are decoded from UTF-8, so the byte escapes in the tables compare as characters.
void expectCleaned (const Case& c)
{
    EXPECT_EQ (cleanResponseText (juce::String::fromUTF8 (c.answer)), juce::String::fromUTF8 (c.cleaned)) << c.what;
}

void expectAll (std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
        expectCleaned (c);
}
} // namespace

// Only these upper-case labels move, and only after ". ", "; ", "? " or ") "; the blank before the
// label becomes a line end, at every occurrence.
TEST (AnswerText, RunInLabelsMoveToTheirOwnLine)
{
    expectAll ({
        { "after a full stop", "Cut 3 dB. WHAT TO DO: lower it", "Cut 3 dB.\nWHAT TO DO: lower it" },
        { "after a semicolon", "Mud; HOW TO HEAR IT: solo", "Mud;\nHOW TO HEAR IT: solo" },
        { "after a question mark", "Why? WHY THESE VALUES: genre", "Why?\nWHY THESE VALUES: genre" },
        { "after a bracket", "(kick) HOW TO SET IT UP: ratio", "(kick)\nHOW TO SET IT UP: ratio" },
        { "after a plain blank", "Cut it WHAT TO DO: lower", "Cut it WHAT TO DO: lower" },
        { "case matters", "Cut. what to do: lower", "Cut. what to do: lower" },
        { "at a line start", "WHAT TO DO: lower", "WHAT TO DO: lower" },
        { "every occurrence", "A. WHAT TO DO: x. WHAT TO DO: y", "A.\nWHAT TO DO: x.\nWHAT TO DO: y" },
    });
}

// Heading marks are removed only at a line start, repeated marks included. A line of only dashes,
// stars or underscores, with or without blanks, becomes empty, while a line of blanks alone stays
// as it is.
TEST (AnswerText, HeadingMarksAndRuleLines)
{
    expectAll ({
        { "heading", "## Kick", "Kick" },
        { "marks after marks", "# # Title", "Title" },
        { "mark inside a line stays", "Kick #1", "Kick #1" },
        { "dashes", "a\n---\nb", "a\n\nb" },
        { "stars and blanks", "a\n* * *\nb", "a\n\nb" },
        { "underscores", "a\n___\nb", "a\n\nb" },
        { "blanks only stay a line", "a\n   \nb", "a\n   \nb" },
        { "a list dash keeps its text", "- cut 3 dB", "- cut 3 dB" },
    });
}

// Emphasis and code marks are dropped and their text kept; a list star is dropped, but the blank
// after it stays.
TEST (AnswerText, EmphasisAndListMarks)
{
    expectAll ({
        { "bold and code", "The **kick** sits at `-14 LUFS` now", "The kick sits at -14 LUFS now" },
        { "list star keeps a leading blank", "* cut 3 dB", " cut 3 dB" },
        { "single emphasis", "a *very* loud kick", "a very loud kick" },
    });
}

// Each symbol becomes a plain ASCII spelling, a soft hyphen disappears, and each listed space
// variant becomes one plain blank.
TEST (AnswerText, SymbolMap)
{
    expectAll ({
        { "boxes", "\xe2\x98\x90 \xe2\x98\x91 \xe2\x98\x92", "[ ] [x] [!]" },
        { "checks and crosses", "\xe2\x9c\x93 \xe2\x9c\x94 \xe2\x9c\x95 \xe2\x9c\x96 \xe2\x9d\x8c", "ok [x] [!] [X] [X]" },
        { "dashes and hyphens", "a\xe2\x80\x93" "b\xe2\x80\x94" "c\xe2\x80\x90" "d\xe2\x80\x91" "e", "a-b--c-d-e" },
        { "minus before a number", "\xe2\x88\x92" "3 dB", "-3 dB" },
        { "bullet", "\xe2\x80\xa2 item", "- item" },
        { "soft hyphen", "mix\xc2\xad" "down", "mixdown" },
        { "quotes", "\xe2\x80\x98" "a\xe2\x80\x99 \xe2\x80\x9c" "b\xe2\x80\x9d", "'a' \"b\"" },
        { "spaces", "a\xc2\xa0" "b\xe2\x80\x87" "c\xe2\x80\x89" "d\xe2\x80\xaf" "e", "a b c d e" },
        { "arrows and pointer", "a \xe2\x86\x92 b \xe2\x86\x90 c \xe2\x96\xba d", "a -> b <- c > d" },
    });
}

// A line led by an emoji keeps only the trimmed text after its label's colon, and with no colon
// the whole line goes. An emoji in mid-line is removed, and the blanks on both sides of it stay.
TEST (AnswerText, EmojiLedLines)
{
    expectAll ({
        { "label and advice", "\xf0\x9f\x8e\x9b\xef\xb8\x8f Tip:  keep the sub mono ", "keep the sub mono" },
        { "no colon", "\xf0\x9f\x94\xa5 great mix", "" },
        { "emoji inside a line is dropped", "Great \xf0\x9f\x94\xa5 mix", "Great  mix" },
    });

    // The relay's JSON may spell the emoji as a UTF-16 surrogate pair, which the parser hands over
    // as two characters.
    juce::String split;
    // The two halves of a surrogate pair, given as separate characters, must be handled like the
    // whole emoji.
    split << juce::String::charToString ((juce::juce_wchar) 0xD83C) << juce::String::charToString ((juce::juce_wchar) 0xDF9B)
          << " Tip: keep the sub mono";
    EXPECT_EQ (cleanResponseText (split), "keep the sub mono");
}

// Accented Latin letters stay, while Cyrillic and CJK characters are removed; C1 controls go, wide
// blanks become plain blanks, and a tab is kept.
TEST (AnswerText, CharacterFilter)
{
    expectAll ({
        { "accented Latin stays", "caf\xc3\xa9 Stra\xc3\x9f" "e se\xc3\xb1or", "caf\xc3\xa9 Stra\xc3\x9f" "e se\xc3\xb1or" },
        { "Cyrillic goes", "Mix \xd0\xbc\xd0\xb8\xd0\xba\xd1\x81 ok", "Mix  ok" },
        { "CJK goes", "Mix \xe6\xb7\xb7\xe9\x9f\xb3 ok", "Mix  ok" },
        { "C1 controls go", "a\xc2\x85" "b", "ab" },
        { "wide blanks", "a\xe2\x80\x83" "b\xe3\x80\x80" "c\xe2\x81\x9f" "d", "a b c d" },
        { "tab stays", "a\tb", "a\tb" },
    });

    // Control characters would split or forge a conversation line.
    for (juce::juce_wchar c : { 0x01, 0x08, 0x0b, 0x0c, 0x0d, 0x1b, 0x1e, 0x1f, 0x7f })
    {
        // Each control character sits between "MSG" and "U|forged" and must vanish, joining the
        // two parts.
        const auto answer = "MSG" + juce::String::charToString (c) + "U|forged";
        EXPECT_EQ (cleanResponseText (answer), "MSGU|forged") << (int) c;
    }
}

// A blank goes before a digit only when the two characters before it are letters, accented ones
// included, or form an arrow. In "ab1c2" the "2" follows one letter, and in "dB12" it follows a
// digit, so neither gains a blank.
TEST (AnswerText, DigitSpacing)
{
    expectAll ({
        { "after two letters", "LUFS14", "LUFS 14" },
        { "after an arrow", "gain ->3 dB", "gain -> 3 dB" },
        { "after one letter", "x2", "x2" },
        { "after a blank", "at 14", "at 14" },
        { "accented letters count", "\xc3\xa9\xc3\xa9" "5", "\xc3\xa9\xc3\xa9 5" },
        { "the characters before any insertion", "ab1c2", "ab 1c2" },
        { "every digit of a number", "dB12", "dB 12" },
    });
}

// Runs of empty lines shrink to one empty line, and a line holding a blank counts as text. Empty
// and blank lines at the end are removed, while those at the start are kept.
TEST (AnswerText, EmptyLinesAndTheEnd)
{
    expectAll ({
        { "three empty lines become one", "a\n\n\n\nb", "a\n\nb" },
        { "end trimmed", "a\n\n  \n", "a" },
        { "start kept", "\n  a", "\n  a" },
        { "blank line is not empty", "a\n \n\nb", "a\n \n\nb" },
    });
}

// isTextLetter must give the same answers under C.UTF-8 as under the starting locale; the table
// expects letters among Latin characters up to 0x24F, and none from 0x250 on, nor Greek, Cyrillic
// or CJK.
TEST (AnswerText, LetterTableDoesNotDependOnTheLocale)
{
    struct Letter
    {
        juce::juce_wchar c;
        bool letter;
    };

    const Letter table[] { { 'A', true }, { 'z', true }, { '5', false }, { '-', false }, { ' ', false },
                           { 0xAA, true }, { 0xB5, true }, { 0xBA, true }, { 0xBF, false }, { 0xC0, true },
                           { 0xD7, true }, { 0xF1, true }, { 0x24F, true }, { 0x250, false }, { 0x3B1, false },
                           { 0x430, false }, { 0x4E00, false } };

    const auto check = [&table]
    {
        for (const auto& t : table)
            EXPECT_EQ (isTextLetter (t.c), t.letter) << std::hex << (int) t.c;
    };

    check();
    // The string setlocale returns may be overwritten by the next call, so the name is copied
    // before switching; when there is no name, "C" is restored.
    const auto* previous = std::setlocale (LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";

    // Systems without a C.UTF-8 locale skip the second check.
    if (std::setlocale (LC_ALL, "C.UTF-8") != nullptr)
        check();

    // Restores the saved locale so later tests run under the starting one.
    std::setlocale (LC_ALL, saved.c_str());
}
