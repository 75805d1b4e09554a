/*
 * Tests the report's judging: range verdicts read from a knowledge-base document, the conversion
 * of band share to dB, the master-bus and per-channel anti-pattern flags, knowledge-base overrides
 * of their thresholds, and master band verdicts. The helpers build a store from JSON, a master
 * snapshot on which no rule fires, and pairs of band shares a chosen dB gap apart. Master cases
 * apply an "off" and an "on" change to fresh copies of that snapshot, so each rule is probed just
 * short of and just past its threshold. Channel cases start from a fixed ChannelReading baseline
 * and change only the fields a rule reads.
 */
#include "processor/MeasureBounds.h"
#include "report/AntiPatternFlags.h"
#include "report/StemReport.h"
#include "report/TargetJudging.h"

#include "helpers/BuiltInKnowledgeBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace nuvra
{
namespace
{
    /** A store holding the given knowledge-base document. */
    std::unique_ptr<ToleranceStore> makeStore (const juce::String& json)
    {
        // Builds an empty store, then hands it the parsed JSON; callers pass *store wherever a
        // const ToleranceStore& is wanted.
        auto store = std::make_unique<ToleranceStore>();
        store->setDocument (juce::JSON::parse (json));
        return store;
    }

    // Each triple reads as min, max, ideal, as the expected strings show: [-10, -7, -8.5] prints
    // as range -10.00 to -7.00, ideal -8.50. Only Techno carries band_db_below_rms, so only Techno
    // gets band verdicts, and default_genre makes unknown genres use Pop's ranges.
    const char* const document = R"json({
        "default_genre": "Pop",
        "genres": {
            "Pop": { "master": { "lufs_integrated": [-10, -7, -8.5], "stereo_width": [-9.1, -6.3, -8] } },
            "Techno": { "master": { "band_db_below_rms": {
                "sub": [-8, -4, -6], "mud": [-12, -8, -10], "box": [-14, -10, -12], "mid": [-14, -10, -12],
                "presence": [-18, -14, -16], "harsh": [-22, -18, -20], "air": [-26, -22, -24] } } }
        },
        "_measured_keys": { "keys": [ "lufs_integrated" ] }
    })json";

    // A plain substring test, so a tag only has to appear somewhere in the returned block.
    bool has (const juce::String& block, const char* tag) { return block.contains (tag); }

    /** A master snapshot on which no anti-pattern fires. */
    AnalysisSnapshot cleanMaster()
    {
        // Each field keeps its master rule quiet. Crest is peak minus rms: -1.5 - (-15) = 13.5 dB.
        // LUFS -14 and DR 10 keep over-limiting off, true peak -2 stays under -1 dBTP, and
        // correlation 0.8 and LRA 6 stay clear of their bounds; dcOffset and truePeakOver keep
        // their defaults.
        AnalysisSnapshot s;
        s.lufsIntegrated = s.lufsShortTerm = -14.0f;
        s.peakDb = -1.5f;
        s.rmsDb = -15.0f;
        s.truePeakDb = -2.0f;
        s.dynamicRange = 10.0f;
        s.correlation = 0.8f;
        // The seven shares sum to 1.0. Bands 0 and 1 are equal (0 dB gap), and band 6 sits about
        // 4.8 dB under band 4 (10*log10(0.05/0.15)), so neither gap rule fires.
        const float shares[numBands] { 0.2f, 0.2f, 0.15f, 0.2f, 0.15f, 0.05f, 0.05f };
        std::copy (std::begin (shares), std::end (shares), s.bandShare);
        s.loudnessRange = 6.0f;
        return s;
    }

    /** Sets band `high` to `share` and band `low` so that `high` sits `gapDb` above it. */
    void setGap (AnalysisSnapshot& s, int high, int low, float share, float gapDb)
    {
        s.bandShare[high] = share;
        // Solves 10*log10(high/low) = gapDb for low: a share of 0.2 with a 3.1 dB gap gives 0.2 /
        // 10^0.31, about 0.098.
        s.bandShare[low] = share / std::pow (10.0f, gapDb / 10.0f);
    }

    // One master rule probed from both sides. off leaves the snapshot just short of the threshold,
    // on moves a value just past it, and tag is text the flag block must contain only in the on
    // case.
    struct MasterCase
    {
        const char* name;
        const char* tag;
        std::function<void (AnalysisSnapshot&)> off, on;
    };
} // namespace

