/*
 * Turns a master-bus AnalysisSnapshot into text: the readings block for the mastering prompt, a
 * master-only request body, and change lines that compare two snapshots. buildMasterReadings joins
 * five section builders in a fixed order (loudness, spectrum, dynamics, stereo, range and tone),
 * judging stereo values and band balance against the snapshot's genre through the ToleranceStore.
 * The three public delta helpers all go through appendChange and differ only in decimal count or
 * in looping over the bands. analyzeMastering calls applyWholeCaptureDynamics before the readings
 * are built, so the LRA and dynamic-range figures are the whole-capture values when the processor
 * has them.
 */
#include "report/MasterReadings.h"

#include "processor/NuvraAudioProcessor.h"
#include "processor/SignalGates.h"
#include "report/JsonHelpers.h"
#include "report/NumberText.h"
#include "report/RequestBody.h"
#include "report/TargetJudging.h"
#include "report/WordScales.h"

#include <cmath>

namespace nuvra
{
namespace
{
    void appendChange (juce::String& text, const juce::String& label, float previous, float current,
                       float threshold, const juce::String& unit, int decimals)
    {
        // d is current minus previous, so a rise prints a leading "+" and a fall keeps the minus
        // sign; e.g. 2.0 -> 2.7 with threshold 0.5 and one decimal gives "  label: 2.0 -> 2.7
        // (+0.7)".
        const auto d = current - previous;

        // The negated >= means a NaN difference, which fails every comparison, is skipped rather
        // than printed, while a change exactly equal to the threshold is printed.
        if (! (std::abs (d) >= threshold))
            return;

        text << "  " << label << ": " << juce::String (previous, decimals) << " -> " << juce::String (current, decimals);

        if (unit.isNotEmpty())
            text << " " << unit;

        text << " (" << (d > 0.0f ? "+" : "") << juce::String (d, decimals) << ")\n";
    }

    juce::String masterVerdict (const ToleranceStore& store, const AnalysisSnapshot& s, const char* key, float value)
    {
        // Every master verdict is looked up under the "master" section for the snapshot's genre,
        // so `key` has to match a tolerance name there such as "stereo_correlation".
        return formatRangeVerdict (store, s.genre, "master", key, value);
    }

    /** The band-share-weighted mean of the band centres, in Hz; 0 without any share. */
    double spectralCentroidHz (const AnalysisSnapshot& s)
    {
        // Accumulated in double; dividing by the summed shares means they need not add up to 1,
        // e.g. 0.5 at a 100 Hz centre and 0.5 at 1000 Hz gives 550 Hz.
        double weighted = 0.0, total = 0.0;

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            weighted += (double) s.bandShare[b] * BandTable::centresHz[b];
            total += (double) s.bandShare[b];
        }

        return total > 0.0 ? weighted / total : 0.0;
    }

    /** Which side is louder, or "" inside the dead zone between balanced and a clear lean. */
    const char* lrImbalanceNote (float imbalanceDb)
    {
        // Positive values mean the left side is louder; e.g. 0.3 dB gives "balanced", 1.0 dB or
        // -1.0 dB give "" and -2.0 dB gives "right louder".
        if (std::abs (imbalanceDb) < 0.5f)
            return "  (balanced)";
        if (imbalanceDb > 1.5f)
            return "  (left louder)";
        if (imbalanceDb < -1.5f)
            return "  (right louder)";
        return "";
    }

    //==============================================================================================
    juce::String loudnessLines (const AnalysisSnapshot& s)
    {
        juce::String t;
        t << "Master bus readings:\n"
          << "  LUFS short-term:  " << dec1 (s.lufsShortTerm) << "\n"
          << "  LUFS integrated:  " << dec1 (s.lufsIntegrated) << "\n"
          << "  Peak:             " << dec1 (s.peakDb) << " dBFS";

        // Both flags go on the Peak line before its line feed, so clipping and a true-peak over
        // can share one line.
        if (s.sampleClip)
            t << "  [!] CLIPPING";

        if (s.truePeakOver)
            t << "  [!] TRUE PEAK > -1 dBTP";

        t << "\n"
          << "  RMS:              " << dec1 (s.rmsDb) << " dBFS\n";
        return t;
    }

