#pragma once

#include "editor/VisualAdviceModel.h"
#include "processor/AnalysisRecords.h"
#include "processor/ChosenStemTypes.h"
#include "processor/ToleranceStore.h"
#include "report/AnalysisMode.h"

#include <map>
#include <vector>

namespace nuvra
{
/** The content of the visual advice view for the current view of the mix: the measurements kept by
    its last analysis judged against the genre's tolerance ranges, or the text that invites an
    analysis when there is nothing to show. Plain values, built without a window. */
struct VisualRowsContent
{
    /** Not empty when there is nothing to draw: the view then shows only this text. */
    juce::String emptyText;
    juce::String title, subtitle, footer;
    std::vector<AdviceRow> rows;
    std::vector<AdviceBar> bars;
};

/** What the rows are built from: the chat panel's view and the snapshots its last analyses kept. */
struct VisualRowsSources
{
    AnalysisMode mode = AnalysisMode::stemsOverview;
    int channel = -1;
    int stemChannel = -1;
    juce::String genre;
    const std::map<int, ChannelReading>& stemSnapshots;
    const std::map<int, ChannelReading>& fullMixSnapshots;
    const AnalysisSnapshot& masteringSnapshot;
    bool hasMasteringSnapshot = false;
    /** The project's stem-type choices, which win over the knowledge base's for their names. */
    ChosenStemTypes chosenStemTypes {};
};

namespace VisualRows
{
    /** A value with exactly `decimals` decimals, or rounded to a whole number when decimals is 0
        or less. */
    juce::String formatValue (float value, int decimals);

    /** A summary card judged against `range`: "target min to max" and in range (edges included),
        else out by how much; "no genre target" without a range. */
    AdviceRow makeTargetRow (const juce::String& label, float value, int decimals, const ToleranceRange& range);

    /** The content for the view in `sources` (Stem and the Stems overview, Full Mix or Mastering). */
    VisualRowsContent build (const VisualRowsSources& sources, const ToleranceStore& store);
} // namespace VisualRows
} // namespace nuvra
