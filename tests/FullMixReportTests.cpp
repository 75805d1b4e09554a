// The Full Mix report of one pass: rows, labels, clashes, tails, stereo, mix average, hierarchy and
// the channel detail blocks.
#include "report/FullMixReport.h"

#include "helpers/AnalyzeTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// Builds an active row with fixed traits: RMS is 2 dB under the loudness and peak 9 dB over it, so
// -12 LUFS gives RMS -14.0 and Peak -3.0 as in the golden text; frames defaults to 200, and the
// rows given 12, 10 or 5 frames are the ones reported as low signal.
MixChannelRow makeRow (const char* name, float lufs, int frames = 200)
{
    ChannelReading r;
    r.active = true;
    r.loudnessLufs = lufs;
    r.rmsDb = lufs - 2.0f;
    r.peakDb = lufs + 9.0f;
    r.crestDb = 11.0f;
    r.dynVariance = 2.5f;
    r.transientIndex = 3.0f;
    r.bodyDecayMs = 180.0f;
    r.width = 0.4f;
    r.correlation = 0.7f;
    r.pitchConfidence = 0.6f;
    r.thdPercent = 12.0f;
    r.flatness = 0.12f;
    // These shares sum to 1.0 and none exceeds 0.3, so an unchanged row cannot meet the above-0.3
    // clash test; the levels go into the reading while the shares are handed to makeMixChannelRow.
    const float shares[numBands] { 0.05f, 0.15f, 0.2f, 0.25f, 0.2f, 0.1f, 0.05f };
    const float levels[numBands] { -40.0f, -30.0f, -28.0f, -26.5f, -28.0f, -31.0f, -34.0f };
    std::copy (std::begin (levels), std::end (levels), r.bandDb);
    return makeMixChannelRow (r, name, shares, frames);
}

struct FullMixReport : ::testing::Test
{
    // Loads the test knowledge base into the tolerance store and gives the master snapshot an RMS
    // of -14 dB with its own band shares, which feed the master-bus verdict block.
    FullMixReport()
    {
        store.setDocument (juce::JSON::parse (test::analyzeKnowledgeBase));
        master.rmsDb = -14.0f;
        // The golden verdicts' measured column matches 10·log10 of each share: 0.22 gives -6.6,
        // 0.2 gives -7.0 and 0.05 gives -13.0.
        const float shares[numBands] { 0.22f, 0.2f, 0.12f, 0.2f, 0.14f, 0.07f, 0.05f };
        std::copy (std::begin (shares), std::end (shares), master.bandShare);
    }

    juce::String report (const MixChannelRows& rows, const juce::String& genre = "Techno")
    {
        return buildFullMixReport (store, rows, genre, master);
    }

    ToleranceStore store;
    AnalysisSnapshot master;
};

// Expected text for the three rows of the next test. The mix average is the mean of all three
// loudness values, (-12 - 16.5 - 30) / 3 = -19.5, so Riser counts toward it even though its 12
// frames mark it low signal elsewhere; Kick's +7.5 and Sub Bass's +3.0 exceed their Techno ranges,
// and only Sub holds two shares above 0.3, since Kick's Mud share is exactly 0.3.
const char* const goldenThreeRowReport = R"(=== FREQUENCY CLASHES ===
  Sub (20-80Hz): Kick 1 (45%) + Sub Bass (50%) -- CLASH

=== DYNAMICS & COMPRESSION ===
  Kick 1: DynRange 11.0 dB (MODERATE (8-15 dB))  |  Variance 1.5 dB (MODERATE (1-4 dB variance))  |  BodyDecay 180 ms (sustained note -- not reverb)
  Sub Bass: DynRange 11.0 dB (MODERATE (8-15 dB))  |  Variance 2.5 dB (MODERATE (1-4 dB variance))  |  BodyDecay 180 ms (medium body)
  Riser: [LOW SIGNAL THIS PASS -- only 12 signal samples; not reliable, re-run over a section where it is active]

