#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/ToleranceStore.h"

namespace nuvra
{
/** The range stamp of one measure: " | range a to b, ideal c -> IN" or "-> OUT, d above max" /
    "below min", all with two decimals; empty when the genre has no range for the key. The value is
    judged after rounding to two decimals. */
juce::String formatRangeVerdict (const ToleranceStore& store, const juce::String& genre, const juce::String& context,
                                 const juce::String& key, double value);

/** A band share as a level: 10·log10(share) + the snapshot's RMS; -70 below a share of 1e-6. */
float bandShareToDb (float share, const AnalysisSnapshot& snapshot);

/** The authoritative master band-balance block of a genre for the given master snapshot, with the
    instruction how the model may use it; empty when the genre has no master band ranges. */
juce::String buildMasterBandVerdicts (const ToleranceStore& store, const juce::String& genre,
                                      const AnalysisSnapshot& masterSnapshot);
} // namespace nuvra
