#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/ChosenStemTypes.h"
#include "processor/ToleranceStore.h"

namespace nuvra
{
/** A threshold of the anti-pattern rules: the knowledge base's value for `key` when it has a
    number there, else the built-in default. */
float antiPatternThreshold (const ToleranceStore& store, const juce::String& key, float defaultValue);

/** The master-bus anti-pattern block (over-limiting, true peak, phase, mud, bright top, crushed
    LRA, DC offset) with its heading; empty when no rule fires. */
juce::String buildMasterAntiPatterns (const ToleranceStore& store, const AnalysisSnapshot& snapshot, const juce::String& genre);

/** The per-channel anti-pattern block (sample-pack sheen, kick HPF, over-compressed vocal,
    brick-walled stem, wide bass, lost drum transient, dull lead) with its heading; the rules a
    channel gets follow from its name as shown. The kick HPF rule never contradicts the range
    verdict of the kick's Sub share: it needs that share below its range (or no range), judged with
    the stem type the reports beside it use (`chosen`'s classification of the name, so the user's
    choice when there is one). Empty when no rule fires. */
juce::String buildStemAntiPatterns (const ToleranceStore& store, const ChannelReading& reading,
                                    const juce::String& channelName, const juce::String& genre,
                                    const ChosenStemTypes& chosen = {});
} // namespace nuvra
