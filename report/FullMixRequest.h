#pragma once

#include "processor/AnalysisRecords.h"
#include "report/RequestSender.h"

#include <map>

namespace nuvra
{
class ReportBuilder;

/** The "CHANGES SINCE LAST ANALYZE" block of a Full Mix pass: per channel that was in the last
    pass and is active now, the measures that moved by their thresholds. `current` holds the
    averaged readings of the channels active now. */
juce::String buildFullMixChanges (const std::map<int, ChannelReading>& previous,
                                  const std::map<int, ChannelReading>& current);

/** The Analyze of the views that look at more than one channel: a report of every active channel
    with the conversation memory (advice given, saved first report, previous answer, changes since
    the last pass), sent as an "analyze" request. Without any active channel the master bus is
    analysed on its own instead; without signal on any channel it only says so. The readings,
    baseline and master snapshot that make the next pass a comparison are kept only once the
    answer arrives successfully. */
void analyzeFullMix (ReportBuilder& builder);
} // namespace nuvra
