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

/** Every band share of the snapshot as a level (bandShareToDb). */
std::array<float, numBands> masterBandLevels (const AnalysisSnapshot& snapshot);

/** The genre's band-balance verdict lines for the snapshot's band levels; empty when the genre has
    no master band ranges. */
juce::String masterBandBalanceVerdicts (const ToleranceStore& store, const juce::String& genre,
                                        const AnalysisSnapshot& snapshot);

/** `heading`, the band-balance verdict lines of the snapshot and `instructions` (how the model may
    use them); empty when the genre has no master band ranges. */
juce::String buildMasterBandVerdictBlock (const ToleranceStore& store, const juce::String& genre, const AnalysisSnapshot& snapshot,
                                          const char* heading, const char* instructions);

/** Whether seven band levels sit at the silence floor as a whole: the Sub band and at least three
    of the four bands from Mid up below it. A playing source that reads so had no spectrum captured. */
bool isSpectrumAtSilenceFloor (const float* bandDb);

/** The authoritative master band-balance block of a genre for the given master snapshot, with the
    instruction how the model may use it; empty when the genre has no master band ranges. */
juce::String buildMasterBandVerdicts (const ToleranceStore& store, const juce::String& genre,
                                      const AnalysisSnapshot& masterSnapshot);
} // namespace nuvra
