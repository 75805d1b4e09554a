#pragma once

#include "processor/AnalysisRecords.h"

namespace nuvra
{
/** The fixed-layout text block of one analysed track (a stem or reference file, or a summed mix):
    every measure labelled, verdict words by fixed thresholds, clipping, true-peak and
    low-confidence flags. A pure function of its arguments: any thread, no locks.

    `bpm` of 0 or less means no tempo was found; `key` may be empty. The block ends with a line
    feed; callers add their own separators. */
juce::String buildTrackAnalysisText (const AnalysisSnapshot& snapshot, const juce::String& displayName,
                                     float bpm, const juce::String& key);

/** "  [-12.3 dBFS]" for a band level above -69 dB, else the empty text. */
juce::String formatDbTag (float levelDb);

/** A number as a standard stream writes a double by default: up to six significant digits,
    no trailing zeros (440 and 123.457). */
juce::String formatPlainNumber (double value);
} // namespace nuvra