TEST (ReportJudging, RangeVerdictJudgesTheRoundedValueAgainstTheClosedRange)
{
    const auto store = makeStore (document);
    // The prefix shared by every Pop lufs_integrated verdict; only the suffix after the arrow
    // differs between cases.
    const juce::String range (" | range -10.00 to -7.00, ideal -8.50");

    // The value is rounded to two decimals before the closed-range test. -6.996 prints -7.00 and
    // is IN, while -6.994 prints -6.99 and is 0.01 above max. Likewise -10.004 is IN and -10.01 is
    // 0.01 below min.
    const struct { double value; juce::String expected; } cases[] {
        { -7.0, range + " -> IN" },
        { -6.996, range + " -> IN" },
        { -6.994, range + " -> OUT, 0.01 above max" },
        { -5.5, range + " -> OUT, 1.50 above max" },
        { -10.0, range + " -> IN" },
        { -10.004, range + " -> IN" },
        { -10.01, range + " -> OUT, 0.01 below min" },
        { -12.345, range + " -> OUT, 2.35 below min" },
        { -8.5, range + " -> IN" },
    };

    // The streamed value names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ (formatRangeVerdict (*store, "Pop", "master", "lufs_integrated", c.value), c.expected) << c.value;

    // Not a measured key, but it has a range: still stamped. Bounds that are not exact in binary
    // are inside when the value prints equal to them.
    EXPECT_EQ (formatRangeVerdict (*store, "Pop", "master", "stereo_width", -6.3), " | range -9.10 to -6.30, ideal -8.00 -> IN");
    EXPECT_EQ (formatRangeVerdict (*store, "Pop", "master", "stereo_width", -9.1), " | range -9.10 to -6.30, ideal -8.00 -> IN");
    // -6.29 is the first printed step past -6.30, so it falls outside.
    EXPECT_EQ (formatRangeVerdict (*store, "Pop", "master", "stereo_width", -6.29), " | range -9.10 to -6.30, ideal -8.00 -> OUT, 0.01 above max");

    // A genre absent from the document falls back to default_genre, so Pop's range applies.
    EXPECT_EQ (formatRangeVerdict (*store, "Unlisted Genre", "master", "lufs_integrated", -7.0), range + " -> IN");
    // A key with no range in the genre yields an empty string rather than a verdict.
    EXPECT_EQ (formatRangeVerdict (*store, "Pop", "master", "no_such_key", -7.0), "");
    // An empty store holds no ranges at all, so nothing is stamped.
    EXPECT_EQ (formatRangeVerdict (ToleranceStore(), "Pop", "master", "lufs_integrated", -7.0), "");
}

TEST (ReportJudging, BandShareToDbFloorsTinyShares)
{
    // Only rmsDb matters here. The result is rmsDb + 10*log10(share), floored at -70 dB.
    AnalysisSnapshot s;
    s.rmsDb = -10.0f;

    // A zero share would give minus infinity, so it lands on the floor.
    EXPECT_EQ (bandShareToDb (0.0f, s), -70.0f);
    // 9.9e-7 works out to about -70.04 and is clamped to exactly -70, while 1.0e-6 reaches -70
    // through the log itself.
    EXPECT_EQ (bandShareToDb (9.9e-7f, s), -70.0f);
    EXPECT_NEAR (bandShareToDb (1.0e-6f, s), -70.0f, 1.0e-4f);
    // Half the energy is 3.0103 dB below rmsDb: -10 - 3.0103 = -13.0103.
    EXPECT_NEAR (bandShareToDb (0.5f, s), -13.0103f, 1.0e-4f);
    EXPECT_NEAR (bandShareToDb (1.0f, s), -10.0f, 1.0e-6f);
    // A NaN share also falls to the floor instead of spreading NaN into the report.
    EXPECT_EQ (bandShareToDb (std::numeric_limits<float>::quiet_NaN(), s), -70.0f);
}

