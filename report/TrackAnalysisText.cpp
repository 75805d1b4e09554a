/*
 * Builds the fixed-layout plain-text report of one analysis snapshot, section by section in an
 * unchanging order: header and tempo, loudness, spectral balance, dynamics, stereo, extended
 * measures, then character. Unlabelled numbers get their verdict words from local threshold
 * helpers and from WordScales. The advanced-diagnostics section appears only when at least one of
 * its measures was taken. The clipping branch replaces the harmonic-content line.
 * formatPlainNumber and formatDbTag are the number formats the block uses beside the shared
 * fixed() helper.
 */
#include "report/TrackAnalysisText.h"

#include "processor/SignalGates.h"
#include "report/JsonHelpers.h"
#include "report/NumberText.h"
#include "report/WordScales.h"

#include <sstream>

namespace nuvra
{
namespace
{
    // Labels are padded to one width so the percentages line up, and their order must match the
    // index order of bandShare and bandDb.
    const char* const bandLabels[numBands] {
        "  Sub (20-80):       ",
        "  Mud (80-300):      ",
        "  Box (300-600):     ",
        "  Mid (600-2k):      ",
        "  Presence (2-5k):   ",
        "  Harsh (5-8k):      ",
        "  Air (8k-20k):      "
    };

    // The word follows the unrounded value, so 5.4 reads as rating 5 but "compressed".
    const char* dynamicRangeWord (float dr)
    {
        if (dr <= 5.0f)  return "heavily limited (DR <= 5)";
        // The bounds are inclusive: 9.0 is "compressed" and 9.01 is "moderate".
        if (dr <= 9.0f)  return "compressed (DR 6-9)";
        if (dr <= 13.0f) return "moderate (DR 10-13)";
        return "dynamic (DR 14+)";
    }

    const char* crestWord (float crestDb)
    {
        // Each bound is strict, so a crest of exactly 12.0 dB reads as "typical commercial
        // compression".
        if (crestDb > 18.0f) return "very wide dynamics (classical / acoustic)";
        if (crestDb > 12.0f) return "well-preserved dynamics";
        if (crestDb > 8.0f)  return "typical commercial compression";
        return "heavily compressed / limited";
    }

    void appendDcOffsetLine (juce::String& t, float dcOffset)
    {
        // Status and action come from the shared DC-offset scale, so this line agrees with other
        // reports.
        const auto verdict = dcOffsetVerdict (dcOffset);
        t << "  DC offset: " << dcOffsetFigure (dcOffset) << "  Status: " << verdict.status << "  Action: " << verdict.action << "\n";
    }

