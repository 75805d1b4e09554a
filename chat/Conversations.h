#pragma once

#include "report/AdviceEntry.h"
#include "report/AnalysisMode.h"

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The fixed texts and decisions of the chat's per-view conversations: what an empty view
    introduces itself with, what the input asks for in each view, whether an Analyze under way
    survives a change of view, and which earlier advice a channel's empty conversation starts with.
*/
namespace Conversations
{
    /** The introduction added when the chat switches to `mode` and the new conversation has no
        message counted yet; empty when the view has none. The Stems views introduce themselves only
        into an empty history; Full Mix and Mastering always do. */
    juce::String introductionFor (AnalysisMode mode, bool historyIsEmpty);

    /** The input's placeholder in `mode`; in the Stem view it names the channel (its reading's
        name, or "Ch N" when that is empty). */
    juce::String placeholderFor (AnalysisMode mode, int channel, const juce::String& channelName);

    /** Whether an Analyze that is armed, capturing or waiting for the end of a Mastering playthrough
        keeps going when the chat switches to `newMode`: only the analysis window's views leave it
        running. */
    bool captureSurvivesSwitchTo (AnalysisMode newMode, bool captureUnderWay) noexcept;

    /** The first advice of `log` that belongs to `channel` or whose topic is the channel's name
        (both trimmed and compared without case); null when there is none. */
    const AdviceEntry* findChannelAdvice (const AdviceLog& log, int channel, const juce::String& channelName);
}
} // namespace nuvra