    juce::String spectralLines (const ToleranceStore& store, const AnalysisSnapshot& s)
    {
        // Padded to one width so the percentages line up; the order has to match the band index
        // order of bandShare and masterBandLevels.
        static constexpr const char* bandLabels[numBands] {
            "    Sub   (20-80 Hz):    ", "    Mud   (80-300 Hz):   ", "    Box   (300-600 Hz):  ",
            "    Mid   (600 Hz-2 kHz):", "    Pres  (2-5 kHz):     ", "    Harsh (5-8 kHz):     ",
            "    Air   (above 8 kHz): "
        };

        const auto levels = masterBandLevels (s);
        juce::String t ("  Spectral:\n");

        for (size_t b = 0; b < (size_t) numBands; ++b)
            t << bandLabels[b] << formatPercent (s.bandShare[b]) << "% (" << dec1 (levels[b]) << " dBFS)\n";

        // Fires only when every band sits at the silence floor while RMS is above -40 dBFS, i.e.
        // there was signal but no spectrum; a master quiet at or below -40 dBFS RMS gets no
        // warning.
        if (isSpectrumAtSilenceFloor (levels.data()) && s.rmsDb > -40.0f)
            t << "  [ANALYSIS QUALITY WARNING] The entire FFT spectrum is at the silence floor on a master bus whose RMS "
                 "reads active. The capture window did not produce frequency data -- likely a very short capture, the "
                 "Reader was just instantiated, or DSP wasn't running yet. Ask the engineer to play the master through "
                 "5+ seconds of music and re-analyse.\n";

        // Added after a blank line only when non-empty, so a genre without band-balance rules adds
        // nothing here.
        if (const auto verdicts = masterBandBalanceVerdicts (store, s.genre, s); verdicts.isNotEmpty())
            t << "\n" << verdicts;

        return t;
    }

    juce::String dynamicsLines (const AnalysisSnapshot& s)
    {
        juce::String t;
        t << "  Dynamic range:    " << dec1 (s.dynamicRange) << " dB\n"
          << "  Transient ratio:  " << dec1 (s.transientRatio) << "\n"
          << "  Crest factor:     " << dec1 (s.crestDb) << " dB\n"
          << "  True peak:        " << dec1 (s.truePeakDb) << " dBTP";

        if (s.truePeakOver)
            t << "  [!] EXCEEDS -1 dBTP";

        t << "\n";
        return t;
    }

    juce::String stereoLines (const ToleranceStore& store, const AnalysisSnapshot& s)
    {
        juce::String t;
        // Each verdict follows its value on the same line; note that the "Bass" row is judged
        // under the "correlation_low_mid" key.
        t << "  Stereo corr:      " << dec2 (s.correlation) << masterVerdict (store, s, "stereo_correlation", s.correlation) << "\n"
          << "  Stereo width:     " << dec2 (s.width) << masterVerdict (store, s, "stereo_width", s.width) << "\n"
          << "  L/R imbalance:    " << dec1 (s.lrImbalance) << " dB" << lrImbalanceNote (s.lrImbalance) << "\n"
          << "  Per-band corr:\n"
          << "    Sub  " << dec2 (s.correlationSub) << masterVerdict (store, s, "correlation_sub", s.correlationSub) << "\n"
          << "    Bass " << dec2 (s.correlationBass) << masterVerdict (store, s, "correlation_low_mid", s.correlationBass) << "\n"
          << "    Mid  " << dec2 (s.correlationMid) << masterVerdict (store, s, "correlation_mid", s.correlationMid) << "\n"
          << "    High " << dec2 (s.correlationHigh) << masterVerdict (store, s, "correlation_high", s.correlationHigh) << "\n"
          << "  Mono fold loss:   " << dec1 (s.monoFoldLoss) << " dB";

        // A mono fold loss above 3 dB is flagged; exactly 3 dB is not.
        if (s.monoFoldLoss > 3.0f)
            t << "  [!] heavy mono cancellation";

        t << "\n";
        return t;
    }

    juce::String rangeAndToneLines (const AnalysisSnapshot& s)
    {
        juce::String t;
        t << "  LRA:              " << dec1 (s.loudnessRange) << " LU";

        // An LRA under 0.1 LU is taken as too few captured windows rather than a flat track; the
        // number is still printed before the warning.
        if (s.loudnessRange < 0.1f)
            t << "  [LRA UNRELIABLE: too few audio windows captured -- do not use for compression decisions]";

        t << "\n"
          << "  LUFS short max:   " << dec1 (s.lufsShortTermMax) << " LUFS\n"
          << "  LUFS short min:   " << dec1 (s.lufsShortTermMin) << " LUFS\n";

        // A slope of exactly zero on a playing master means the finalisation never ran.
        if (s.spectralSlope == 0.0f && s.lufsIntegrated > signalGates::noSignalLufs)
            t << "  Spectral slope:   [UNAVAILABLE -- re-analyze to capture valid data]\n";
        else
            t << "  Spectral slope:   " << dec1 (s.spectralSlope) << " dB/oct\n";

        const auto dc = dcOffsetVerdict (s.dcOffset);
        // dcOffsetVerdict supplies both the status and the action written after the figure on the
        // same line.
        t << "  DC offset:        " << dcOffsetFigure (s.dcOffset) << "  Status: " << dc.status << "  Action: " << dc.action << "\n"
          << "  Spectral centroid: " << juce::String ((juce::int64) spectralCentroidHz (s)) << " Hz\n";
        return t;
    }
} // namespace