TEST (ReportJudging, EachMasterAntiPatternFiresOnlyBeyondItsThreshold)
{
    // A default store has no document, so every rule runs on its built-in threshold.
    const ToleranceStore store;

    // Each pair straddles one threshold: crest (peak minus rms) 6.0 vs 5.9 dB, LUFS-I -9.0 vs
    // -8.9, DR 5.0 vs 4.9, true peak -1.0 vs -0.9 dBTP, correlation 0.5 vs 0.49, LRA 2.0 vs 1.9
    // and DC 0.005 vs 0.0051. Many of the off values sit exactly on the bound, which pins those
    // comparisons as strict.
    const MasterCase cases[] {
        { "over-limited", "Over-limited master",
          [] (auto& s) { s.rmsDb = -14.0f; s.peakDb = -8.0f; s.lufsIntegrated = -8.0f; s.dynamicRange = 4.0f; },
          [] (auto& s) { s.rmsDb = -14.0f; s.peakDb = -8.1f; s.lufsIntegrated = -8.0f; s.dynamicRange = 4.0f; } },
        { "over-limited, loudness", "Over-limited master",
          [] (auto& s) { s.rmsDb = -10.0f; s.peakDb = -5.0f; s.lufsIntegrated = -9.0f; s.dynamicRange = 4.0f; },
          [] (auto& s) { s.rmsDb = -10.0f; s.peakDb = -5.0f; s.lufsIntegrated = -8.9f; s.dynamicRange = 4.0f; } },
        { "over-limited, DR", "Over-limited master",
          [] (auto& s) { s.rmsDb = -10.0f; s.peakDb = -5.0f; s.lufsIntegrated = -8.0f; s.dynamicRange = 5.0f; },
          [] (auto& s) { s.rmsDb = -10.0f; s.peakDb = -5.0f; s.lufsIntegrated = -8.0f; s.dynamicRange = 4.9f; } },
        { "true peak", "True peak above -1 dBTP",
          [] (auto& s) { s.truePeakDb = -1.0f; },
          [] (auto& s) { s.truePeakDb = -0.9f; } },
        { "true peak flag", "True peak above -1 dBTP",
          [] (auto& s) { s.truePeakDb = -5.0f; },
          [] (auto& s) { s.truePeakDb = -5.0f; s.truePeakOver = true; } },
        { "phase", "Low overall correlation",
          [] (auto& s) { s.correlation = 0.5f; },
          [] (auto& s) { s.correlation = 0.49f; } },
        { "phase, quiet", "Low overall correlation",
          [] (auto& s) { s.correlation = 0.1f; s.rmsDb = -30.0f; },
          [] (auto& s) { s.correlation = 0.1f; s.rmsDb = -29.9f; } },
        { "mud", "Low-mid buildup",
          [] (auto& s) { s.rmsDb = -8.0f; setGap (s, 1, 0, 0.2f, 2.9f); },
          [] (auto& s) { s.rmsDb = -8.0f; setGap (s, 1, 0, 0.2f, 3.1f); } },
        { "mud level", "Low-mid buildup",
          [] (auto& s) { s.rmsDb = -9.1f; setGap (s, 1, 0, 0.2f, 6.0f); },
          [] (auto& s) { s.rmsDb = -8.9f; setGap (s, 1, 0, 0.2f, 6.0f); } },
        { "bright top", "Top end skewed bright",
          [] (auto& s) { s.rmsDb = -10.0f; setGap (s, 6, 4, 0.2f, 2.9f); },
          [] (auto& s) { s.rmsDb = -10.0f; setGap (s, 6, 4, 0.2f, 3.1f); } },
        { "bright top level", "Top end skewed bright",
          [] (auto& s) { s.rmsDb = -15.1f; setGap (s, 6, 4, 0.2f, 6.0f); },
          [] (auto& s) { s.rmsDb = -14.9f; setGap (s, 6, 4, 0.2f, 6.0f); } },
        { "crushed LRA", "Macro dynamics are crushed",
          [] (auto& s) { s.loudnessRange = 2.0f; },
          [] (auto& s) { s.loudnessRange = 1.9f; } },
        { "crushed LRA at zero", "Macro dynamics are crushed",
          [] (auto& s) { s.loudnessRange = 0.0f; },
          [] (auto& s) { s.loudnessRange = 0.1f; } },
        { "DC offset", "DC offset on the master",
          [] (auto& s) { s.dcOffset = 0.005f; },
          [] (auto& s) { s.dcOffset = 0.0051f; } },
    };

    // A clean snapshot yields an empty string; no header is emitted when no rule fires.
    EXPECT_EQ (buildMasterAntiPatterns (store, cleanMaster(), "Pop"), "");

    // Some pairs test a gate rather than a bound. truePeakOver fires even at -5 dBTP, and low
    // correlation needs rms above -30 dB. The mud and top-skew flags need enough level: rms -9.1
    // and -15.1 stay silent even at a 6 dB gap. An LRA of exactly 0 stays silent while 0.1 fires.
    for (const auto& c : cases)
    {
        // Fresh copies for each side, so one case's change never leaks into the other side or into
        // later cases.
        auto off = cleanMaster();
        c.off (off);
        auto on = cleanMaster();
        c.on (on);

        EXPECT_FALSE (has (buildMasterAntiPatterns (store, off, "Pop"), c.tag)) << c.name;
        const auto block = buildMasterAntiPatterns (store, on, "Pop");
        EXPECT_TRUE (has (block, c.tag)) << c.name;
        // Any firing rule brings the shared header, which opens with a newline.
        EXPECT_TRUE (block.startsWith ("\nANTI-PATTERN FLAGS (F153 master-bus")) << c.name;
    }
}

TEST (ReportJudging, MasterAntiPatternTextsAndStandIns)
{
    const ToleranceStore store;

    auto s = cleanMaster();
    // 0.015 prints as 1.50% and falls in the Noticeable tier. The default store still echoes the
    // Techno genre name in the header.
    s.dcOffset = 0.015f;
    EXPECT_EQ (buildMasterAntiPatterns (store, s, "Techno"),
               "\nANTI-PATTERN FLAGS (F153 master-bus -- address these BEFORE any tonal / loudness verdict; they typically "
               "explain why the metrics are out of envelope. Cite the [ANTI-PATTERN] tag in your response. Genre context: Techno):\n"
               "  [ANTI-PATTERN] DC offset on the master -- 1.50% (Noticeable).  Run DC offset removal BEFORE the limiter, or "
               "insert a high-pass below 20 Hz on the master bus.\n");

    // The tiers seen here: 0.009 reads Slight, 0.015 Noticeable and 0.02 Excessive.
    s.dcOffset = 0.009f;
    EXPECT_TRUE (has (buildMasterAntiPatterns (store, s, "Pop"), "0.90% (Slight)"));
    s.dcOffset = 0.02f;
    EXPECT_TRUE (has (buildMasterAntiPatterns (store, s, "Pop"), "2.00% (Excessive)"));

    // Kept at the bound of what can be measured: worded as the track text words it, never as the bound.
    s.dcOffset = measureBounds::largestRatio;
    const auto atTheBound = buildMasterAntiPatterns (store, s, "Pop");
    EXPECT_TRUE (has (atTheBound, "DC offset on the master -- too large to measure (Excessive).")) << atTheBound;
    EXPECT_FALSE (has (atTheBound, "%")) << atTheBound;

    // Silent integrated loudness: the short-term loudness judges and prints after "LUFS-I".
    s = cleanMaster();
    // -69 LUFS-I counts as silent, so the short-term -8.0 is the loudness judged and printed.
    // Crest is -5 - (-10) = 5.0 dB and DR is 4.0, both past the over-limit bounds.
    s.lufsIntegrated = -69.0f;
    s.lufsShortTerm = -8.0f;
    s.rmsDb = -10.0f;
    s.peakDb = -5.0f;
    s.dynamicRange = 4.0f;
    EXPECT_TRUE (has (buildMasterAntiPatterns (store, s, "Pop"),
                      "  [ANTI-PATTERN] Over-limited master -- crest factor 5.0 dB, LUFS-I -8.0, DR 4.0 dB.  The limiter is doing"));

    s = cleanMaster();
    // The truePeakOver flag alone fires the rule, although -3.25 dBTP is under -1. The text prints
    // the measured value with one decimal.
    s.truePeakOver = true;
    s.truePeakDb = -3.25f;
    EXPECT_TRUE (has (buildMasterAntiPatterns (store, s, "Pop"), "True peak above -1 dBTP -- measured -3.2 dBTP."));
}