=== SPACE (MEASURED TAIL EVIDENCE) ===
  Kick 1: Tail floor -44.0 dB below hit peak  (light tail energy)
  Sub Bass: wetness not judged (sustained source or too few gaps)
  Riser: [LOW SIGNAL THIS PASS -- only 12 signal samples; not reliable, re-run over a section where it is active]

=== STEREO & PHASE ===
  Kick 1: Width 0.04  Corr 0.98 (near-mono)
  Sub Bass: Width 0.40  Corr 0.25 (MONO RISK) ***
  Riser: [LOW SIGNAL THIS PASS -- only 12 signal samples; not reliable, re-run over a section where it is active]
  *** ONE OR MORE CHANNELS HAVE MONO COMPATIBILITY OR PHASE ISSUES ***

=== MIX AVERAGE LUFS (precomputed, use directly for HIERARCHY) ===
  MIX_AVG_LUFS: -19.5 LUFS
  Computed across 3 stems with LUFS > -40 dB.
  HIERARCHY delta for any stem = (that stem's LUFS) - -19.5.
  Do NOT recompute this average yourself -- use this exact value.

=== STEM HIERARCHY (F112, precomputed per-stem deltas + targets) ===
  Kick 1: -12.0 LUFS | delta-from-mix-avg +7.5 dB | stem-type=kick | Techno target [+0.0 to +4.0, ideal +2.0] dB above/below mix avg | STATUS: above range -- lower this stem
  Sub Bass: -16.5 LUFS | delta-from-mix-avg +3.0 dB | stem-type=bass | Techno target [-3.0 to +1.0, ideal -1.0] dB above/below mix avg | STATUS: above range -- lower this stem
  Riser: -30.0 LUFS | delta-from-mix-avg -10.5 dB | stem-type=fx | Techno has no stem_hierarchy_db rule for this type -- use general training and disclose

Use this block for the LEVEL HIERARCHY section of your response.
EVERY stem in this block must get a HIERARCHY line -- not just kick,
bass, snare, or vocal.  The genre-specific target for each stem type
is precomputed above; cite it inline using the same bracket format
the existing HIERARCHY example uses:
  HIERARCHY: [<Stem>: <X.X> LUFS (avg-stem delta <+/-Y.Y> dB) vs
  Techno target <min> to <max>, ideal <ideal>] <fix-or-confirm>.
If a stem's row says 'no genre target -- use general training and
disclose', emit the HIERARCHY line WITH an explicit note that you
are using general production knowledge for that stem type because
NUVRA has no calibrated target for it on Techno.

=== MASTER-BUS BAND BALANCE VERDICTS (F81c, AUTHORITATIVE) ===
BAND BALANCE VERDICTS (vs Techno curve, F81b):
  Verdicts are computed against the genre's band_db_below_rms RANGE, not against a single ideal value. Healthy means the band level sits inside [min, max]; any position inside the range is correct and a matter of taste, so never advise moving a Healthy band and never suggest moving it toward the ideal. Watch means up to 2 dB outside the range, Problem more than 2 dB outside; for a band that is not Healthy, give the nearest edge of the range as its target, never the ideal.
  Sub       : Healthy   [range -8.0 to -4.0, measured -6.6]
  Mud       : Buildup (Watch)   [range -12.0 to -8.0, measured -7.0]
  Box       : Buildup (Watch)   [range -14.0 to -10.0, measured -9.2]
  Mid       : Excessive (Problem)   [range -14.0 to -10.0, measured -7.0]
  Presence  : Harsh (Problem)   [range -18.0 to -14.0, measured -8.5]
  Harsh     : Harsh (Problem)   [range -22.0 to -18.0, measured -11.5]
  Air       : Harsh (Problem)   [range -26.0 to -22.0, measured -13.0]

These verdicts are the AUTHORITATIVE source for MASTER-BUS tonal
balance. Base every master tonal-balance call on them and nothing else.
Do NOT invent master verdicts from the per-stem band percentages below:
those are within-stem ratios that always sum to 100% and say nothing
about the balance of the whole mix.
The labels Healthy / Watch / Problem are internal: never quote them.
For each verdict that is not Healthy, say in plain engineer language
which band it is, the direction (too much / too little), roughly how
far off it is, what it does to the sound, and what to do about it.

=== FULL CHANNEL DETAIL ===
Kick 1:  [classification: SINGLE_PERCUSSIVE]
  Freq:    Sub 45% (-40.0 dBFS) | Mud 30% (-30.0 dBFS) | Box 10% (-28.0 dBFS) | Mid 5.0% (-26.5 dBFS) | Pres 5.0% (-28.0 dBFS) | Harsh 3.0% (-31.0 dBFS) | Air 2.0% (-34.0 dBFS)
  Level:   -12.0 LUFS | RMS -14.0 dBFS | Peak -3.0 dBFS
  Dyn:     Range 11.0 dB | Variance 1.5 dB | BodyDecay 180 ms
  Stereo:  Width 0.04 | Corr 0.98
  Charact: [omitted -- percussive/noise content, pitch confidence < 0.3]

Sub Bass:  [classification: SINGLE_SUSTAINED]
  Freq:    Sub 50% (-40.0 dBFS) | Mud 35% (-30.0 dBFS) | Box 8.0% (-28.0 dBFS) | Mid 4.0% (-26.5 dBFS) | Pres 2.0% (-28.0 dBFS) | Harsh 0.5% (-31.0 dBFS) | Air 0.5% (-34.0 dBFS)
  Level:   -16.5 LUFS | RMS -18.5 dBFS | Peak -7.5 dBFS
  Dyn:     Range 11.0 dB | Variance 2.5 dB | BodyDecay 180 ms
  Stereo:  Width 0.40 | Corr 0.25
  Charact: balanced (neutral tonal character) | Flatness 0.12 | THD: moderately rich harmonics
  *** CLIPPING ***

Riser:  [LOW SIGNAL THIS PASS -- only 12 signal samples; this channel barely played in this capture, so its readings are NOT reliable. EXCLUDE from masking / buildup / phase / stereo / hierarchy / tails. Tell the engineer it did not play enough in this section to assess, and to re-analyze over a part of the track where it is active.]
  Freq:    Sub 5.0% (-40.0 dBFS) | Mud 15% (-30.0 dBFS) | Box 20% (-28.0 dBFS) | Mid 25% (-26.5 dBFS) | Pres 20% (-28.0 dBFS) | Harsh 10% (-31.0 dBFS) | Air 5.0% (-34.0 dBFS)
  Level:   -30.0 LUFS | RMS -32.0 dBFS | Peak -21.0 dBFS
  Dyn/Stereo/Tails: [not reliably measured -- channel barely played this pass; EXCLUDE from masking / buildup / phase / stereo / hierarchy / tail judgments and ask the engineer to re-run over a section where it is active]
  Charact: balanced (neutral tonal character) | Flatness 0.12 | THD: moderately rich harmonics

)";
} // namespace

