// The classifiers that decide what becomes of a typed chat message, as tables of messages users
// type: what must match, and the near-misses that must not; and the order in which the routes win.
#include "chat/QuestionRouting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace nuvra;
using namespace nuvra::QuestionRouting;

namespace
{
// One row of a classifier table: a message as a user would type it, and whether the classifier
// must accept it.
struct Case
{
    const char* text;
    bool expected;
};

// Runs every row through the given classifier and checks each row on its own. A failure prints the
// text in quotes so an empty or blank message is still visible.
void expectTable (bool (*classifier) (const juce::String&), std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ (classifier (c.text), c.expected) << '"' << c.text << '"';
}
} // namespace

// Rules the table pins down: a dismissal phrase counts anywhere as a case-blind substring, but any
// question cue overrides it. Question cues include a question mark, or an opener such as "what ",
// "how ", "can ", "should ", "is " or "will ", at the start or after a blank.
TEST (QuestionRoutingClassifiers, Dismissals)
{
    // Phrases are matched literally, with no clean-up of spacing. So "nex t" and "don't  worry"
    // (two blanks) miss. Loose hits such as "its finest" still count because they hold a phrase.
    expectTable (isDismissal, {
        { "sounds good, next", true },
        { "Keep it, I like that grit", true },
        { "LEAVE IT", true },
        { "that's intentional", true },
        { "it's a creative choice", true },
        { "dont worry about the reverb", true },
        { "skip", true },
        { "skipping this one", true },      // plain substring
        { "ok thats fine", true },
        { "okay thanks", true },
        { "something else please", true },
        { "forget that.", true },
        // Questions are never dismissals.
        { "What else?", false },            // a question mark
        { "keep it?", false },
        { "ok, what else", false },         // the opener "what " after a blank
        { "what else", false },             // the opener at the start
        { "how do i keep it warm", false },
        { "so can you skip the low end", false },
        { "should i leave it", false },
        { "is it fine like this", false },
        { "will it be ok to move on", false },
        // No dismissal phrase at all.
        { "the kick is too boomy", false },
        { "", false },
        // Near-misses of the phrases.
        { "keeping the bass", false },
        { "i liked the old one better", true }, // holds "i like"
        { "its finest moment", true },          // holds "its fine"
        { "nex t", false },
        { "don't  worry", false },
    });

    // Only the plain apostrophe counts: a typographic one is not in the phrases.
    EXPECT_FALSE (isDismissal (juce::String::fromUTF8 ("that\xe2\x80\x99s fine")));
}

// A no-effect report needs both halves: an action phrase ("set it to", "tried", "cranked",
// "lowered") and a lack-of-effect phrase ("still muddy", "no difference", "barely changed").
// Either half alone is false, and case is ignored.
TEST (QuestionRoutingClassifiers, NoEffectReportsNeedAnActionAndALackOfEffect)
{
    expectTable (reportsNoEffect, {
        { "I set it to 3 dB but it still sounds muddy", true },
        { "i tried the cut, no difference", true },
        { "Already have it at -6, still too loud", true },
        { "cranked the attack and it doesnt help", true },
        { "i've set the ratio to 4:1, not really hearing it", true },
        { "lowered it by 2 dB, barely changed", true },
        { "pushed it hard, same as before", true },
        // One half only.
        { "I set it to 3 dB", false },
        { "it still sounds muddy", false },
        { "no difference", false },
        { "i tried", false },
        // Near-misses.
        { "i sat it at 3 dB, still too loud", false },  // "sat" is no action phrase
        { "i set it to 3 dB, still fine", false },      // "still fine" is no lack of effect
        { "I SET IT TO 3 DB, NO CHANGE", true },        // case does not matter
        { "", false },
    });
}

