/*
 * Tests three summarisers that condense earlier advice for later prompts. summarizePreviousAnswer
 * takes a leading sentence, citations and bullets from an answer and joins them with " | ".
 * buildCrossTabSummary puts per-stem summaries and a full-mix summary under two fixed headings.
 * buildAdviceDigest walks assistant messages from a start index and emits "- " lines cut to
 * per-rule lengths.
 */
#include "report/SharedSections.h"

#include "helpers/ReportTestDoubles.h"

#include <gtest/gtest.h>

namespace nuvra
{
namespace
{
    using test::user;
    using test::assistant;

    juce::String letters (int count, char c = 'x') { return juce::String::repeatedString (juce::String::charToString (c), count); }

    // Both headings are compared byte for byte against the builder output, so their wording and
    // line breaks must match it exactly.
    const juce::String stemsHeading ("WHAT WAS ALREADY ADDRESSED IN THE STEMS TAB THIS SESSION:\n"
                                     "(Do not repeat these as new issues. Reference them as 'already handled upstream' if they are "
                                     "still audible in the full mix or on the master bus.)\n");
    const juce::String fullMixHeading ("WHAT WAS ALREADY ADDRESSED IN THE FULL MIX TAB THIS SESSION:\n"
                                       "(Do not repeat these as new issues. Reference them as 'already handled at mix stage' if they "
                                       "are still present on the master bus.)\n");
} // namespace

TEST (ReportSharedSections, SummaryTakesCitationsBulletsAndALeadingSentence)
{
    // Worked cases. The first non-empty line is the lead, and later plain lines are skipped. "-"
    // or "--" followed by a space marks a bullet and is stripped, but "-not" without a space is
    // plain text. Items over 120 characters become 117 plus "...". With a limit of 2, "Your mix is
    // close." plus one bullet is kept; yet "Lead sentence\n- a" with a limit of 1 still keeps both
    // parts.
    const struct { juce::String answer; int maxItems; juce::String expected; } cases[] {
        { "Your mix is close.\n\n- Cut 300 Hz on the pad\n- Add air\n- Third", 2, "Your mix is close. | Cut 300 Hz on the pad" },
        { "First line.\nSecond line.\nThird line.", 2, "First line." },
        { "  [Kick: -6 dB] tame it \n-- Widen the pads\nplain after items\n- last", 4, "[Kick: -6 dB] tame it | Widen the pads | last" },
        { "[no closing bracket\n- bullet", 2, "[no closing bracket | bullet" },
        { "- a\n- b\n- c", 2, "a | b" },
        { "Lead sentence\n- a", 1, "Lead sentence | a" },
        { "-not a bullet\n- real", 3, "-not a bullet | real" },
        { "- " + letters (130), 2, letters (117) + "..." },
        { "- " + letters (120), 2, letters (120) },
        { "\n \n", 2, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (summarizePreviousAnswer (c.answer, c.maxItems), c.expected) << c.answer;
}

TEST (ReportSharedSections, CrossTabSummaryCombinesTheStemsAndFullMixBlocks)
{
    // When both inputs are empty, the result is empty too, with neither heading.
    EXPECT_EQ (buildCrossTabSummary ({}, {}), "");

    // Entries with an empty stem name, empty advice or whitespace-only advice produce no line.
    // Each remaining entry becomes "Name: summary", cut to the lead plus one bullet.
    const AdviceLog log {
        { "Kick", "Kick is boomy.\n- Cut 250 Hz\n- Shorten the tail", 0 },
        { "", "- orphan advice", 1 },
        { "Bass", "", 2 },
        { "Pad", "\n\n", 3 },
        { "Vocal", "[Vocal: harsh] de-ess at 6 kHz", 4 },
    };

    EXPECT_EQ (buildCrossTabSummary (log, {}),
               stemsHeading + "Kick: Kick is boomy. | Cut 250 Hz\nVocal: [Vocal: harsh] de-ess at 6 kHz\n");

    // A lead plus five bullets yields four items, so the full-mix block keeps fewer items than it
    // is given.
    EXPECT_EQ (buildCrossTabSummary ({}, "Mix is balanced.\n- Glue the drums\n- Tame 3 kHz\n- Widen pads\n- Fourth\n- Fifth"),
               fullMixHeading + "Mix is balanced. | Glue the drums | Tame 3 kHz | Widen pads\n");

    // When both blocks are present, a blank line separates the stems block from the full-mix
    // heading.
    EXPECT_EQ (buildCrossTabSummary (log, "- Glue the drums"),
               stemsHeading + "Kick: Kick is boomy. | Cut 250 Hz\nVocal: [Vocal: harsh] de-ess at 6 kHz\n\n" + fullMixHeading
                   + "Glue the drums\n");

    // Headings stand even when no entry yields a line; the blank line follows them.
    EXPECT_EQ (buildCrossTabSummary ({ { "", "text", -1 } }, "\n"), stemsHeading + "\n" + fullMixHeading);
}

// The index is a position in the whole message list, so 2 starts at the first advice message and
// -1 starts from the beginning. An index of 5 (the list size) or beyond gives "". User messages
// never contribute.
TEST (ReportSharedSections, DigestStartsAtTheFirstAnalyzeAndSkipsTheUser)
{
    const ChatMessages messages {
        assistant ("- before the analyze"),
        user ("- user bullet -> never"),
        assistant ("- first advice\n- Kick -> cut 250 Hz"),
        user ("thanks"),
        assistant ("[Bass: 808] too wide\n[no colon] skipped\nplain skipped"),
    };

    // A line containing an arrow is kept whole, including its own dash, hence "- - Kick -> cut 250
    // Hz". "[no colon]" and plain later lines produce nothing.
    EXPECT_EQ (buildAdviceDigest (messages, 2), "- first advice\n- - Kick -> cut 250 Hz\n- [Bass: 808] too wide\n");
    EXPECT_EQ (buildAdviceDigest (messages, -1),
               "- before the analyze\n- first advice\n- - Kick -> cut 250 Hz\n- [Bass: 808] too wide\n");
    EXPECT_EQ (buildAdviceDigest (messages, 5), "");
    EXPECT_EQ (buildAdviceDigest (messages, 9), "");
    EXPECT_EQ (buildAdviceDigest ({}, -1), "");
    EXPECT_EQ (buildAdviceDigest ({ user ("- only the user") }, -1), "");
}

TEST (ReportSharedSections, DigestItemsAreCutByTheirRule)
{
    const auto arrow = juce::String::fromUTF8 ("\xe2\x86\x92");

    // Cut rules traced: arrow and citation lines are capped at 140 characters (141 become 137 plus
    // "..."), bullets at 120, and a first sentence ending within 120 characters is kept. Otherwise
    // the line is cut at 100 (a 125-character line becomes 97 plus "..."). A leading "." does not
    // end a sentence, and a blank first line yields nothing.
    const struct { juce::String text; juce::String expected; } cases[] {
        { "Kick " + arrow + " tighter", "- Kick " + arrow + " tighter\n" },
        { letters (141) + "->", "- " + letters (137) + "...\n" },
        { letters (138) + "->", "- " + letters (138) + "->\n" },
        { "[A: b]" + letters (135), "- [A: b]" + letters (131) + "...\n" },
        { "-- " + letters (121), "- " + letters (117) + "...\n" },
        { "-- " + letters (120), "- " + letters (120) + "\n" },
        { "-  spaced bullet", "-  spaced bullet\n" },
        { "Short first sentence. More text here.\nsecond line", "- Short first sentence.\n" },
        { letters (119) + ". end", "- " + letters (119) + ".\n" },
        { letters (120) + ". end", "- " + letters (97) + "...\n" },
        { ".5 dB is all it takes", "- .5 dB is all it takes\n" },
        { letters (100), "- " + letters (100) + "\n" },
        { "   \nlater line", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (buildAdviceDigest ({ assistant (c.text) }, 0), c.expected) << c.text;
}

// The start index 1 skips the user question. Thirteen advice messages follow, but only "advice 1"
// to "advice 12" appear.
TEST (ReportSharedSections, DigestProcessesTheFirstTwelveAssistantMessagesOnly)
{
    ChatMessages messages { user ("question") };

    for (int i = 1; i <= 13; ++i)
    {
        messages.push_back (assistant ("- advice " + juce::String (i)));
        messages.push_back (user ("ok"));
    }

    const auto digest = buildAdviceDigest (messages, 1);
    EXPECT_TRUE (digest.contains ("- advice 12\n"));
    EXPECT_FALSE (digest.contains ("advice 13"));
    EXPECT_TRUE (digest.startsWith ("- advice 1\n"));
}
} // namespace nuvra