TEST_F (FullMixReport, ThreeRowReportMatchesGoldenText)
{
    // A pitch confidence of 0.2 is under 0.3, which omits Kick's character line, and its valid
    // tail floor of -44 dB yields the light-tail reading.
    auto kick = makeRow ("Kick 1", -12.0f);
    const float kickShares[numBands] { 0.45f, 0.3f, 0.1f, 0.05f, 0.05f, 0.03f, 0.02f };
    std::copy (std::begin (kickShares), std::end (kickShares), kick.bandShare);
    kick.transientIndex = 14.0f;
    kick.correlation = 0.98f;
    kick.width = 0.04f;
    kick.dynVariance = 1.5f;
    kick.pitchConfidence = 0.2f;
    kick.tailFloorValid = true;
    kick.tailFloorDb = -44.0f;

    auto bass = makeRow ("Sub Bass", -16.5f);
    const float bassShares[numBands] { 0.5f, 0.35f, 0.08f, 0.04f, 0.02f, 0.005f, 0.005f };
    std::copy (std::begin (bassShares), std::end (bassShares), bass.bandShare);
    // A correlation of 0.25 gives the MONO RISK mark and the shared phase warning; clipping adds
    // the CLIPPING line to the detail block.
    bass.correlation = 0.25f;
    bass.clipping = true;

    const auto riser = makeRow ("Riser", -30.0f, 12);

    EXPECT_EQ (report ({ kick, bass, riser }), juce::String (goldenThreeRowReport));
}

