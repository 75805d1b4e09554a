#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/ToleranceStore.h"

namespace nuvra
{
class NuvraAudioProcessor;

/** The whole capture's loudness range and loudness spread, where the processor has them, in place
    of the snapshot's own loudness range and dynamic range. */
void applyWholeCaptureDynamics (const NuvraAudioProcessor& processor, AnalysisSnapshot& snapshot);

/** Appends one change line to `text` when |current - previous| reaches `threshold`:
    "  label: prev -> cur unit (+d)\n", one decimal each; an empty unit is left out. */
void appendDeltaLine (juce::String& text, const juce::String& label, float previous, float current,
                      float threshold, const juce::String& unit);

/** As appendDeltaLine, but the values and the change are written with two decimals: for measures
    whose threshold is finer than one decimal can show. */
void appendFineDeltaLine (juce::String& text, const juce::String& label, float previous, float current,
                          float threshold, const juce::String& unit);

/** appendDeltaLine for each of the seven band levels in dBFS, labelled with the band's name and
    `labelSuffix`. */
void appendBandDeltaLines (juce::String& text, const float* previousBandDb, const float* currentBandDb, float threshold,
                           const juce::String& labelSuffix);

/** The "Master bus readings:" block of a master snapshot, judged against the snapshot's genre.
    Ends without a line feed. */
juce::String buildMasterReadings (const ToleranceStore& store, const AnalysisSnapshot& snapshot);

/** The master-only request body (kind "master_fallback"): the snapshot's loudness, spectrum,
    dynamics, stereo field and context, with no history and empty slots. */
juce::String buildMasterFallbackRequest (const ToleranceStore& store, const AnalysisSnapshot& snapshot);
} // namespace nuvra
