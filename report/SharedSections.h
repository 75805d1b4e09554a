#pragma once

#include "report/AdviceEntry.h"
#include "report/ChatMessage.h"

namespace nuvra
{
/** One line of at most `maxItems` items of an earlier answer joined by " | ": bracket citations and
    bullets, with a leading plain sentence taken only while nothing else was found yet. */
juce::String summarizePreviousAnswer (const juce::String& answer, int maxItems);

/** What the Stems and Full Mix tabs already addressed this session, so the model treats those
    points as handled upstream; empty when nothing was covered yet. */
juce::String buildCrossTabSummary (const AdviceLog& adviceLog, const juce::String& lastFullMixAnswer);

/** The advice the assistant gave since the conversation's first Analyze (the whole conversation
    when `firstAnalyzeMessageIndex` is negative), one "- " line per item; empty when none. The
    capture prompts and the views' introductions are not advice and are left out. */
juce::String buildAdviceDigest (const ChatMessages& messages, int firstAnalyzeMessageIndex);

//==================================================================================================
// The conversation memory of the Analyze requests (slots "advice", "baseline" and "prev")

/** "ADVICE ALREADY GIVEN SINCE LAST ANALYZE:" with `digest`; empty when the digest is. */
juce::String buildAdviceGivenSection (const juce::String& digest);

/** The project's first report restored from the saved state, for the first Analyze of this
    session: "BASELINE (the engineer's FIRST <whichAnalyze>, restored ...):" with `savedBaseline`;
    empty when nothing was saved or this view was analysed before. */
juce::String buildBaselineSection (const juce::String& whichAnalyze, const juce::String& savedBaseline, bool analysedBefore);

/** What the assistant answered at the last pass: `heading` with the answer cut to 900 characters
    (" [...]" marks a cut); empty without an answer or before a second pass. */
juce::String buildPreviousAnswerSection (const juce::String& heading, const juce::String& answer, bool analysedBefore);
} // namespace nuvra
