#pragma once

#include "processor/AnalysisRecords.h"

#include <juce_core/juce_core.h>

namespace nuvra
{
/** What the chat does with a typed message before any request is made: the text classifiers, the
    fixed replies and the decision between them. Every word list is matched as a plain substring of
    the lower-cased message (no word boundaries: "skip" also matches "skipping"), with plain ASCII
    apostrophes.

    Pure functions; the chat panel gathers the facts and acts on the decision.
*/
namespace QuestionRouting
{
    /** The topic key of the first known topic named in an advice text ("distort" gives
        "distortion", "mud" and "boominess" give "mud" ...); empty when it names none. */
    juce::String normaliseAdviceTopic (const juce::String& adviceText);

    /** True when the message waves the last advice off ("sounds good, next", "keep it"): it names
        a dismissal phrase and is not a question (no "?" and no question opener such as "what " or
        "can you" at its start or after a blank). */
    bool isDismissal (const juce::String& message);

    /** True when the message says applied advice made no difference: it names an action ("i set",
        "cranked" ...) and a lack of effect ("no difference", "still sounds" ...). */
    bool reportsNoEffect (const juce::String& message);

    /** True when the live reading of a channel moved away from the reading taken at its last Stem
        analysis: more than 7 dB of loudness, or more than 0.15 in at least two of the band shares
        Sub, Mud, Mid, Presence, Harsh and Air (Box is not compared). A live reading that is not
        active or is below -60 dB never counts as moved. */
    bool readingsShifted (const ChannelReading& atAnalysis, const ChannelReading& live);

    /** True when the message asks about something only a measurement can answer ("lufs", "peak",
        "mix", "loud" ...). */
    bool mentionsMeasurement (const juce::String& message);

    /** True when the message asks about a second or third reference, or about the references
        together, and not about the user's own material ("my mix", "my kick" ...). */
    bool asksForAnotherReference (const juce::String& message);

    //==============================================================================================
    /** What becomes of a typed message. */
    enum class Route
    {
        dismissal,        ///< remember the dismissed topic and acknowledge it; nothing is sent
        shiftedReadings,  ///< the live readings moved since the analysis: ask for a new Analyze
        nothingMeasured,  ///< a measurement question with nothing measured yet: ask for an Analyze
        oneReferenceOnly, ///< a comparison of references with only one loaded: ask for a second
        send              ///< a question for the model
    };

    /** The facts of the chat that the decision needs besides the message itself. */
    struct Situation
    {
        bool channelSelected = false;  ///< the Stems tab with a selected channel
        bool readingsShifted = false;  ///< that channel's live reading moved since its analysis
        bool anythingMeasured = false; ///< an Analyze in this conversation, an analysis in the processor or a live Reader
        int loadedReferences = 0;
    };

    /** Decides what becomes of `message` in `situation`; the first route that applies wins, in the
        order of the enumeration. */
    Route route (const juce::String& message, const Situation& situation);

    //==============================================================================================
    /** The answer to a dismissal. */
    juce::String dismissalReply();

    /** The answer when the live readings of `channelName` moved since its analysis. */
    juce::String shiftedReadingsReply (const juce::String& channelName);

    /** The answer to a measurement question before anything was measured. */
    juce::String nothingMeasuredReply();

    /** The answer to a comparison of references while only one is loaded. */
    juce::String oneReferenceReply();

    /** The note for a question typed in a view that has no question report (stereo & phase). */
    juce::String noQuestionReportNote();

    /** The topic remembered when the dismissed advice names no known topic. */
    inline constexpr const char* generalTopic = "general_advice";
}
} // namespace nuvra