    void appendAdvancedDiagnostics (juce::String& t, const AnalysisSnapshot& s)
    {
        // A second resonance alone never opens the section: it is only meaningful beside the first.
        const bool any = s.noiseFloorDb > -95.0f || s.sibilance > 0.0f || s.resonance1Hz > 0.0f
                         || s.shortRange > 0.0f || s.pitchHz > 0.0f;

        // Without any measure the whole section, heading included, is left out.
        if (! any)
            return;

        t << "\nAdvanced Diagnostics:\n";

        // The same -95 dBFS threshold as the opening test, so the section never opens with nothing
        // below it.
        if (s.noiseFloorDb > -95.0f)
            t << "  Noise floor:      " << fixed (s.noiseFloorDb, 1) << " dBFS\n";

        if (s.sibilance > 0.0f)
        {
            // The thresholds are strict: 0.55 reads "moderately bright". Each word starts with two
            // spaces, so it sits apart from the percent sign.
            const char* word = s.sibilance > 0.55f ? "  [!] brightness-heavy -- high-shelf or dynamic EQ 6-9 kHz"
                             : s.sibilance > 0.4f  ? "  moderately bright"
                                                   : "  normal";
            // A share of 0.5 prints as "50%", with no trailing decimals.
            t << "  Brightness (HF):  " << formatPlainNumber ((double) (s.sibilance * 100.0f)) << "%" << word << "\n";
        }

        if (s.resonance1Hz > 0.0f)
            t << "  Resonance 1:      " << formatPlainNumber (s.resonance1Hz) << " Hz  +" << fixed (s.resonance1Db, 1)
              << " dB  [possible narrow resonance -- verify with sweep before cutting]\n";

        // The second resonance is printed only inside a section the other measures have already
        // opened.
        if (s.resonance2Hz > 0.0f)
            t << "  Resonance 2:      " << formatPlainNumber (s.resonance2Hz) << " Hz  +" << fixed (s.resonance2Db, 1)
              << " dB  [verify with sweep]\n";

        if (s.shortRange > 0.0f)
        {
            // For example, 15 LU lies above 12 but not above 20, so it reads "(dynamic)".
            const char* word = s.shortRange > 20.0f ? "  (very dynamic)"
                             : s.shortRange > 12.0f ? "  (dynamic)"
                             : s.shortRange > 6.0f  ? "  (moderate)"
                                                    : "  (consistent)";
            t << "  Level range:      " << fixed (s.shortRange, 1) << " LU" << word << "\n";
        }

        if (s.pitchHz > 0.0f)
        {
            t << "  Pitch:            " << formatPlainNumber (s.pitchHz) << " Hz";

            // Stability is appended on the same line, and only when it was measured as positive.
            if (s.pitchStability > 0.0f)
            {
                const char* word = s.pitchStability > 50.0f ? " -- unstable/atonal"
                                 : s.pitchStability > 25.0f ? " -- slight instability"
                                                            : " -- stable";
                // The sign is built from explicit UTF-8 bytes so that the String holds the right
                // character whatever the source encoding.
                t << "  (" << juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) << formatPlainNumber (s.pitchStability)
                  << " cents" << word << ")";
            }

            t << "\n";
        }
    }

    void appendClipAndHarmonics (juce::String& t, const AnalysisSnapshot& s)
    {
        // The clipping branch returns early, so a clipped signal never gets the THD line that
        // calls harmonics natural.
        if (s.sampleClip)
        {
            t << "  [CLIPPING DETECTED] sample peak at " << fixed (s.peakDb, 1) << " dBFS -- hard clip at output ceiling\n";
            // Under clipping the true peak is always printed, with either the over or the
            // within-margin wording.
            t << "  [TRUE PEAK] " << fixed (s.truePeakDb, 1) << " dBFS"
              << (s.truePeakOver ? " -- inter-sample peaks above -1 dBTP (streaming distortion risk)\n"
                                 : " -- within -1 dBTP safety margin\n");
            t << "  Harmonic type: "
              << (s.oddEvenRatio > 1.5f ? "odd-dominant (harsh clip character)"
                  : s.oddEvenRatio < 0.7f ? "even-dominant (softer clip character)"
                                          : "balanced harmonics")
              << "\n";
            return;
        }

        t << "  Harmonic content: " << formatPlainNumber (s.thdPercent)
          << "% THD  (natural instrument timbre -- NOT distortion unless clipping is present)\n";

        // Without clipping, the true peak is printed only when it is over.
        if (s.truePeakOver)
            t << "  [TRUE PEAK] " << fixed (s.truePeakDb, 1) << " dBFS -- inter-sample peaks above -1 dBTP even without hard clipping\n";
    }
} // namespace

juce::String formatPlainNumber (double value)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.' whatever the global locale is.
    out.imbue (std::locale::classic());
    out << value;
    return juce::String (out.str());
}

juce::String formatDbTag (float levelDb)
{
    // The negated test also returns empty for NaN, along with levels at or below the
    // nothing-measured gate.
    if (! (levelDb > signalGates::nothingMeasuredDb))
        return {};

    return "  [" + fixed (levelDb, 1) + " dBFS]";
}

