#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
class ReportBuilder;

/** The Analyze of the Mastering tab: the finalised master analysis (or the live master snapshot)
    with the master averages and the whole-capture loudness range and spread, judged and written
    as the Mastering report with the platform-compliance lines, `mixSummary` (the Full Mix
    section of the loaded stems), the references at the master's loudness (their stored analyses:
    one not analysed yet is left out, nothing is analysed here), the master anti-pattern flags and
    `genre`; sent as an "analyze" request with the Mastering conversation memory (the
    other tabs' summary, advice given, the project's first mastering readings, the previous
    answer and the changes since the last pass).

    Refuses, ending the busy state, when the master reads near-silence or the capture holds fewer
    than 30 master frames. Tells the builder's `onMasteringVerdict` whether the master is free of
    sample clipping and true-peak overs with a true peak at most -1 dBTP. Message thread. */
void analyzeMastering (ReportBuilder& builder, const juce::String& mixSummary, const juce::String& genre);
} // namespace nuvra