TEST (ReportJudging, KnowledgeBaseThresholdsOverrideTheDefaults)
{
    // Numeric values replace the built-in thresholds. The string "-3" and the boolean true are not
    // numbers and are ignored, as the lookups below show.
    const auto store = makeStore (R"json({ "anti_pattern_thresholds": {
        "master_dc_offset_min": 0.02, "master_lra_crushed_max": 5, "master_true_peak_max_dbtp": "-3",
        "sample_pack_air_min_pct": 0.3, "kick_hpf_too_aggressive_sub_db": true } })json");

    EXPECT_EQ (antiPatternThreshold (*store, "master_dc_offset_min", 0.005f), 0.02f);
    // The string value is rejected, so the fallback passed in comes back.
    EXPECT_EQ (antiPatternThreshold (*store, "master_true_peak_max_dbtp", -1.0f), -1.0f);
    EXPECT_EQ (antiPatternThreshold (*store, "kick_hpf_too_aggressive_sub_db", -25.0f), -25.0f);
    // A key missing from the document returns the fallback unchanged.
    EXPECT_EQ (antiPatternThreshold (*store, "absent_key", 7.5f), 7.5f);

    auto s = cleanMaster();
    // With the DC minimum raised to 0.02, 0.015 no longer flags. LRA 4.0 now sits under the raised
    // maximum of 5 and flags. True peak -2 stays silent because the -1 default still applies.
    s.dcOffset = 0.015f;
    s.loudnessRange = 4.0f;
    s.truePeakDb = -2.0f;
    const auto block = buildMasterAntiPatterns (*store, s, "Pop");
    EXPECT_FALSE (has (block, "DC offset"));
    EXPECT_TRUE (has (block, "Macro dynamics are crushed -- LRA 4.0 LU."));
    EXPECT_FALSE (has (block, "True peak"));

    ChannelReading hat;
    hat.bandShare[6] = 0.25f;
    hat.transientIndex = 13.0f;
    hat.thdPercent = 4.0f;
    hat.crestDb = 12.0f;
    // An air share of 0.25 flags under the default threshold, but not once sample_pack_air_min_pct
    // is raised to 0.3.
    EXPECT_TRUE (has (buildStemAntiPatterns (ToleranceStore(), hat, "Hat", "House"), "Sample-pack"));
    EXPECT_FALSE (has (buildStemAntiPatterns (*store, hat, "Hat", "House"), "Sample-pack"));
}