TEST_F (FullMixReport, HierarchyWithAndWithoutMixAverage)
{
    // Kick target [0, 4], bass [-3, 1] relative to the mix average; 0.5 dB of grace on either side.
    const struct { float kickLufs, bassLufs; const char* average; const char* kickDelta; const char* kickStatus;
                   // Each case holds two rows, so the average is their mean: -13 and -8 give
                   // -10.5, putting Kick at -2.5, past the 0.5 dB grace below 0, so raise, and Sub
                   // Bass at +2.5, lower. With -11.75 and -9.25 Kick's -1.25 prints as -1.2 and
                   // still needs raising, while Sub Bass's +1.25 stays inside 1 + 0.5.
                   const char* bassDelta; const char* bassStatus; } cases[] {
        { -10.0f, -14.0f, "-12.0", "+2.0", "in range", "-2.0", "in range" },
        { -12.0f, -12.0f, "-12.0", "+0.0", "in range", "+0.0", "in range" },
        { -13.0f, -8.0f, "-10.5", "-2.5", "below range -- raise this stem", "+2.5", "above range -- lower this stem" },
        { -11.75f, -9.25f, "-10.5", "-1.2", "below range -- raise this stem", "+1.2", "in range" },
        { -5.0f, -17.0f, "-11.0", "+6.0", "above range -- lower this stem", "-6.0", "below range -- raise this stem" },
    };

    for (const auto& c : cases)
    {
        const auto text = report ({ makeRow ("Kick 1", c.kickLufs), makeRow ("Sub Bass", c.bassLufs) });

        EXPECT_TRUE (text.contains (juce::String ("  MIX_AVG_LUFS: ") + c.average + " LUFS\n")) << c.kickLufs;
        EXPECT_TRUE (text.contains (juce::String ("  Kick 1: ") + juce::String (c.kickLufs, 1) + " LUFS | delta-from-mix-avg "
                                    + c.kickDelta + " dB | stem-type=kick | Techno target [+0.0 to +4.0, ideal +2.0] dB "
                                    "above/below mix avg | STATUS: " + c.kickStatus + "\n")) << text;
        EXPECT_TRUE (text.contains (juce::String ("  Sub Bass: ") + juce::String (c.bassLufs, 1) + " LUFS | delta-from-mix-avg "
                                    + c.bassDelta + " dB | stem-type=bass | Techno target [-3.0 to +1.0, ideal -1.0] dB "
                                    "above/below mix avg | STATUS: " + c.bassStatus + "\n")) << text;
    }

    // Exactly 0.5 dB below the minimum is still in range; just beyond it is not.
    const auto edge = report ({ makeRow ("Kick 1", -10.5f), makeRow ("Sub Bass", -13.5f) }); // avg -12: +1.5 / -1.5
    EXPECT_TRUE (edge.contains ("delta-from-mix-avg -1.5 dB | stem-type=bass | Techno target [-3.0 to +1.0, ideal -1.0] dB above/below mix avg | STATUS: in range\n"));
    // Sub Bass at -3.5 sits exactly on the -3 - 0.5 limit and stays in range; moving both rows by
    // 0.1 dB takes the delta to -3.6, which is called below range.
    const auto onEdge = report ({ makeRow ("Kick 1", -8.5f), makeRow ("Sub Bass", -15.5f) }); // avg -12: +3.5 / -3.5
    EXPECT_TRUE (onEdge.contains ("delta-from-mix-avg -3.5 dB | stem-type=bass | Techno target [-3.0 to +1.0, ideal -1.0] dB above/below mix avg | STATUS: in range\n"));
    const auto beyond = report ({ makeRow ("Kick 1", -8.4f), makeRow ("Sub Bass", -15.6f) });
    EXPECT_TRUE (beyond.contains ("delta-from-mix-avg -3.6 dB | stem-type=bass | Techno target [-3.0 to +1.0, ideal -1.0] dB above/below mix avg | STATUS: below range -- raise this stem\n"));

    // No row above -40 LUFS: no mix average, so no delta and no raise/lower call.
    const auto quiet = report ({ makeRow ("Kick 1", -45.0f), makeRow ("Sub Bass", -50.0f), makeRow ("Pad", -56.0f) });
    // With every row at or under -45 LUFS no average exists, so deltas show n/a and the status is
    // not judged; Pad at -56 LUFS gets no hierarchy line at all while Kick at -45 does.
    EXPECT_FALSE (quiet.contains ("MIX AVERAGE"));
    EXPECT_FALSE (quiet.contains ("STATUS: in range"));
    EXPECT_FALSE (quiet.contains ("raise this stem"));
    EXPECT_FALSE (quiet.contains ("lower this stem"));
    EXPECT_TRUE (quiet.contains ("  Kick 1: -45.0 LUFS | delta-from-mix-avg n/a (no stem above -40 LUFS) | stem-type=kick | Techno target "
                                 "[+0.0 to +4.0, ideal +2.0] dB above/below mix avg | STATUS: not judged -- no mix average\n"));
    EXPECT_FALSE (quiet.contains ("  Pad: -56.0 LUFS"));
}

