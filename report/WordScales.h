#pragma once

#include "processor/AnalysisRecords.h"

namespace nuvra
{
/** Single measures written as a number with a short English verdict word, so that the model reads
    both the value and its plain meaning. Each scale has its own threshold table; scales that look
    alike are kept apart on purpose because their reports word them differently. */

/** "23%  (-14.2 dBFS)": the share truncated to whole percent and the band level. */
juce::String formatBandShare (float share, float levelDb);

/** Loudness in LUFS with its mix-level word. */
juce::String describeLevel (float lufs);

/** Short-term level variance in dB with its compression word. */
juce::String describeDynVariance (float varianceDb);

/** Transient index with its attack word. */
juce::String describeTransient (float transientIndex);

/** Body decay in ms (whole number) with its length word, judged on the unrounded value. */
juce::String describeBodyDecay (float decayMs);

/** Stereo correlation with its width word. */
juce::String describeCorrelation (float correlation);

/** Stereo width with its word. */
juce::String describeWidth (float width);

/** The harmonic-richness word of a THD percentage; percussive sources with real transients get a
    note that their high reading is natural. */
juce::String describeThd (float thdPercent, float transientIndex, bool percussive);

/** The tonal-character word of an odd/even harmonic ratio. */
juce::String describeOddEven (float oddEvenRatio);

/** Spectral flatness as harmonic content, with the number. */
juce::String describeHarmonicContent (float flatness);

/** The flatness word the channel question uses (no number). */
juce::String describeSpectralFlatness (float flatness);

/** The delay/echo line: suppressed for pitched content, "none detected" up to 3 ms. */
juce::String describeDelayEcho (const ChannelReading& reading, float delayMs, float wet);

/** "A4 (440 Hz)"; "N/A" for 0 Hz or less. */
juce::String noteNameForFrequency (float frequencyHz);

/** Status and action words for a DC offset (a fraction of full scale), as the master readings and
    the track analysis text print them. */
struct DcOffsetVerdict
{
    const char* status;
    const char* action;
};

DcOffsetVerdict dcOffsetVerdict (float dcOffset);

/** A DC offset as every report prints it: a percentage with two decimals, or "too large to measure"
    for an offset the analysis kept at its bound (the figure would be the bound, not the offset). */
juce::String dcOffsetFigure (float dcOffset);
} // namespace nuvra