TEST (ReportJudging, EveryThresholdKeyOfTheKnowledgeBaseMovesItsRule)
{
    // Each case fires with the built-in thresholds; the override moves the threshold past it.
    struct MasterOverride
    {
        const char* key;
        double value;
        const char* tag;
        std::function<void (AnalysisSnapshot&)> fire;
    };

    // Crest 5.9 dB, LUFS-I -8.0 and DR 4.0 each pass their default bound. Each override below
    // moves one of them out of reach: crest max 5, LUFS min -7, DR max 3.
    const auto overLimited = [] (AnalysisSnapshot& s) { s.rmsDb = -14.0f; s.peakDb = -8.1f; s.lufsIntegrated = -8.0f; s.dynamicRange = 4.0f; };

    // Values sit just past the defaults probed earlier, so one tightened threshold silences the
    // flag. A 3.1 dB mud gap fires by default but not with a 4 dB gap threshold. At rms -8, band 1
    // sits at -8 + 10*log10(0.2), about -15.0 dB, which is under a mud minimum of -14.
    const MasterOverride masterCases[] {
        { "master_overlimit_crest_max_db", 5.0, "Over-limited", overLimited },
        { "master_overlimit_lufs_min", -7.0, "Over-limited", overLimited },
        { "master_overlimit_dr_max_db", 3.0, "Over-limited", overLimited },
        { "master_true_peak_max_dbtp", 0.0, "True peak", [] (auto& s) { s.truePeakDb = -0.9f; } },
        { "master_phase_correlation_max", 0.4, "Low overall correlation", [] (auto& s) { s.correlation = 0.49f; } },
        { "master_phase_rms_min", -10.0, "Low overall correlation", [] (auto& s) { s.correlation = 0.49f; } },
        { "master_mud_buildup_gap_db", 4.0, "Low-mid buildup", [] (auto& s) { s.rmsDb = -8.0f; setGap (s, 1, 0, 0.2f, 3.1f); } },
        { "master_mud_buildup_mud_min", -14.0, "Low-mid buildup", [] (auto& s) { s.rmsDb = -8.0f; setGap (s, 1, 0, 0.2f, 3.1f); } },
        { "master_mud_buildup_rms_min", -7.0, "Low-mid buildup", [] (auto& s) { s.rmsDb = -8.0f; setGap (s, 1, 0, 0.2f, 3.1f); } },
        { "master_top_skew_gap_db", 4.0, "Top end skewed", [] (auto& s) { s.rmsDb = -10.0f; setGap (s, 6, 4, 0.2f, 3.1f); } },
        { "master_top_skew_air_min", -16.0, "Top end skewed", [] (auto& s) { s.rmsDb = -10.0f; setGap (s, 6, 4, 0.2f, 3.1f); } },
        { "master_lra_crushed_max", 1.5, "Macro dynamics", [] (auto& s) { s.loudnessRange = 1.9f; } },
        { "master_lra_crushed_rms_min", -14.0, "Macro dynamics", [] (auto& s) { s.loudnessRange = 1.9f; } },
        { "master_dc_offset_min", 0.01, "DC offset", [] (auto& s) { s.dcOffset = 0.0051f; } },
    };

    for (const auto& c : masterCases)
    {
        auto s = cleanMaster();
        c.fire (s);
        // Builds a one-key anti_pattern_thresholds document from the case's key and value.
        const auto store = makeStore (R"({ "anti_pattern_thresholds": { ")" + juce::String (c.key) + "\": " + juce::String (c.value) + " } }");

        // The same snapshot is judged twice: flagged with the built-in thresholds, silent with the
        // override.
        EXPECT_TRUE (has (buildMasterAntiPatterns (ToleranceStore(), s, "Pop"), c.tag)) << c.key;
        EXPECT_FALSE (has (buildMasterAntiPatterns (*store, s, "Pop"), c.tag)) << c.key;
    }

    struct ChannelOverride
    {
        const char* key;
        double value;
        const char* name;
        const char* tag;
        std::function<void (ChannelReading&)> fire;
    };

    // Hat fire: air share 0.25, transient 13 and THD 4, each past the defaults of 0.2, 12 and 5
    // that the strictness test pins.
    const auto samplePack = [] (ChannelReading& r) { r.bandShare[6] = 0.25f; r.transientIndex = 13.0f; r.thdPercent = 4.0f; };
    // Kick fire: sub band -26 dB with peak -19, just past the -25 and -20 bounds.
    const auto hpf = [] (ChannelReading& r) { r.bandDb[0] = -26.0f; r.peakDb = -19.0f; };
    // Vocal fire: crest 3.9, transient 3.9 and peak -24, just past 4, 4 and -25.
    const auto squashed = [] (ChannelReading& r) { r.crestDb = 3.9f; r.transientIndex = 3.9f; r.peakDb = -24.0f; };
    // Pad fire: peak -0.9 is above -1 and crest 5.9 is under 6.
    const auto brickwall = [] (ChannelReading& r) { r.peakDb = -0.9f; r.crestDb = 5.9f; };
    // Bass fire: width 1.1 is above 1.0 and correlation 0.39 is under 0.4.
    const auto wide = [] (ChannelReading& r) { r.width = 1.1f; r.correlation = 0.39f; };
    // Drum fire: transient 2.9 is under 3 with peak -9 above -10.
    const auto lost = [] (ChannelReading& r) { r.transientIndex = 2.9f; r.peakDb = -9.0f; };
    // Lead fire: THD 1.9 is under 2 with peak -10 inside the -20 to -3 window.
    const auto dull = [] (ChannelReading& r) { r.thdPercent = 1.9f; r.peakDb = -10.0f; };

    const ChannelOverride channelCases[] {
        { "sample_pack_air_min_pct", 0.3, "Hat", "Sample-pack", samplePack },
        { "sample_pack_transient_min", 14.0, "Hat", "Sample-pack", samplePack },
        { "sample_pack_thd_max_pct", 3.0, "Hat", "Sample-pack", samplePack },
        { "kick_hpf_too_aggressive_sub_db", -27.0, "Kick", "Kick HPF", hpf },
        { "kick_hpf_too_aggressive_peak", -18.0, "Kick", "Kick HPF", hpf },
        { "vocal_overcomp_dr_max_db", 3.0, "Vocal", "Over-compressed", squashed },
        { "vocal_overcomp_transient_max", 3.0, "Vocal", "Over-compressed", squashed },
        { "vocal_overcomp_peak_min", -23.0, "Vocal", "Over-compressed", squashed },
        { "brickwall_peak_min", -0.5, "Pad", "Brick-walled", brickwall },
        { "brickwall_dr_max_db", 5.0, "Pad", "Brick-walled", brickwall },
        { "wide_bass_width_min", 1.2, "Bass", "Wide bass", wide },
        { "wide_bass_correlation_max", 0.3, "Bass", "Wide bass", wide },
        { "drum_lost_transient_max", 2.0, "Snare", "Drum lost", lost },
        { "drum_lost_transient_peak_min", -8.0, "Snare", "Drum lost", lost },
        { "lead_dull_thd_max_pct", 1.0, "Lead", "Lead source", dull },
        { "lead_dull_peak_min", -9.0, "Lead", "Lead source", dull },
        { "lead_dull_peak_max", -11.0, "Lead", "Lead source", dull },
    };

    for (const auto& c : channelCases)
    {
        // Baseline: crest 12, THD 10, transient 8 and sub band -10 dB keep the rules that read
        // these fields quiet until fire changes one.
        ChannelReading r;
        r.crestDb = 12.0f;
        r.thdPercent = 10.0f;
        r.transientIndex = 8.0f;
        r.bandDb[0] = -10.0f;
        c.fire (r);
        const auto store = makeStore (R"({ "anti_pattern_thresholds": { ")" + juce::String (c.key) + "\": " + juce::String (c.value) + " } }");

        EXPECT_TRUE (has (buildStemAntiPatterns (ToleranceStore(), r, c.name, "House"), c.tag)) << c.key;
        EXPECT_FALSE (has (buildStemAntiPatterns (*store, r, c.name, "House"), c.tag)) << c.key;
    }
}

