/*
 * Classifies a typed chat message by lower-casing it and testing it against fixed word lists.
 * route() combines those tests with the Situation the panel supplies into one Route, checked in a
 * fixed order, and the fixed replies are plain string builders for those routes. The topic table
 * turns advice text into a short key, and readingsShifted() compares two ChannelReadings by
 * loudness and band shares. No state is kept between calls.
 */
#include "chat/QuestionRouting.h"

#include "report/QuestionClassification.h"
#include "report/TextMatch.h"

#include <cmath>

namespace nuvra
{
namespace
{
// One row of the topic table: a lower-case fragment searched for in the advice text, and the key
// it maps to. Several fragments may share a key.
struct TopicPair
{
    const char* searchText;
    const char* key;
};

// Tried in this order: the first search text found gives the key.
constexpr TopicPair adviceTopics[] {
    { "distort", "distortion" },      { "saturat", "saturation" },    { "clipping", "clipping" },
    { "compres", "compression" },     { "transient", "transients" },  { "mud", "mud" },
    { "boominess", "mud" },           { "low end", "low_end" },       { "sub bass", "sub_bass" },
    { "sub-bass", "sub_bass" },       { "harsh", "harshness" },       { "sibilance", "brightness" },
    { "brightness", "brightness" },   { "hf energy", "brightness" },  { "reverb", "reverb" },
    { "delay", "delay" },             { "stereo width", "stereo_width" }, { "phase", "phase" },
    { "frequency mask", "masking" },  { "masking", "masking" },       { "noise", "noise" },
    { "dynamic", "dynamics" }
};

// True when the text begins with any of the words. Together with containsAfterBlank, it finds a
// question opener at the start of the message or at the start of any later word.
bool startsWithAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (text.startsWith (word))
            return true;

    return false;
}

// A blank is put before each word, so "what " matches in "ok but what now" while "somewhat " does
// not count.
bool containsAfterBlank (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (text.contains (juce::String (" ") + word))
            return true;

    return false;
}
} // namespace

juce::String QuestionRouting::normaliseAdviceTopic (const juce::String& adviceText)
{
    const auto text = adviceText.toLowerCase();

    // The table's order, not the text's, picks the key: "dynamic compression" gives "compression"
    // because "compres" comes before "dynamic". Fragments match inside words, so "muddy" gives
    // "mud".
    for (const auto& topic : adviceTopics)
        if (text.contains (topic.searchText))
            return topic.key;

    return {};
}

bool QuestionRouting::isDismissal (const juce::String& message)
{
    const auto q = message.toLowerCase();

    // Any question mark rules out a dismissal, even with "skip" in the same message.
    if (q.containsChar ('?'))
        return false;

    const std::initializer_list<const char*> openers { "what ", "what's", "how ", "why ", "when ", "where ", "can you",
                                                      "could you", "would you", "should i", "do i", "is there", "is it",
                                                      "does it", "will it" };

    // An opener after a blank also counts, so "sounds good but how do i fix it" is a question, not
    // a dismissal.
    if (startsWithAny (q, openers) || containsAfterBlank (q, openers))
        return false;

    return containsAny (q, { "keep it", "leave it", "i like", "love it", "sounds good", "intentional", "creative choice",
                             "on purpose", "meant to", "that's fine", "thats fine", "it's fine", "its fine", "don't worry",
                             "dont worry", "skip", "move on", "next", "something else", "what else",
                             "listen for something else", "ignore that", "forget that", "not a problem", "no problem",
                             "okay thanks", "got it thanks" });
}

bool QuestionRouting::reportsNoEffect (const juce::String& message)
{
    const auto q = message.toLowerCase();

    // Both lists must match: "i tried it, still sounds harsh" qualifies, while "still sounds
    // harsh" alone or "i tried it" alone does not.
    return containsAny (q, { "i have the", "i've set", "i set", "i tried", "i added", "i turned", "have it on", "have it at",
                             "already have", "already tried", "set it to", "turned it to", "set to", "cranked", "maxed",
                             "put it", "pushed it", "raised it", "lowered it" })
        && containsAny (q, { "doesn't work", "doesnt work", "not working", "isn't working", "isnt working", "doesn't do",
                             "doesnt do", "doesn't seem", "doesnt seem", "doesn't sound", "doesnt sound", "doesn't help",
                             "doesnt help", "can't hear", "cant hear", "no difference", "still sounds", "still the same",
                             "still too", "still not", "not getting", "not really", "not helping", "not much", "barely",
                             "no change", "same as before" });
}

