/*
 * Pins the plain-text report that buildTrackAnalysisText renders from an AnalysisSnapshot, a
 * section name, a tempo and a key, along with the formatPercent, formatDbTag and formatPlainNumber
 * helpers it uses. One golden test compares the whole block for a snapshot built so every optional
 * line fires. The smaller tests start from a default snapshot and change a few fields, so each one
 * isolates a single rule: a threshold, a status table, a wording switch, or when a section appears
 * at all.
 */
#include "processor/MeasureBounds.h"
#include "report/JsonHelpers.h"
#include "report/TrackAnalysisText.h"

#include <gtest/gtest.h>

namespace nuvra
{
namespace
{
    // Each value is chosen to cross a threshold: lowConfidence adds the warning header, sampleClip
    // and truePeakOver add the clipping lines, and an oddEvenRatio of 1.6 selects the odd-dominant
    // wording.
    AnalysisSnapshot makeClippingMaster()
    {
        AnalysisSnapshot s;
        s.lufsShortTerm = -8.04f;
        s.lufsIntegrated = -8.5f;
        s.peakDb = -0.1f;
        s.truePeakDb = 0.6f;
        s.rmsDb = -9.25f;
        // Shares below 10% keep one decimal (0.034 gives 3.4%), and the rest are whole numbers
        // (0.456 gives 46%). 0.0999 prints as 10.0%, so the precision is chosen from the unrounded
        // 9.99.
        const float shares[numBands] { 0.034f, 0.456f, 0.125f, 0.0999f, 0.2f, 0.05f, 0.0351f };
        // The Mid level of -69.0 prints no dB tag, while Air at -68.9 keeps its tag, so the tag
        // cutoff sits exactly at -69.
        const float levels[numBands] { -23.9f, -12.66f, -18.0f, -69.0f, -16.2f, -22.3f, -68.9f };
        std::copy (std::begin (shares), std::end (shares), s.bandShare);
        std::copy (std::begin (levels), std::end (levels), s.bandDb);
        s.dynamicRange = 6.5f;
        s.transientRatio = 7.126f;
        s.correlation = 0.834f;
        s.width = 0.4f;
        s.correlationSub = 0.99f;
        s.correlationBass = 0.95f;
        s.correlationMid = 0.8f;
        s.correlationHigh = 0.61f;
        s.monoFoldLoss = 3.2f;
        s.loudnessRange = 4.25f;
        s.lufsShortTermMax = -6.9f;
        s.lufsShortTermMin = -12.0f;
        s.spectralSlope = -4.46f;
        s.dcOffset = 0.0075f;
        s.noiseFloorDb = -80.0f;
        s.sibilance = 0.6f;
        // Printed as 123.457 by formatPlainNumber, which keeps at most three decimals and drops
        // trailing zeros.
        s.resonance1Hz = 123.4567f;
        s.resonance1Db = 6.1f;
        s.resonance2Hz = 440.0f;
        s.resonance2Db = 4.0f;
        s.shortRange = 13.0f;
        s.pitchHz = 110.0f;
        s.pitchStability = 30.0f;
        s.crestDb = 9.25f;
        s.sampleClip = true;
        s.truePeakOver = true;
        s.oddEvenRatio = 1.6f;
        s.analysisSeconds = 30.0f;
        s.spectralFrames = 1290;
        s.silentFraction = 0.129f;
        s.lowConfidence = true;
        s.confidenceNote = "Low confidence: short file.";
        return s;
    }
} // namespace

TEST (TrackAnalysisText, GoldenBlockOfAClippingTrack)
{
    // A tempo of 127.9 prints as BPM 127, so the tempo is cut to a whole number rather than
    // rounded.
    const auto text = buildTrackAnalysisText (makeClippingMaster(), "Ref 1 (club)", 127.9f, "A Minor");

    // The sign before "30 cents" is appended as a separate UTF-8 sequence through
    // CharPointer_UTF8, so juce reads those bytes as UTF-8 rather than as a plain char literal.
    // Silence of 0.129 shows as 12%, and DR 6.5 shows as 6.
    const juce::String expected = juce::String (
        "[ANALYSIS QUALITY WARNING] Low confidence: short file.\n"
        "Treat the following measurements as estimates only. Ask the engineer to load more audio or play through more content before analyzing.\n\n"
        "=== Ref 1 (club) ===\n"
        "BPM: 127  |  Key: A Minor\n"
        "Analysis window: 30.0s  |  Spectral frames: 1290  |  Silence: 12%\n"
        "\nLoudness:\n"
        "  LUFS: -8.0 dB\n"
        "  Peak: -0.1 dBFS\n"
        "  True Peak: 0.6 dBFS\n"
        "  RMS: -9.2 dB\n"
        "\nSpectral Balance:\n"
        "  Sub (20-80):       3.4%  [-23.9 dBFS]\n"
        "  Mud (80-300):      46%  [-12.7 dBFS]\n"
        "  Box (300-600):     12%  [-18.0 dBFS]\n"
        "  Mid (600-2k):      10.0%\n"
        "  Presence (2-5k):   20%  [-16.2 dBFS]\n"
        "  Harsh (5-8k):      5.0%  [-22.3 dBFS]\n"
        "  Air (8k-20k):      3.5%  [-68.9 dBFS]\n"
        "\nDynamics:\n"
        "  DR rating:       6  (compressed (DR 6-9))\n"
        "  Transient Ratio: 7.13 dB\n"
        "\nStereo:\n"
        "  Correlation: 0.83\n"
        "  Width:       0.40\n"
        "  Per-band correlation:  Sub 0.99  Bass 0.95  Mid 0.80  High 0.61\n"
        "  Mono fold loss: 3.2 dB  [!] heavy mono cancellation\n"
        "\nExtended:\n"
        "  LRA:              4.2 LU\n"
        "  LUFS short max:   -6.9 LUFS\n"
        "  LUFS short min:   -12.0 LUFS\n"
        "  Spectral slope:   -4.5 dB/oct\n"
        "  DC offset: 0.75%  Status: Slight Offset  Action: Monitor\n"
        "\nAdvanced Diagnostics:\n"
        "  Noise floor:      -80.0 dBFS\n"
        "  Brightness (HF):  60%  [!] brightness-heavy -- high-shelf or dynamic EQ 6-9 kHz\n"
        "  Resonance 1:      123.457 Hz  +6.1 dB  [possible narrow resonance -- verify with sweep before cutting]\n"
        "  Resonance 2:      440 Hz  +4.0 dB  [verify with sweep]\n"
        "  Level range:      13.0 LU  (dynamic)\n"
        "  Pitch:            110 Hz  (")
        + juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"))
        + "30 cents -- slight instability)\n"
          "\nDynamics & Character:\n"
          "  Crest factor:  9.2 dB  (typical commercial compression)\n"
          "  [CLIPPING DETECTED] sample peak at -0.1 dBFS -- hard clip at output ceiling\n"
          "  [TRUE PEAK] 0.6 dBFS -- inter-sample peaks above -1 dBTP (streaming distortion risk)\n"
          "  Harmonic type: odd-dominant (harsh clip character)\n";

    // The match covers the full string, so any change to spacing, column padding or section order
    // fails this test.
    EXPECT_EQ (text, expected);
}

// A default snapshot shows the fallbacks. Tempo 0 prints "--", and an empty key leaves "Key: "
// with its trailing space. Zero band shares print 0.0% with no dB tag. Advanced Diagnostics is
// left out. Because sampleClip is off, the block ends with the THD line instead of the clipping
// lines.
TEST (TrackAnalysisText, DefaultSnapshotWithoutTempo)
{
    const auto text = buildTrackAnalysisText (AnalysisSnapshot(), "Full Mix", 0.0f, {});

    EXPECT_FALSE (text.contains ("QUALITY WARNING"));
    EXPECT_TRUE (text.startsWith ("=== Full Mix ===\nBPM: --  |  Key: \n"));
    EXPECT_TRUE (text.contains ("  Sub (20-80):       0.0%\n  Mud (80-300):      0.0%\n"));
    EXPECT_TRUE (text.contains ("  DR rating:       0  (heavily limited (DR <= 5))\n"));
    EXPECT_TRUE (text.contains ("Status: Healthy  Action: None\n"));
    EXPECT_FALSE (text.contains ("Advanced Diagnostics"));
    EXPECT_TRUE (text.contains ("(heavily compressed / limited)\n"));
    EXPECT_TRUE (text.endsWith ("  Harmonic content: 0% THD  (natural instrument timbre -- NOT distortion unless clipping is present)\n"));
    EXPECT_FALSE (text.contains ("[TRUE PEAK]"));
}

TEST (TrackAnalysisText, DynamicRangeRatingAndWordFollowDifferentValues)
{
    // The number is rounded (9.6 gives 10), but the word is picked from the raw value. So 9.4
    // reads moderate and 5.4 reads compressed. The boundaries at 5 and 9 belong to the lower word.
    const struct { float dr; const char* line; } cases[] {
        { 9.0f, "  DR rating:       9  (compressed (DR 6-9))\n" },
        { 9.4f, "  DR rating:       9  (moderate (DR 10-13))\n" }, // the word reads the unrounded 9.4
        { 9.6f, "  DR rating:       10  (moderate (DR 10-13))\n" },
        { 5.4f, "  DR rating:       5  (compressed (DR 6-9))\n" },
        { 6.5f, "  DR rating:       6  (compressed (DR 6-9))\n" },
        { 13.5f, "  DR rating:       14  (dynamic (DR 14+))\n" },
        { 5.0f, "  DR rating:       5  (heavily limited (DR <= 5))\n" },
    };

    for (const auto& c : cases)
    {
        AnalysisSnapshot s;
        s.dynamicRange = c.dr;
        // Streaming c.dr names the failing case in the gtest output.
        EXPECT_TRUE (buildTrackAnalysisText (s, "x", 0.0f, {}).contains (c.line)) << c.dr;
    }
}

TEST (TrackAnalysisText, PercentagesAndDbTags)
{
    // 0.375 gives 38, and 0.0 keeps one decimal as "0.0" because it falls below 10%.
    const struct { float share; const char* text; } percents[] {
        { 0.034f, "3.4" }, { 0.456f, "46" }, { 0.0999f, "10.0" }, { 0.125f, "12" }, { 0.375f, "38" }, { 0.0f, "0.0" }
    };

    for (const auto& p : percents)
        EXPECT_EQ (formatPercent (p.share), juce::String (p.text)) << p.share;

    // The tag starts with two spaces and shows one decimal. -68.96 still gets a tag (shown as
    // -69.0) while -69.0 itself gets none, so the cutoff compares the unrounded level.
    EXPECT_EQ (formatDbTag (-12.0f), "  [-12.0 dBFS]");
    EXPECT_EQ (formatDbTag (-68.96f), "  [-69.0 dBFS]");
    EXPECT_EQ (formatDbTag (-69.0f), "");
    EXPECT_EQ (formatPlainNumber (123.4567), "123.457");
    EXPECT_EQ (formatPlainNumber (440.0), "440");
    EXPECT_EQ (formatPlainNumber (0.5), "0.5");
}

TEST (TrackAnalysisText, DcOffsetStatusTable)
{
    // The percent has two decimals. The bands run: below about 0.5% Healthy, 0.75% Slight, 1.5%
    // Noticeable, 2% Excessive. At measureBounds::largestRatio the number is replaced by "too
    // large to measure".
    const struct { float dc; const char* tail; } cases[] {
        { 0.0049f, "0.49%  Status: Healthy  Action: None\n" },
        { 0.0075f, "0.75%  Status: Slight Offset  Action: Monitor\n" },
        { 0.015f, "1.50%  Status: Noticeable Offset  Action: Consider DC offset removal\n" },
        { 0.02f, "2.00%  Status: Excessive  Action: Run DC offset removal\n" },
        // Where the analysis keeps an offset beyond what it can measure.
        { measureBounds::largestRatio, "too large to measure  Status: Excessive  Action: Run DC offset removal\n" },
    };

    for (const auto& c : cases)
    {
        AnalysisSnapshot s;
        s.dcOffset = c.dc;
        EXPECT_TRUE (buildTrackAnalysisText (s, "x", 0.0f, {}).contains (juce::String ("  DC offset: ") + c.tail)) << c.dc;
    }
}

// A -95 dB noise floor and a second resonance do not open the section by themselves. A detected
// pitch does open it. The noise floor line then stays out, and a pitch stability of 0 prints the
// pitch with no cents suffix.
TEST (TrackAnalysisText, AdvancedDiagnosticsOpenOnlyOnTheirOwnConditions)
{
    AnalysisSnapshot s;
    s.noiseFloorDb = -95.0f;
    s.resonance2Hz = 900.0f;
    EXPECT_FALSE (buildTrackAnalysisText (s, "x", 0.0f, {}).contains ("Advanced Diagnostics")) << "-95 and a second resonance alone";

    s.pitchHz = 220.0f;
    const auto text = buildTrackAnalysisText (s, "x", 0.0f, {});
    EXPECT_TRUE (text.contains ("\nAdvanced Diagnostics:\n  Resonance 2:      900 Hz  +0.0 dB  [verify with sweep]\n  Pitch:            220 Hz\n"));

    // Brightness of 45% reads "moderately bright" without the [!] flag that 60% gets. A level
    // range of 3 LU reads consistent, against dynamic at 13 LU.
    s.sibilance = 0.45f;
    s.shortRange = 3.0f;
    const auto more = buildTrackAnalysisText (s, "x", 0.0f, {});
    EXPECT_TRUE (more.contains ("  Brightness (HF):  45%  moderately bright\n"));
    EXPECT_TRUE (more.contains ("  Level range:      3.0 LU  (consistent)\n"));
}

// A true peak of -1.5 dBFS stays inside the -1 dBTP margin even when sampleClip is set. An
// oddEvenRatio below 1 selects even-dominant.
TEST (TrackAnalysisText, TruePeakAndQualityWarningLines)
{
    AnalysisSnapshot clip;
    clip.sampleClip = true;
    clip.truePeakDb = -1.5f;
    clip.oddEvenRatio = 0.5f;
    const auto clipped = buildTrackAnalysisText (clip, "x", 0.0f, {});
    EXPECT_TRUE (clipped.contains ("  [TRUE PEAK] -1.5 dBFS -- within -1 dBTP safety margin\n"));
    EXPECT_TRUE (clipped.contains ("  Harmonic type: even-dominant (softer clip character)\n"));

    AnalysisSnapshot over;
    over.truePeakOver = true;
    over.truePeakDb = -0.4f;
    over.thdPercent = 1.25f;
    // lowConfidence with an empty confidenceNote still prints the header, leaving only a space
    // before the newline. With truePeakOver but no sample clip, the report ends with the "even
    // without hard clipping" wording.
    over.lowConfidence = true;
    const auto text = buildTrackAnalysisText (over, "x", 0.0f, {});
    EXPECT_TRUE (text.startsWith ("[ANALYSIS QUALITY WARNING] \nTreat the following"));
    EXPECT_TRUE (text.contains ("  Harmonic content: 1.25% THD"));
    EXPECT_TRUE (text.endsWith ("  [TRUE PEAK] -0.4 dBFS -- inter-sample peaks above -1 dBTP even without hard clipping\n"));
}
} // namespace nuvra