TEST (ReportJudging, ChannelAntiPatternsFollowTheNameClasses)
{
    const ToleranceStore store;

    struct RuleCase
    {
        const char* tag;
        std::function<void (ChannelReading&)> fire;
        std::vector<const char*> firesFor, silentFor;
    };

    // Names decide which rule applies. "HH" fires the sample-pack rule but "hh 2" does not, and
    // "bd" counts as a kick but "bd 2" does not. "Kick Bass" is a kick yet not a bass, "808" is a
    // bass but not a drum, and "Lead Vox" is a lead but not a vocal.
    const RuleCase rules[] {
        { "Sample-pack one-shot",
          [] (auto& r) { r.bandShare[6] = 0.25f; r.transientIndex = 13.0f; r.thdPercent = 4.0f; },
          { "Hat", "HH", "Perc Loop", "Clap 2", "Open Hats" }, { "Kick", "Snare", "hh 2", "Synth" } },
        { "Kick HPF too aggressive",
          [] (auto& r) { r.bandDb[0] = -26.0f; r.peakDb = -19.0f; },
          { "Kick", "BD Kick", "bd", "KIK", "Kick Bass" }, { "808", "Snare", "bd 2", "Sub" } },
        { "Over-compressed vocal",
          [] (auto& r) { r.crestDb = 3.9f; r.transientIndex = 3.9f; r.peakDb = -24.0f; },
          { "Lead Vocal", "vox", "Vocal Chops", "Backing Vocs" }, { "Lead Vox", "Vox 2", "Lead" } },
        { "Wide bass with phase risk",
          [] (auto& r) { r.width = 1.1f; r.correlation = 0.39f; },
          { "Bass", "808", "Sub Bass" }, { "Kick Bass", "BD Kick", "Pad", "808 Glide" } },
        { "Drum lost its transient",
          [] (auto& r) { r.transientIndex = 2.9f; r.peakDb = -9.0f; },
          { "BD Kick", "Snare", "SD", "HH", "Hi Hat" }, { "808", "Perc", "Clap", "sd 1" } },
        { "Lead source lacks harmonic interest",
          [] (auto& r) { r.thdPercent = 1.9f; r.peakDb = -10.0f; },
          { "Lead Synth", "Synth Pad", "Vocal Chops", "Lead Vox" }, { "Pad", "vox 2", "Kick" } },
    };

    for (const auto& rule : rules)
    {
        ChannelReading r;
        r.crestDb = 12.0f;
        r.thdPercent = 10.0f;
        r.transientIndex = 8.0f;
        r.bandDb[0] = -10.0f;
        rule.fire (r);

        // Every name is judged against the same reading, so only the name changes the outcome.
        for (const auto* name : rule.firesFor)
            EXPECT_TRUE (has (buildStemAntiPatterns (store, r, name, "House"), rule.tag)) << rule.tag << " / " << name;

        for (const auto* name : rule.silentFor)
            EXPECT_FALSE (has (buildStemAntiPatterns (store, r, name, "House"), rule.tag)) << rule.tag << " / " << name;
    }
}