bool QuestionRouting::readingsShifted (const ChannelReading& atAnalysis, const ChannelReading& live)
{
    // An inactive or very quiet live channel never counts as shifted, so it never leads to a
    // request for a new analysis.
    if (! live.active || live.loudnessLufs < -60.0f)
        return false;

    // Loudness is checked first: -14 at analysis and -22 live differ by 8, which is above 7, so
    // the result is true without looking at the bands.
    if (std::abs (live.loudnessLufs - atAnalysis.loudnessLufs) > 7.0f)
        return true;

    int movedBands = 0;

    // Index 2 is skipped. Example: 0.30 against 0.10 in band 0 and 0.05 against 0.25 in band 6 are
    // two moves of 0.20, enough for true; a single move is not.
    for (const auto band : { 0, 1, 3, 4, 5, 6 })
        if (std::abs (live.bandShare[band] - atAnalysis.bandShare[band]) > 0.15f)
            ++movedBands;

    return movedBands >= 2;
}

bool QuestionRouting::mentionsMeasurement (const juce::String& message)
{
    // " eq " carries blanks so words such as "request" do not count. The other fragments match
    // inside words, so "bassline" and "loudness" count.
    return containsAny (message.toLowerCase(), { "lufs", "peak", "rms", "compress", " eq ", "kick", "bass", "vocal", "mix",
                                                 "analyz", "analys", "measure", "sound", "loud", "freq", "band", "stereo",
                                                 "dynamic" });
}

bool QuestionRouting::asksForAnotherReference (const juce::String& message)
{
    // A message about the user's own material is never treated as a reference comparison, whatever
    // else it names.
    if (mentionsOwnMaterial (message))
        return false;

    const auto q = message.toLowerCase();

    // Three ways qualify: naming reference 2 or 3, naming the references together, or containing
    // both "which" and "ref", as in "which ref is louder".
    return containsAny (q, { "ref 2", "ref2", "reference 2", "ref 3", "ref3", "reference 3" })
        || containsAny (q, { "the refs", " refs ", "the references", "compare references", "between the refs" })
        || (q.contains ("which") && q.contains ("ref"));
}

QuestionRouting::Route QuestionRouting::route (const juce::String& message, const Situation& situation)
{
    // Computed once for the first two checks. A message that reports no effect is never taken as a
    // dismissal or given the shifted-readings reply, so "i set it to 50%, no difference, skip"
    // goes on to the later checks.
    const bool noEffect = reportsNoEffect (message);

    if (situation.channelSelected && ! noEffect && isDismissal (message))
        return Route::dismissal;

    if (situation.channelSelected && ! noEffect && situation.readingsShifted)
        return Route::shiftedReadings;

    // This check ignores channel selection and applies only when nothing at all has been measured.
    if (! situation.anythingMeasured && mentionsMeasurement (message))
        return Route::nothingMeasured;

    // Only exactly one loaded reference triggers this; with none, or with two or more, the
    // question is sent.
    if (situation.loadedReferences == 1 && asksForAnotherReference (message))
        return Route::oneReferenceOnly;

    return Route::send;
}

//==================================================================================================
juce::String QuestionRouting::dismissalReply()
{
    return "Got it. I'll leave that alone and look for something else next time you analyze.";
}

juce::String QuestionRouting::shiftedReadingsReply (const juce::String& channelName)
{
    return "The live readings for " + channelName
         + " have shifted noticeably since the last analysis, likely because the mix is playing a different section or "
           "you've applied processing since the snapshot was taken.\nClick Analyze again to capture the current state and "
           "I'll give you accurate advice based on the updated numbers.";
}

juce::String QuestionRouting::nothingMeasuredReply()
{
    return "I haven't taken any measurements yet for this session.\nClick the Analyze button and I'll measure the actual "
           "readings, then give you specific feedback based on the real data.";
}

juce::String QuestionRouting::oneReferenceReply()
{
    // The count is a fixed 1, matching the only case in which route() yields oneReferenceOnly.
    return "You have 1 reference track loaded.  Load a second reference and I'll compare them side by side -- loudness, "
           "spectral balance, dynamics, stereo width, and feel.";
}

juce::String QuestionRouting::noQuestionReportNote()
{
    return "The stereo & phase view has no question report. Ask about stereo & phase in the Full Mix or Mastering tab.";
}
} // namespace nuvra