void applyWholeCaptureDynamics (const NuvraAudioProcessor& processor, AnalysisSnapshot& snapshot)
{
    // A negative value from the processor means no whole-capture figure, so the snapshot keeps its
    // own; zero is accepted and does replace it.
    if (const float range = processor.masterLoudnessRange.load(); range >= 0.0f)
        snapshot.loudnessRange = range;

    if (const float spread = processor.loudnessSpread.load(); spread >= 0.0f)
        snapshot.dynamicRange = spread;
}

void appendDeltaLine (juce::String& text, const juce::String& label, float previous, float current,
                      float threshold, const juce::String& unit)
{
    appendChange (text, label, previous, current, threshold, unit, 1);
}

void appendFineDeltaLine (juce::String& text, const juce::String& label, float previous, float current,
                          float threshold, const juce::String& unit)
{
    appendChange (text, label, previous, current, threshold, unit, 2);
}

void appendBandDeltaLines (juce::String& text, const float* previousBandDb, const float* currentBandDb, float threshold,
                           const juce::String& labelSuffix)
{
    // Both arrays must hold numBands values; each label is the band's name plus the suffix, e.g. "
    // band" from the mastering change list, and each band is tested against the same threshold on
    // its own.
    for (int b = 0; b < numBands; ++b)
        appendDeltaLine (text, BandTable::names[(size_t) b] + labelSuffix, previousBandDb[b], currentBandDb[b], threshold, "dBFS");
}

juce::String buildMasterReadings (const ToleranceStore& store, const AnalysisSnapshot& s)
{
    // Every section ends with a line feed, so the genre and skill line follows directly and the
    // block ends without one.
    return loudnessLines (s) + spectralLines (store, s) + dynamicsLines (s) + stereoLines (store, s) + rangeAndToneLines (s)
         + "  Genre: " + s.genre + "  |  Skill: " + s.skillLevel;
}

juce::String buildMasterFallbackRequest (const ToleranceStore& store, const AnalysisSnapshot& s)
{
    // These labels differ from spectralLines' (Air reads 8k-20k Hz here); both tables follow the
    // same band order.
    static constexpr const char* bandLabels[numBands] {
        "  Sub (20-80 Hz):      ", "  Mud (80-300 Hz):     ", "  Box (300-600 Hz):    ", "  Mid (600-2000 Hz):   ",
        "  Presence (2k-5k Hz): ", "  Harsh (5k-8k Hz):    ", "  Air (8k-20k Hz):     "
    };

    juce::String t;
    t << "Please give me a full NUVRA advisory analysis of my master bus. Here are the current real-time measurements:\n\n"
      << "LOUDNESS:\n"
      << "  LUFS short-term: " << dec1 (s.lufsShortTerm) << " LUFS\n"
      << "  LUFS integrated: " << dec1 (s.lufsIntegrated) << " LUFS\n"
      << "  Peak: " << dec1 (s.peakDb) << " dBFS" << (s.sampleClip ? " [CLIPPING]" : "") << "\n"
      << "  True peak: " << dec1 (s.truePeakDb) << " dBTP" << (s.truePeakOver ? " [EXCEEDS -1 dBTP]" : "") << "\n"
      << "  RMS: " << dec1 (s.rmsDb) << " dBFS\n\n"
      << "SPECTRAL BALANCE (% of total energy):\n";

    for (size_t b = 0; b < (size_t) numBands; ++b)
        t << bandLabels[b] << formatPercent (s.bandShare[b]) << (b + 1 == (size_t) numBands ? "%\n\n" : "%\n");

    // Below 4 reads "transients crushed", above 12 "very punchy", and 4 through 12 inclusive
    // "normal".
    const char* transientWord = s.transientRatio < 4.0f ? "transients crushed"
                              : s.transientRatio > 12.0f ? "very punchy"
                                                         : "normal";

    t << "DYNAMICS:\n"
      << "  Dynamic range: " << dec1 (s.dynamicRange) << " dB\n"
      << "  Transient ratio: " << dec1 (s.transientRatio) << " (" << transientWord << ")\n\n"
      << "STEREO FIELD:\n"
      << "  Correlation: " << dec2 (s.correlation) << masterVerdict (store, s, "stereo_correlation", s.correlation)
      << (s.correlation < 0.0f ? "  [!] PHASE CANCELLATION" : s.correlation < 0.3f ? "  [mono compat risk]" : "") << "\n"
      << "  Width: " << dec2 (s.width) << masterVerdict (store, s, "stereo_width", s.width) << "\n\n"
      << "CONTEXT:\n"
      << "  Genre: " << s.genre << "\n"
      << "  Engineer skill level: " << s.skillLevel;

    // No history: the master-only request stands on its own.
    return buildRequestBody ({}, t, RequestKind::masterFallback, {});
}
} // namespace nuvra