TEST (ReportJudging, ChannelAntiPatternThresholdsAreStrict)
{
    const ToleranceStore store;

    // Each case puts one value exactly on its threshold with the others past theirs, and none may
    // fire, so every channel comparison is strict. The lead rule's peak window excludes both -20
    // and -3.
    const struct { const char* name; const char* tag; std::function<void (ChannelReading&)> atThreshold; } cases[] {
        { "Hat", "Sample-pack", [] (auto& r) { r.bandShare[6] = 0.2f; r.transientIndex = 13.0f; r.thdPercent = 4.0f; } },
        { "Hat", "Sample-pack", [] (auto& r) { r.bandShare[6] = 0.25f; r.transientIndex = 12.0f; r.thdPercent = 4.0f; } },
        { "Hat", "Sample-pack", [] (auto& r) { r.bandShare[6] = 0.25f; r.transientIndex = 13.0f; r.thdPercent = 5.0f; } },
        { "Kick", "Kick HPF", [] (auto& r) { r.bandDb[0] = -25.0f; r.peakDb = -19.0f; } },
        { "Kick", "Kick HPF", [] (auto& r) { r.bandDb[0] = -26.0f; r.peakDb = -20.0f; } },
        { "Vocal", "Over-compressed", [] (auto& r) { r.crestDb = 4.0f; r.transientIndex = 3.9f; r.peakDb = -24.0f; } },
        { "Vocal", "Over-compressed", [] (auto& r) { r.crestDb = 3.9f; r.transientIndex = 4.0f; r.peakDb = -24.0f; } },
        { "Vocal", "Over-compressed", [] (auto& r) { r.crestDb = 3.9f; r.transientIndex = 3.9f; r.peakDb = -25.0f; } },
        { "Pad", "Brick-walled", [] (auto& r) { r.peakDb = -1.0f; r.crestDb = 5.0f; } },
        { "Pad", "Brick-walled", [] (auto& r) { r.peakDb = -0.5f; r.crestDb = 6.0f; } },
        { "Bass", "Wide bass", [] (auto& r) { r.width = 1.0f; r.correlation = 0.3f; } },
        { "Bass", "Wide bass", [] (auto& r) { r.width = 1.2f; r.correlation = 0.4f; } },
        { "Snare", "Drum lost", [] (auto& r) { r.transientIndex = 3.0f; r.peakDb = -9.0f; } },
        { "Snare", "Drum lost", [] (auto& r) { r.transientIndex = 2.0f; r.peakDb = -10.0f; } },
        { "Lead", "Lead source", [] (auto& r) { r.thdPercent = 2.0f; r.peakDb = -10.0f; } },
        { "Lead", "Lead source", [] (auto& r) { r.thdPercent = 1.0f; r.peakDb = -20.0f; } },
        { "Lead", "Lead source", [] (auto& r) { r.thdPercent = 1.0f; r.peakDb = -3.0f; } },
    };

    for (const auto& c : cases)
    {
        ChannelReading r;
        r.crestDb = 12.0f;
        r.thdPercent = 10.0f;
        r.transientIndex = 8.0f;
        r.bandDb[0] = -10.0f;
        c.atThreshold (r);
        EXPECT_FALSE (has (buildStemAntiPatterns (store, r, c.name, "House"), c.tag)) << c.name << " / " << c.tag;
    }
}

TEST (ReportJudging, ChannelAntiPatternTextsGenreGateAndClipping)
{
    const ToleranceStore store;

    ChannelReading hat;
    // 0.23456 prints as 23.456% with three decimals, while THD prints with one.
    hat.bandShare[6] = 0.23456f;
    hat.transientIndex = 13.0f;
    hat.thdPercent = 4.0f;
    hat.crestDb = 12.0f;
    hat.peakDb = -12.0f;

    EXPECT_EQ (buildStemAntiPatterns (store, hat, "Hat", "House"),
               "\nANTI-PATTERN FLAGS (F149 -- address these BEFORE any genre-tolerance verdict, since they typically explain why "
               "the measurements are out of range. Each line names the pattern + a corrective action. Cite the [ANTI-PATTERN] tag "
               "in your response when relevant. Genre context for the engineer: House):\n"
               "  [ANTI-PATTERN] Sample-pack one-shot bright bias on Hat -- raw/un-processed sample with hot air band (23.456%) and "
               "very low THD (4.0%). Consider gentle saturation to glue it into the genre's tonal world, or a high-shelf cut at "
               "12 kHz Q 0.7 to tame the sample-pack sheen.\n");

    // These genre names, in each of the spellings shown, suppress the sample-pack flag entirely,
    // header included.
    for (const auto* genre : { "Trap Soul", "Lo-Fi Beats", "UK Drill", "hip hop", "Hip-Hop", "LOFI" })
        EXPECT_EQ (buildStemAntiPatterns (store, hat, "Hat", genre), "") << genre;

    ChannelReading clipping;
    // The clipping flag fires the brick-wall rule on its own, at peak -30 and DR 20, and marks the
    // peak with CLIPPING.
    clipping.clipping = true;
    clipping.peakDb = -30.0f;
    clipping.crestDb = 20.0f;
    clipping.transientIndex = 8.0f;
    clipping.thdPercent = 10.0f;
    EXPECT_TRUE (has (buildStemAntiPatterns (store, clipping, "Pad", "Pop"),
                      "  [ANTI-PATTERN] Brick-walled stem on Pad -- peak -30.0 dBFS (CLIPPING) with DR 20.0 dB.  Either"));

    clipping.clipping = false;
    // Without clipping, peak -0.5 (above -1) and crest 5.0 (under 6) fire the rule, and no
    // CLIPPING mark is printed.
    clipping.peakDb = -0.5f;
    clipping.crestDb = 5.0f;
    EXPECT_TRUE (has (buildStemAntiPatterns (store, clipping, "Pad", "Pop"), "peak -0.5 dBFS with DR 5.0 dB."));

    ChannelReading quiet;
    quiet.peakDb = -40.0f;
    quiet.crestDb = 12.0f;
    quiet.transientIndex = 8.0f;
    quiet.thdPercent = 10.0f;
    // This quiet kick raises nothing, so the whole result, header included, is empty.
    EXPECT_EQ (buildStemAntiPatterns (store, quiet, "Kick", "Pop"), "");
}

