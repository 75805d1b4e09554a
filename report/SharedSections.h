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
    when `firstAnalyzeMessageIndex` is negative), one "- " line per item; empty when none. */
juce::String buildAdviceDigest (const ChatMessages& messages, int firstAnalyzeMessageIndex);
} // namespace nuvra