// Topics are tried in one fixed list order, and the first whose words appear wins, wherever they
// sit in the text. The tables show distortion tried before mud and reverb, saturation before
// harshness, and mud before low_end. An empty key means no known topic.
TEST (QuestionRoutingClassifiers, AdviceTopicsInTheirFixedOrder)
{
    // Each row pairs an advice text with the topic key it must normalise to. Several wordings,
    // such as "sub bass" and "sub-bass", fold to one key.
    const struct
    {
        const char* advice;
        const char* topic;
    } cases[] {
        { "Cut 3 dB at 300 Hz to clear the MUD.", "mud" },
        { "The boominess around 150 Hz masks the kick.", "mud" },
        { "Harmonic distortion reads 18% - back off the drive.", "distortion" },
        { "Saturation adds grit", "saturation" },
        { "Clipping on every downbeat", "clipping" },
        { "Compress with a slow attack", "compression" },
        { "Transients are soft", "transients" },
        { "Tighten the low end", "low_end" },
        { "The sub bass hums", "sub_bass" },
        { "The sub-bass hums", "sub_bass" },
        { "Harsh upper mids", "harshness" },
        { "Tame the sibilance", "brightness" },
        { "Too much brightness", "brightness" },
        { "HF energy is high", "brightness" },
        { "Shorten the reverb", "reverb" },
        { "A dotted delay", "delay" },
        { "Narrow the stereo width", "stereo_width" },
        { "Phase issues below 100 Hz", "phase" },
        { "frequency masking with the bass", "masking" },
        { "masking again", "masking" },
        { "Hiss and noise in the tail", "noise" },
        { "The dynamics are flat", "dynamics" },
        // The first pair in the list wins, wherever its text sits in the advice.
        { "Reverb tail full of mud and distortion", "distortion" },
        { "Harsh saturation", "saturation" },
        { "Mud: the muddy low end", "mud" },
        // Nothing known.
        { "Turn the fader up by 2 dB.", "" },
        { "sub 808 level", "" },            // "sub" alone is no topic
        { "stereo image is wide", "" },     // "stereo" without "width"
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (normaliseAdviceTopic (c.advice), c.topic) << c.advice;
}

// Measurement words include "loud", "LUFS", "kick" and "analyse". "eq" counts only as " eq " with
// a blank on each side, so "eq tips" at the start and "more eq?" at the end both miss.
TEST (QuestionRoutingClassifiers, MeasurementWords)
{
    expectTable (mentionsMeasurement, {
        { "How loud is it?", true },
        { "what LUFS should I hit", true },
        { "is the kick ok", true },
        { "any eq tips for it", true },
        { "eq tips", false },               // " eq " needs its blanks
        { "more eq?", false },
        { "what about the eq here", true },
        { "can you analyse it", true },
        { "hello there", false },
        { "thanks!", false },
        { "", false },
    });
}

// A request for another reference is accepted when it compares references, names one beyond the
// first, or uses "which" with "ref". "refs" counts only with a blank on each side. A mention of
// the user's own material ("my mix", "my kick") rules the message out.
TEST (QuestionRoutingClassifiers, AnotherReferenceAskedFor)
{
    expectTable (asksForAnotherReference, {
        { "compare ref 2 and ref 3", true },
        { "how does Reference 3 sound", true },
        { "what's the difference between the refs", true },
        { "which ref is louder", true },
        { "which one has more low end, ref or not", true },  // "which" and "ref" anywhere
        { "compare references please", true },
        { "are the references mastered hot", true },
        { "both refs are loud", true },
        { "refs are loud", false },                          // " refs " needs its blanks
        { "both refs, loud", false },
        // About the user's own material: never.
        { "compare ref 2 with my mix", false },
        { "which ref is closer to my kick", false },
        // Nothing about other references.
        { "how does ref 1 sound", false },
        { "compare the mix with the reference", false },
        { "refresh the analysis", false },
        { "", false },
    });
}

// From the rows: loudness must move by more than 6.9 dB (7.5 dB counts either way), or two
// compared band shares must each move by more than 0.15. Box (band 2) is not compared. A live
// reading under -60 LUFS (-14 - 47 = -61) or an inactive one never counts, however far it moved.
TEST (QuestionRoutingClassifiers, ReadingsShiftByLoudnessOrTwoBandShares)
{
    // Baseline reading taken at analysis time: active, at -14 LUFS. Its seven band shares sum to
    // 1.0.
    ChannelReading atAnalysis;
    atAnalysis.active = true;
    atAnalysis.loudnessLufs = -14.0f;
    const float shares[numBands] { 0.30f, 0.20f, 0.10f, 0.20f, 0.10f, 0.05f, 0.05f };
    std::copy (std::begin (shares), std::end (shares), atAnalysis.bandShare);

    // Copies the baseline and adds a loudness offset and per-band offsets. Shares are not
    // renormalised, so the Box-and-Air row sums to 1.6. This checks that the comparison looks at
    // each share's own movement.
    const auto live = [&] (float loudnessShift, std::initializer_list<std::pair<int, float>> bandShifts, bool active = true)
    {
        auto reading = atAnalysis;
        reading.active = active;
        reading.loudnessLufs += loudnessShift;

        for (const auto& [band, shift] : bandShifts)
            reading.bandShare[band] += shift;

        return reading;
    };

    const struct
    {
        const char* what;
        ChannelReading reading;
        bool shifted;
    } cases[] {
        { "unchanged", live (0.0f, {}), false },
        { "6.9 dB quieter and one share moved by 0.2", live (-6.9f, { { 0, 0.2f } }), false },
        { "two shares moved by 0.16", live (0.0f, { { 1, 0.16f }, { 3, -0.16f } }), true },
        { "two shares moved by 0.14", live (0.0f, { { 1, 0.14f }, { 3, -0.14f } }), false },
        { "7.5 dB louder", live (7.5f, {}), true },
        { "7.5 dB quieter", live (-7.5f, {}), true },
        { "Box and one other share moved: Box is not compared", live (0.0f, { { 2, 0.3f }, { 6, 0.3f } }), false },
        { "Sub and Air moved", live (0.0f, { { 0, -0.2f }, { 6, 0.2f } }), true },
        { "below -60 dB", live (-47.0f, {}), false },
        { "below -60 dB with the bands moved", live (-46.5f, { { 0, 0.5f }, { 1, 0.5f } }), false },
        { "no longer active", live (10.0f, {}, false), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readingsShifted (atAnalysis, c.reading), c.shifted) << c.what;

    // A NaN loudness fails every comparison, and the reading must come out as not shifted rather
    // than as a change.
    auto broken = live (0.0f, {});
    broken.loudnessLufs = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (readingsShifted (atAnalysis, broken));
}

// Going by the variable names, the first two flags mark a channel's advice and shifted readings,
// the third that something was measured, and the number counts references. A dismissal needs the
// channel flag and wins over shifted readings. A no-effect report is sent on even when it holds
// "skip" or the readings moved. The one-reference reply needs exactly one reference.
TEST (QuestionRoutingDecision, TheFirstRouteThatAppliesWins)
{
    Situation stemShifted { true, true, true, 0 };
    Situation fullMixNothingMeasured { false, false, false, 1 };
    Situation measuredOneReference { false, false, true, 1 };
    Situation measuredTwoReferences { false, false, true, 2 };

    const struct
    {
        const char* message;
        Situation situation;
        Route route;
    } cases[] {
        { "sounds good, next", stemShifted, Route::dismissal },
        { "keep it", fullMixNothingMeasured, Route::send },                      // only a channel's advice is dismissed
        { "sounds good, next", Situation { false, false, true, 0 }, Route::send },
        { "what should I change?", stemShifted, Route::shiftedReadings },
        { "I set it to 3 dB but it still sounds muddy", stemShifted, Route::send },  // neither dismissal nor shifted
        { "I set it to 3 dB, not really, skip", Situation { true, false, true, 0 }, Route::send },
        { "how loud is it", fullMixNothingMeasured, Route::nothingMeasured },
        { "hello there", fullMixNothingMeasured, Route::send },
        { "compare ref 2 and ref 3", fullMixNothingMeasured, Route::oneReferenceOnly },
        { "compare ref 2 and ref 3", measuredOneReference, Route::oneReferenceOnly },
        { "compare ref 2 with my mix", measuredOneReference, Route::send },
        { "compare ref 2 and ref 3", measuredTwoReferences, Route::send },
        { "compare ref 2 and ref 3", Situation { false, false, true, 0 }, Route::send },
    };

    for (const auto& c : cases)
        EXPECT_EQ (route (c.message, c.situation), c.route) << c.message;
}