juce::String buildTrackAnalysisText (const AnalysisSnapshot& s, const juce::String& displayName, float bpm, const juce::String& key)
{
    juce::String t;
    // Reserved up front so the many appends do not regrow the buffer again and again.
    t.preallocateBytes (3072);

    // The warning comes first so any reader sees it before the numbers.
    if (s.lowConfidence)
        t << "[ANALYSIS QUALITY WARNING] " << s.confidenceNote << "\n"
          << "Treat the following measurements as estimates only. "
          << "Ask the engineer to load more audio or play through more content before analyzing.\n\n";

    t << "=== " << displayName << " ===\n";
    // The tempo is truncated, so 127.9 BPM prints as 127.
    t << "BPM: " << (bpm > 0.0f ? juce::String ((juce::int64) bpm) : juce::String ("--")) << "  |  Key: " << key << "\n";
    // The silence percentage is truncated too: 0.129 prints as 12%.
    t << "Analysis window: " << fixed (s.analysisSeconds, 1) << "s"
      << "  |  Spectral frames: " << juce::String (s.spectralFrames)
      << "  |  Silence: " << juce::String ((juce::int64) (s.silentFraction * 100.0f)) << "%" << "\n";

    t << "\nLoudness:\n"
      << "  LUFS: " << fixed (s.lufsShortTerm, 1) << " dB\n"
      << "  Peak: " << fixed (s.peakDb, 1) << " dBFS\n"
      << "  True Peak: " << fixed (s.truePeakDb, 1) << " dBFS\n"
      << "  RMS: " << fixed (s.rmsDb, 1) << " dB\n";

    t << "\nSpectral Balance:\n";

    for (int b = 0; b < numBands; ++b)
        t << bandLabels[b] << formatPercent (s.bandShare[b]) << "%" << formatDbTag (s.bandDb[b]) << "\n";

    // The rating is rounded for display, but the word is judged on the raw value.
    t << "\nDynamics:\n"
      << "  DR rating:       " << juce::String (juce::roundToInt (s.dynamicRange)) << "  (" << dynamicRangeWord (s.dynamicRange) << ")\n"
      << "  Transient Ratio: " << fixed (s.transientRatio, 2) << " dB\n";

    // The mono-loss flag appears only above 3 dB; at exactly 3.0 it is absent.
    t << "\nStereo:\n"
      << "  Correlation: " << fixed (s.correlation, 2) << "\n"
      << "  Width:       " << fixed (s.width, 2) << "\n"
      << "  Per-band correlation:  Sub " << fixed (s.correlationSub, 2) << "  Bass " << fixed (s.correlationBass, 2)
      << "  Mid " << fixed (s.correlationMid, 2) << "  High " << fixed (s.correlationHigh, 2) << "\n"
      << "  Mono fold loss: " << fixed (s.monoFoldLoss, 1) << " dB"
      << (s.monoFoldLoss > 3.0f ? "  [!] heavy mono cancellation" : "") << "\n";

    t << "\nExtended:\n"
      << "  LRA:              " << fixed (s.loudnessRange, 1) << " LU\n"
      << "  LUFS short max:   " << fixed (s.lufsShortTermMax, 1) << " LUFS\n"
      << "  LUFS short min:   " << fixed (s.lufsShortTermMin, 1) << " LUFS\n"
      << "  Spectral slope:   " << fixed (s.spectralSlope, 1) << " dB/oct\n";
    // The DC line closes the Extended section before the optional diagnostics.
    appendDcOffsetLine (t, s.dcOffset);

    appendAdvancedDiagnostics (t, s);

    t << "\nDynamics & Character:\n"
      << "  Crest factor:  " << fixed (s.crestDb, 1) << " dB" << "  (" << crestWord (s.crestDb) << ")\n";

    // Clipping or harmonic lines end the block, each with its own trailing line feed.
    appendClipAndHarmonics (t, s);
    return t;
}
} // namespace nuvra
