#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/ToleranceStore.h"
#include "report/ReportBuilderState.h"

namespace nuvra
{
class ReportBuilder;

/** What the stem report is written about: the working reading of one channel and how it is judged. */
struct StemReportSubject
{
    ChannelReading reading;     ///< the working reading (live reading merged with the capture's averages)
    juce::String displayName;   ///< the channel name, or "Ch n"
    juce::String stemType;      ///< the stem type of the name; empty when none matches
    juce::String genre;
};

/** The range stamp of one measure for the subject's genre and stem type; empty when the store has
    no range for it. */
juce::String stemRangeVerdict (const ToleranceStore& store, const StemReportSubject& subject, const juce::String& key,
                               double value, int decimals);

/** Merges what the capture saw of the channel into its reading: band levels, band shares and RMS
    (applyCapturedLevels), highest peak (and clipping when it clipped), mean distortion and pitch
    confidence, each only when the capture has values for it. */
void applyCaptureSummary (const ChannelCaptureSummary& summary, ChannelReading& reading);

/** Once the capture heard the channel, its band levels, band shares and RMS replace the reading's:
    the shares the split of the band energies whose means are the levels, the RMS the power mean
    of the span it was heard. Otherwise the reading stays as it is. */
void applyCapturedLevels (const ChannelCaptureSummary& summary, ChannelReading& reading);

/** The capture's highest peak replaces the reading's peak once the capture saw one, and a capture
    that went over the clip threshold marks the reading as clipping: the live values describe only
    the last block. */
void applyCapturedPeak (const ChannelCaptureSummary& summary, ChannelReading& reading);

/** The "Current measurements for ..." report of one channel; with `previous` (the channel's
    reading at its last Analyze) it ends with the changes since then. */
juce::String buildStemReport (const ToleranceStore& store, const StemReportSubject& subject,
                              const ChannelReading* previous);

/** The "CHANGES SINCE LAST ANALYZE" block from `previous` to `current`. */
juce::String buildStemChanges (const ChannelReading& previous, const ChannelReading& current);

/** The topics dismissed for a channel name, from entries "name:topic". The split is at the last
    ":", because host track names may contain colons themselves. */
juce::StringArray dismissedTopicsFor (const juce::StringArray& dismissedTopics, const juce::String& displayName);

/** The Analyze of one Reader channel: refuses a channel without live signal, otherwise writes the
    stem report, sends it as an "analyze" request and remembers what later Analyzes and the
    answer handler need. The readings and baseline that turn the next Analyze into a comparison
    are kept only once the answer arrives successfully. */
void analyzeStem (ReportBuilder& builder, int channel, const juce::String& genre);
} // namespace nuvra