TEST_F (FullMixReport, ExcludedQuietRowsAndUnresolvedTypes)
{
    const auto low = makeRow ("Room Verb", -30.0f, 10);
    // Room Verb has only 10 frames, yet its -30 LUFS still counts toward the average, (-10 - 30) /
    // 2 = -20 over 2 stems, and its name matches no alias, so it is UNRESOLVED. Shimmer at -45 is
    // the single excluded stem, and Ghost at -60 is reported as silent and inactive rather than
    // counted as excluded.
    const auto text = report ({ makeRow ("Kick 1", -10.0f), low, makeRow ("Shimmer", -45.0f), makeRow ("Ghost", -60.0f) });

    EXPECT_TRUE (text.contains ("  MIX_AVG_LUFS: -20.0 LUFS\n  Computed across 2 stems with LUFS > -40 dB.\n"
                                "  Excluded: 1 stem(s) below -40 LUFS (quiet FX returns, reverb sends, ambient channels) -- these are\n"));
    EXPECT_TRUE (text.contains ("  Room Verb: -30.0 LUFS | delta-from-mix-avg -10.0 dB | stem-type=UNRESOLVED (channel name did not match "
                                "the alias table) | no genre target -- use general training and disclose\n"));
    EXPECT_TRUE (text.contains ("Room Verb:  [LOW SIGNAL THIS PASS -- only 10 signal samples;"));
    EXPECT_TRUE (text.contains ("Shimmer:  [classification: UNKNOWN]\n"));
    EXPECT_TRUE (text.contains ("Ghost:  [SILENT -- NO SIGNAL IN CAPTURE WINDOW"));
    EXPECT_TRUE (text.contains ("  Ghost: [INACTIVE THIS PASS -- no signal; not measured, re-run over a section where it plays]\n"));
    EXPECT_TRUE (text.contains ("  Dyn/Stereo/Tails: [not reliably measured -- channel had no signal this pass;"));
    // The hierarchy instructions still end with the general-knowledge note even though no stem
    // here lacks a reading.
    EXPECT_TRUE (text.contains ("NUVRA has no calibrated target for it on Techno.\n\n"));
}