TEST (ReportJudging, MasterBandVerdictsNeedTheGenresBandRanges)
{
    const auto store = makeStore (document);
    auto s = cleanMaster();

    // Pop's entry has no band_db_below_rms, so no band block is produced.
    EXPECT_EQ (buildMasterBandVerdicts (*store, "Pop", s), "");

    // Techno lists all seven band ranges, so the full block with its instruction lines is built.
    const auto text = buildMasterBandVerdicts (*store, "Techno", s);
    EXPECT_TRUE (text.startsWith ("=== MASTER-BUS BAND BALANCE VERDICTS (F84, AUTHORITATIVE) ===\nBAND BALANCE VERDICTS (vs Techno")) << text;
    EXPECT_TRUE (text.contains ("\nThese verdicts are the AUTHORITATIVE source for master-bus tonal balance: base every balance "
                                "call on them, never contradict them."));
    EXPECT_TRUE (text.contains ("'flagged as'"));
    EXPECT_TRUE (text.endsWith (".\n\n"));
    // Two instruction lines after the block, then an empty line.
    EXPECT_EQ (juce::StringArray::fromLines (text.fromLastOccurrenceOf ("\n\nThese verdicts", false, false)).size(), 4);
}

TEST (ReportJudging, KickHpfFlagNeverContradictsTheSubShareVerdict)
{
    // Techno's kick keeps 29 to 74 % of its energy in the sub band.
    const auto store = test::builtInToleranceStore();
    // Guards the premise: if the built-in kick range changes, the cases below no longer test what
    // they claim.
    ASSERT_EQ (store.formatRangeLine ("Techno", "kick", "sub_pct", 50.0, 0), " | range 29.0 to 74.0, ideal 48.5 -> IN");

    const struct { float subShare; bool flagged; } cases[] {
        { 0.50f, false },   // a healthy kick that is merely quiet in the mix
        { 0.29f, false },   // on the range's edge: in range
        { 0.2851f, false }, // judged as the report prints it: 29 %
        { 0.284f, true },   // 28 %: below the range
        { 0.05f, true },    // its sub filtered away
        { 0.80f, false },   // more sub than the range: not a filter taking it away
    };

    // Sub level and peak as the built-in rule wants them (below -32 dBFS, above -12 dBFS).
    const auto quietSubKick = [] (float subShare)
    {
        // Crest 12 and transient 8 keep the other kick-related rules quiet; only subShare varies.
        ChannelReading r;
        r.crestDb = 12.0f;
        r.transientIndex = 8.0f;
        r.peakDb = -8.0f;
        r.bandShare[0] = subShare;
        r.bandDb[0] = -35.0f;
        return r;
    };

    // The flag appears only when the share, printed with zero decimals, falls below the range.
    // 28.51 % shows as 29 and is kept, while 28.4 % shows as 28 and is flagged.
    for (const auto& c : cases)
        EXPECT_EQ (has (buildStemAntiPatterns (store, quietSubKick (c.subShare), "Kick", "Techno"), "Kick HPF too aggressive"),
                   c.flagged) << c.subShare;

    // A type the user chose for the channel is the type the Stem report's Sub line judges the share
    // with (Techno's bass: 16 to 51 %, its sub bass: 42 to 100 %); the flag follows that verdict.
    const struct { const char* chosenType; float subShare; bool flagged; } chosenCases[] {
        { "bass", 0.20f, false },     // in the bass range although below the kick's
        { "bass", 0.10f, true },
        { "sub_bass", 0.35f, true },  // below the sub bass range although within the kick's
        { "sub_bass", 0.60f, false },
        { "", 0.20f, true },          // no choice: the kick of the name
    };

    for (const auto& c : chosenCases)
    {
        // The choice is keyed by "Kick" while the subject's name is "kick"; classify must still
        // find it.
        ChosenStemTypes chosen;
        chosen.add ("Kick", c.chosenType);

        StemReportSubject subject;
        subject.reading = quietSubKick (c.subShare);
        subject.displayName = "kick"; // the choice holds whatever the letter case
        subject.genre = "Techno";
        // classify returns the chosen type, or the class of the name when the chosen type is
        // empty.
        subject.stemType = chosen.classify (store, subject.displayName);
        const auto subLine = stemRangeVerdict (store, subject, "sub_pct", c.subShare * 100.0, 0);
        // ASSERT stops the case when the Sub line disagrees, before the flag is compared against a
        // wrong premise.
        ASSERT_EQ (subLine.contains ("below min"), c.flagged) << c.chosenType << " " << subLine;

        // The chosen types are passed in, so the flag judges the sub share by the same type as the
        // Sub line.
        const auto flags = buildStemAntiPatterns (store, subject.reading, subject.displayName, "Techno", chosen);
        EXPECT_EQ (has (flags, "Kick HPF too aggressive"), c.flagged) << c.chosenType << " " << c.subShare;
    }

    // A kick the knowledge base has no sub range for is judged by its sub level alone, as before.
    ChannelReading r;
    // With an empty store there is no sub range, and the default thresholds apply. Sub -30 dB is
    // under -25 and peak -12 is above -20, the bounds the strictness test pins.
    r.peakDb = -12.0f;
    r.bandShare[0] = 0.5f;
    r.bandDb[0] = -30.0f;
    EXPECT_TRUE (has (buildStemAntiPatterns (ToleranceStore(), r, "Kick", "Techno"), "Kick HPF too aggressive"));
}
} // namespace nuvra
