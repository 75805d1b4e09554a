/*
 * Table-driven tests for the free-text classifiers: the intent flags of a question typed on one
 * channel, whether a mastering question asks about one specific setting, whether a question
 * compares loaded references against each other, and whether a named source counts as percussive.
 * Each table row pairs an input with its expected result, and each test walks its table and names
 * the failing row through SCOPED_TRACE or the streamed message. The intent flags are independent
 * of each other, so one question can set several of them at once.
 */
#include "report/PercussiveSources.h"
#include "report/QuestionClassification.h"

#include <gtest/gtest.h>

namespace nuvra
{
namespace
{
    struct IntentCase
    {
        const char* question;
        bool conceptual, recheck, tonal, dynamics, space;
    };

    // Matching ignores case and leading blanks ("   WHY"), a blank question sets no flag, and one
    // question can set several flags ("needs eq?" is both recheck and tonal).
    const IntentCase intentCases[] {
        { "What does a compressor do?", true, false, false, true, false },
        { "   WHY is it so boomy", true, false, true, false, false },
        { "what changed, did that fix it?", true, true, false, false, false },
        { "is it muddy?", true, false, true, false, false },
        { "This sounds subtle", false, false, true, false, false },             // "sub" has no word boundary
        { "more reverb please", false, false, false, false, true },
        { "make it punchier", false, false, false, true, false },
        { "needs eq?", false, true, true, false, false },
        { "I use ableton", true, false, false, false, false },
        { "the kick at 50 hz", true, false, false, false, false },
        { "set the attack slower", true, false, false, true, false },         // "attack" is both
        { "  ", false, false, false, false, false },
        { "re-analyze the tail", false, true, false, false, true },
        { "is the mud gone", false, true, true, false, false },       // "is the" is no conceptual opening
        { "somehow dry", false, false, false, false, true },                   // "how" only counts at the start
    };

    struct TargetedCase
    {
        const char* question;
        bool targeted;
    };

    // Questions about one setting such as true peak, ceiling, LRA or oversampling are targeted in
    // any case, while broad ones such as an overview, "overall", a loudness or stereo check are
    // not.
    const TargetedCase targetedCases[] {
        { "what is my true peak", true },
        { "give me an overview", false },
        { "is the limiter fine overall", false },
        { "is a small amount of glue ok", false },                  // "small" contains "all"
        { "How to set the CEILING?", true },
        { "how loud is it", false },
        { "what's the LRA", true },
        { "check it please, is the stereo ok", false },
        { "oversampling on or off", true },
    };

    struct ReferenceCase
    {
        const char* question;
        int loaded;
        bool comparison;
    };

    // The rows show that fewer than two loaded references always means no comparison, naming the
    // engineer's own material or only one reference also means none, and plural words such as
    // "both", "which reference" or "they" mark a comparison.
    const ReferenceCase referenceCases[] {
        { "ref 1 vs ref 2, which is louder", 2, true },
        { "ref 1 vs ref 2, which is louder", 1, false },            // fewer than two loaded: never
        { "ref 1 vs ref 2, which is louder", 0, false },
        { "how does my mix compare to ref 1 and ref 2", 3, false }, // own material wins
        { "Is MY KICK like reference 1 or reference 3?", 2, false },
        { "which one of the refs is brighter", 2, true },            // rule 4
        { "ref: 1 & 3?", 2, true },
        { "what is the difference between the two references", 2, true },
        { "difference between ref a and b", 2, true },              // rule 6
        { "how do they compare", 2, true },
        { "are they similar", 2, true },
        { "compare them", 3, true },
        { "do they differ from each other", 2, true },
        { "is it loud enough", 2, false },
        { "what is the loudness of ref 2", 2, false },              // one reference named
        { "both refs please", 2, true },
        { "which reference is wider", 3, true },
        { "compare the two references", 2, true },
        { "compare with the master", 2, false },                    // no "they "/"them "/"those "
        { "are those louder than mine", 2, true },                  // rule 11
        { "are those wide", 2, false },
        { "ref1 ref2", 2, true },
        { "ref 2 and ref 3 loudness", 3, true },
    };
} // namespace

TEST (FollowUpClassification, ChannelQuestionIntents)
{
    for (const auto& c : intentCases)
    {
        SCOPED_TRACE (c.question);
        // Each of the five flags is compared on its own, so a failure names exactly the flag that
        // differs.
        const auto intent = classifyChannelQuestion (c.question);
        EXPECT_EQ (intent.conceptual, c.conceptual);
        EXPECT_EQ (intent.recheck, c.recheck);
        EXPECT_EQ (intent.tonal, c.tonal);
        EXPECT_EQ (intent.dynamics, c.dynamics);
        EXPECT_EQ (intent.space, c.space);
    }
}

TEST (FollowUpClassification, TargetedMasteringQuestions)
{
    for (const auto& c : targetedCases)
        EXPECT_EQ (isTargetedMasteringQuestion (c.question), c.targeted) << c.question;
}

TEST (FollowUpClassification, ReferenceComparisonQuestions)
{
    for (const auto& c : referenceCases)
        EXPECT_EQ (isReferenceComparisonQuestion (c.question, c.loaded), c.comparison)
            << c.question << " with " << c.loaded << " loaded";
}

TEST (FollowUpClassification, OwnMaterialPhrasesAreTheFixedList)
{
    const auto& phrases = ownMaterialPhrases();
    // The list size and its first and last entries are pinned, so any addition, removal or
    // reordering fails here.
    ASSERT_EQ (phrases.size(), 51);
    EXPECT_EQ (phrases[0], "my track");
    EXPECT_EQ (phrases[50], "my vocalbus");

    // Every phrase, uppercased and added to a clear two-reference comparison with three loaded,
    // must turn the result off, so own-material matching ignores case.
    for (const auto& phrase : phrases)
        EXPECT_FALSE (isReferenceComparisonQuestion ("compare ref 1 and ref 2 with " + phrase.toUpperCase(), 3)) << phrase;
}

TEST (FollowUpClassification, PercussiveSourceHasNoDrumNameList)
{
    struct Case
    {
        const char* name;
        const char* type;
        bool percussive;
    };

    // The same type gives different answers for different names (Tamb and Tambo, Bell and Bells,
    // Clap and Claps Bus), so the name is checked along with the type, and "Top Drums" with no
    // type is never percussive.
    const Case cases[] {
        { "Kick", "kick", true },           { "Hats", "hihat", true },        { "Marimba", "mallets", true },
        { "Congas", "percussion", true },   { "Tamb", "percussion", true },   { "Tambo", "percussion", false },
        { "Tamb 2", "percussion", true },   { "Claps Bus", "percussion", false }, { "Clap", "percussion", true },
        { "Bell", "percussion", true },     { "Bells", "percussion", false }, { "Drum Bus", "drums", false },
        { "Top Drums", "", false },         { "Shaker", "fx", false },        { "Cowbell", "percussion", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isPercussiveSource (c.name, c.type), c.percussive) << c.name << " / " << c.type;
}
} // namespace nuvra