TEST_F (FullMixReport, ClashesTailsAndStereoAtTheirThresholds)
{
    auto a = makeRow ("Lead", -12.0f);
    auto b = makeRow ("Pad", -14.0f);
    auto c = makeRow ("Keys", -15.0f, 5);
    // Band 3 holds Lead 0.31 and Pad 0.35, both above 0.3, so they clash in Mids; Keys' 0.5 is
    // ignored because its 5 frames make it unreliable, and band 4 has no clash because Lead's 0.3
    // is not above the threshold.
    a.bandShare[3] = 0.31f;
    b.bandShare[3] = 0.35f;
    c.bandShare[3] = 0.5f;   // unreliable: never part of a clash
    a.bandShare[4] = 0.3f;
    b.bandShare[4] = 0.4f;
    // Lead's tail floor of -30 dB and Pad's -38 dB give only one strong or moderate tail, so the
    // accumulation warning stays off, and Pad's -38 is read as light tail energy.
    a.tailFloorValid = b.tailFloorValid = true;
    a.tailFloorDb = -30.0f;
    b.tailFloorDb = -38.0f;
    // 0.3 is the lowest healthy correlation: Lead at 0.3 is healthy and Pad at 0.29 is a mono
    // risk.
    a.correlation = 0.3f;
    b.correlation = 0.29f;

    const auto text = report ({ a, b, c });
    EXPECT_TRUE (text.contains ("=== FREQUENCY CLASHES ===\n  Mids (600Hz-2kHz): Lead (31%) + Pad (35%) -- CLASH\n\n"));
    EXPECT_TRUE (text.contains ("  Pad: Tail floor -38.0 dB below hit peak  (light tail energy)\n"));
    EXPECT_FALSE (text.contains ("TAIL ACCUMULATION"));
    EXPECT_TRUE (text.contains ("  Lead: Width 0.40  Corr 0.30 (healthy)\n  Pad: Width 0.40  Corr 0.29 (MONO RISK) ***\n"));
    EXPECT_TRUE (text.contains ("  *** ONE OR MORE CHANNELS HAVE MONO COMPATIBILITY OR PHASE ISSUES ***\n"));

    // With both tails at -30 dB, two channels count as strong or moderate and the accumulation
    // line appears; Pad's correlation of 0.5 clears the phase warning and its 0.2 Mid share
    // removes the clash.
    b.tailFloorDb = -30.0f;
    b.correlation = 0.5f;
    b.bandShare[3] = 0.2f;
    const auto second = report ({ a, b });
    EXPECT_TRUE (second.contains ("  *** TAIL ACCUMULATION: 2 channels with measured strong/moderate tails"));
    EXPECT_TRUE (second.contains ("=== FREQUENCY CLASHES ===\n  No major frequency clashes detected\n\n"));
    EXPECT_FALSE (second.contains ("MONO COMPATIBILITY"));
}

TEST_F (FullMixReport, LabelScalesAtTheirEdges)
{
    // Each value is fed to all three labellers. Correlation: below 0 is phase cancellation, 0 up
    // to 0.3 is mono risk, 0.9 and above is near-mono. Body decay: 0 and -0.01 read as not
    // measured, 0.3 to 1 as very tight, then 50 short, 150 medium, 400 long. Variance: below 1 dB
    // is crushed, 1 moderate, 50 natural.
    const struct { float value; const char* correlation; const char* decay; const char* variance; } cases[] {
        { -0.01f, "PHASE CANCELLATION", "not measured", "CRUSHED (<1 dB variance -- brick-walled)" },
        { 0.0f, "MONO RISK", "not measured", "CRUSHED (<1 dB variance -- brick-walled)" },
        { 0.3f, "healthy", "very tight body", "CRUSHED (<1 dB variance -- brick-walled)" },
        { 0.9f, "near-mono", "very tight body", "CRUSHED (<1 dB variance -- brick-walled)" },
        { 1.0f, "near-mono", "very tight body", "MODERATE (1-4 dB variance)" },
        { 50.0f, "near-mono", "short body", "NATURAL (>4 dB variance -- breathing dynamics)" },
        { 150.0f, "near-mono", "medium body", "NATURAL (>4 dB variance -- breathing dynamics)" },
        { 400.0f, "near-mono", "long body / sustained", "NATURAL (>4 dB variance -- breathing dynamics)" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (correlationLabel (c.value), c.correlation) << c.value;
        EXPECT_EQ (bodyDecayLabel (c.value), c.decay) << c.value;
        EXPECT_EQ (varianceLabel (c.value), c.variance) << c.value;
    }

    // Dynamic range labels change at 4, 8 and 15 dB, each edge belonging to the upper label: 3.9
    // is very low, 4.0 narrow, 8.0 moderate, 15.0 punchy.
    EXPECT_TRUE (dynamicRangeLabel (3.9f).startsWith ("VERY LOW DR"));
    EXPECT_TRUE (dynamicRangeLabel (4.0f).startsWith ("NARROW"));
    EXPECT_EQ (dynamicRangeLabel (8.0f), "MODERATE (8-15 dB)");
    EXPECT_EQ (dynamicRangeLabel (15.0f), "PUNCHY (>15 dB)");
}

TEST_F (FullMixReport, ClassificationWords)
{
    // The word depends on both name and type: the same percussion type gives MULTI_BUS for Claps
    // Bus and Perc Loop but SINGLE_PERCUSSIVE for Clap 2, Tamb and Tambourine Loop, and an empty
    // type gives UNKNOWN.
    const struct { const char* name; const char* type; const char* word; } cases[] {
        { "Drum Bus", "kick", "MULTI_BUS" },
        { "Kick 1", "kick", "SINGLE_PERCUSSIVE" },
        { "Clap 2", "percussion", "SINGLE_PERCUSSIVE" },
        { "Claps Bus", "percussion", "MULTI_BUS" },
        { "Perc Loop", "percussion", "MULTI_BUS" },
        { "Tamb", "percussion", "SINGLE_PERCUSSIVE" },
        { "Tambourine Loop", "percussion", "SINGLE_PERCUSSIVE" },
        { "Riser", "fx", "MULTI_BUS" },
        { "Vocals", "vocal", "MULTI_BUS" },
        { "Lead Vocal", "vocal", "SINGLE_SUSTAINED" },
        { "Zither", "", "UNKNOWN" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (classifyMixChannel (c.name, c.type), c.word) << c.name;

    // The percussive note of the THD words follows the type, not the word: a kick-typed bus keeps it.
    ToleranceStore kickStore;
    // With drum bus aliased to kick, the Drum Bus row is kick-typed while still classified
    // MULTI_BUS, and at 40% THD it gets the percussive form of the high-harmonic-richness note.
    kickStore.setDocument (juce::JSON::parse (R"({ "stem_type_aliases": { "kick": [ "drum bus" ] } })"));
    auto row = makeRow ("Drum Bus", -12.0f);
    row.transientIndex = 8.0f;
    row.thdPercent = 40.0f;
    const auto text = buildFullMixReport (kickStore, { row }, "Techno", master);
    EXPECT_TRUE (text.contains ("Drum Bus:  [classification: MULTI_BUS]\n"));
    EXPECT_TRUE (text.contains ("| THD: high harmonic richness (natural for punchy/percussive sources -- not a saturation issue)\n"));

    // A pitch confidence of 0.29, just under 0.3, omits the character line for this row.
    row.pitchConfidence = 0.29f;
    EXPECT_TRUE (buildFullMixReport (kickStore, { row }, "Techno", master)
                     .contains ("  Charact: [omitted -- percussive/noise content, pitch confidence < 0.3]\n"));
}
