/*
 * Tests VisualRows, which turns a chat panel's stored readings into the cards and bars of the
 * visual advice panel: formatValue and makeTargetRow for single values, and build for each
 * analysis mode. build takes a VisualRowsSources made from the Snapshots maps and master snapshot
 * plus mode, channels and genre, and judges them against a ToleranceStore. The fixture loads the
 * test knowledge base into that store before every test, and one test swaps in a small inline
 * document instead.
 */
#include "editor/VisualRows.h"
#include "report/TargetJudging.h"
#include "helpers/AnalyzeTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
/** The stored snapshots of a chat panel, handed to the row builder by reference. */
struct Snapshots
{
    // Readings are keyed by channel index, and the Full Mix bars follow key order while skipping
    // silent channels.
    std::map<int, ChannelReading> stems, fullMix;
    AnalysisSnapshot master;
    // While this is false, Mastering mode shows its invitation instead of cards.
    bool hasMaster = false;

    // -1 leaves a channel unset, and stemsOverview with only stemChannel 4 still finds channel 4's
    // stem. The genre defaults to Techno.
    VisualRowsSources sources (AnalysisMode mode, int channel = -1, int stemChannel = -1, const char* genre = "Techno") const
    {
        return { mode, channel, stemChannel, genre, stems, fullMix, master, hasMaster };
    }
};

// Builds an active reading with only its name and integrated loudness set, and every other field
// keeps its default.
ChannelReading reading (const char* name, float lufs)
{
    ChannelReading r;
    r.name = name;
    r.active = true;
    r.loudnessLufs = lufs;
    return r;
}

struct VisualRowsTest : ::testing::Test
{
    // gtest constructs the fixture anew for each test, so each one starts from the test knowledge
    // base and none sees another test's store edits.
    VisualRowsTest() { store.setDocument (juce::JSON::parse (test::analyzeKnowledgeBase)); }
    ToleranceStore store;
    Snapshots s;
};
} // namespace

TEST (VisualRowsFormat, ValuesAndTargetRows)
{
    // Values are rounded to the given decimals, so 182.6 with 0 decimals gives 183. A negative
    // count acts as 0, so -3.4 gives -3.
    EXPECT_EQ (VisualRows::formatValue (-14.0f, 1), "-14.0");
    EXPECT_EQ (VisualRows::formatValue (0.627f, 2), "0.63");
    EXPECT_EQ (VisualRows::formatValue (182.6f, 0), "183");
    EXPECT_EQ (VisualRows::formatValue (-3.4f, -1), "-3");

    // Bounds -10 and -6 are inclusive, and the third value never appears in the target text.
    const ToleranceRange range { -10.0f, -6.0f, -8.0f, true };

    struct Case
    {
        float value;
        int decimals;
        const char* target;
        int status;
    };

    // Out of range, the distance to the nearest bound is appended: -4.7 is 1.3 past -6, and -12 is
    // 2.00 below -10. With 0 decimals the bounds lose their fraction but the distance keeps one
    // decimal, giving 3.0.
    for (const auto& c : { Case { -8.0f, 1, "target -10.0 to -6.0", 0 }, Case { -10.0f, 1, "target -10.0 to -6.0", 0 },
                           Case { -6.0f, 1, "target -10.0 to -6.0", 0 }, Case { -4.7f, 1, "target -10.0 to -6.0  (1.3 out)", 2 },
                           Case { -12.0f, 2, "target -10.00 to -6.00  (2.00 out)", 2 },
                           Case { -3.0f, 0, "target -10 to -6  (3.0 out)", 2 } })
    {
        const auto row = VisualRows::makeTargetRow ("LUFS", c.value, c.decimals, range);
        EXPECT_EQ (row.label, "LUFS");
        EXPECT_EQ (row.valueText, VisualRows::formatValue (c.value, c.decimals));
        EXPECT_EQ (row.targetText, c.target) << c.value;
        EXPECT_EQ (row.status, c.status) << c.value;
    }

    // A default range means no target: the value is still formatted, the text says there is no
    // target and the status is noTarget.
    const auto none = VisualRows::makeTargetRow ("WIDTH", 0.4f, 2, {});
    EXPECT_EQ (none.valueText, "0.40");
    EXPECT_EQ (none.targetText, "no genre target");
    EXPECT_EQ (none.status, AdviceStatus::noTarget);
}

// With nothing stored, each mode invites its own kind of analysis.
TEST_F (VisualRowsTest, EmptyStatesInviteTheRightAnalysis)
{
    EXPECT_TRUE (VisualRows::build (s.sources (AnalysisMode::mastering), store).emptyText.startsWith ("Run a Mastering analysis"));
    EXPECT_EQ (VisualRows::build (s.sources (AnalysisMode::fullMix), store).emptyText,
               "Run a Full Mix analysis and the level hierarchy across your channels appears here.");
    EXPECT_EQ (VisualRows::build (s.sources (AnalysisMode::stemsOverview), store).emptyText,
               "Select a channel and run an analysis; that stem's picture appears here.");

    // A stem analysed on another channel than the one shown.
    s.stems[4] = reading ("Kick", -12.0f);
    // Channel 2 has no stem reading, so stem mode stays empty, while channel 4 has one and fills.
    EXPECT_FALSE (VisualRows::build (s.sources (AnalysisMode::stem, 2, 2), store).emptyText.isEmpty());
    EXPECT_TRUE (VisualRows::build (s.sources (AnalysisMode::stem, 4, 4), store).emptyText.isEmpty());
    // Stems overview fills from stemChannel alone when that channel holds an analysed stem.
    EXPECT_TRUE (VisualRows::build (s.sources (AnalysisMode::stemsOverview, -1, 4), store).emptyText.isEmpty());

    // Every channel at -60 LUFS or below reads silent.
    s.fullMix[0] = reading ("Kick", -60.0f);
    s.fullMix[1] = reading ("Bass", -70.0f);
    // -60 itself counts as silent, so with both channels silent there is nothing to show.
    EXPECT_EQ (VisualRows::build (s.sources (AnalysisMode::fullMix), store).emptyText,
               "The last Full Mix capture read silent on every channel. Re-analyze during playback.");
}

TEST_F (VisualRowsTest, MasteringCardsAndBandsAgainstTheGenre)
{
    // hasMaster must be set, or build shows the Mastering invitation.
    s.hasMaster = true;
    auto& m = s.master;
    m.lufsIntegrated = -8.4f;
    m.truePeakDb = -0.6f;
    m.loudnessRange = 5.2f;
    m.width = 1.5f;
    m.rmsDb = -12.0f;
    // Relative to RMS: sub -5 (in), mud -7 (1 dB above -8), box -12 (in), mid -16 (2 below -14),
    // presence -14 (edge), harsh -30 (far below), air -24 (in). The master holds its spectrum as
    // band shares, and a band's level is its share of the RMS, as the text report prints it.
    const float relative[] { -5.0f, -7.0f, -12.0f, -16.0f, -14.0f, -30.0f, -24.0f };

    // Shares are power ratios, so 10^(rel/10) turns each relative dB back into a share. For
    // example, -7 dB becomes about 0.1995, and the bar's value comes back out as -7.
    for (int i = 0; i < numBands; ++i)
        m.bandShare[i] = std::pow (10.0f, relative[i] / 10.0f);

    // masterBandLevels gives absolute band levels, and each bar value is its level minus rmsDb.
    const auto levels = masterBandLevels (m);

    const auto content = VisualRows::build (s.sources (AnalysisMode::mastering), store);
    EXPECT_EQ (content.title, "Master bus vs Techno targets");
    EXPECT_EQ (content.subtitle, "BAND BALANCE (dB below mix RMS)");
    EXPECT_EQ (content.footer, "From your last Mastering analysis. NUVRA guides, your ears decide.");

    ASSERT_EQ (content.rows.size(), 4u);
    EXPECT_EQ (content.rows[0].label, "INTEGRATED LUFS");
    EXPECT_EQ (content.rows[0].valueText, "-8.4");
    // The test knowledge base gives Techno no integrated LUFS target, so this card reads no genre
    // target.
    EXPECT_EQ (content.rows[0].targetText, "no genre target");
    EXPECT_EQ (content.rows[1].label, "TRUE PEAK dBTP");
    EXPECT_EQ (content.rows[2].label, "LRA LU");
    EXPECT_EQ (content.rows[3].label, "STEREO WIDTH");
    EXPECT_EQ (content.rows[3].valueText, "1.50");
    // A width of 1.5 against 0.30..1.20 is 0.30 past the top, so the status is actHere.
    EXPECT_EQ (content.rows[3].targetText, "target 0.30 to 1.20  (0.30 out)");
    EXPECT_EQ (content.rows[3].status, AdviceStatus::actHere);

    ASSERT_EQ (content.bars.size(), 7u);
    const char* labels[] { "Sub", "Mud", "Box", "Mid", "Presence", "Harsh", "Air" };
    const char* details[] { "20-80 Hz", "80-300 Hz", "300-600 Hz", "600 Hz-2 kHz", "2-5 kHz", "5-8 kHz", "8-20 kHz" };
    const auto ranges = store.lookupMasterBandRanges ("Techno");

    for (int i = 0; i < numBands; ++i)
    {
        const auto& bar = content.bars[(size_t) i];
        SCOPED_TRACE (labels[i]);
        EXPECT_EQ (bar.label, labels[i]);
        EXPECT_EQ (bar.detail, details[i]);
        EXPECT_FLOAT_EQ (bar.value, levels[(size_t) i] - m.rmsDb);
        EXPECT_NEAR (bar.value, relative[i], 1e-4);
        EXPECT_TRUE (bar.hasTarget);
        EXPECT_FLOAT_EQ (bar.targetMin, ranges[(size_t) i].min);
        EXPECT_FLOAT_EQ (bar.targetMax, ranges[(size_t) i].max);
        // valueText must equal bandVerdictWord's result for the same range, relative value,
        // absolute level and band key.
        EXPECT_EQ (bar.valueText, bandVerdictWord (ranges[(size_t) i], bar.value, levels[(size_t) i], ToleranceStore::bandKeys[(size_t) i]));
        // The scale extends 4 dB beyond the wider of target and value on each side.
        EXPECT_FLOAT_EQ (bar.scaleMin, juce::jmin (bar.targetMin, bar.value) - 4.0f);
        EXPECT_FLOAT_EQ (bar.scaleMax, juce::jmax (bar.targetMax, bar.value) + 4.0f);
    }

    EXPECT_EQ (content.bars[0].valueText, "Healthy");
    EXPECT_EQ (content.bars[0].status, AdviceStatus::inRange);
    EXPECT_EQ (content.bars[4].status, AdviceStatus::inRange); // on the edge
    EXPECT_NE (content.bars[1].status, AdviceStatus::inRange);
    // Harsh at -30 is far below its range, so it gets actHere and a Problem verdict.
    EXPECT_EQ (content.bars[5].status, AdviceStatus::actHere);
    EXPECT_TRUE (content.bars[5].valueText.contains ("(Problem)"));

    // A genre without master band ranges in a document without a default genre that has them.
    ToleranceStore bare;
    // Pop has no band ranges and there is no default_genre to fall back on, so every bar loses its
    // target.
    bare.setDocument (juce::JSON::parse (R"({"genres":{"Pop":{}}})"));
    const auto untargeted = VisualRows::build (s.sources (AnalysisMode::mastering, -1, -1, "Pop"), bare);

    for (const auto& bar : untargeted.bars)
    {
        EXPECT_FALSE (bar.hasTarget);
        EXPECT_EQ (bar.status, AdviceStatus::noTarget);
        // Without a target, the scale is built around the value alone.
        EXPECT_FLOAT_EQ (bar.scaleMin, bar.value - 4.0f);
    }
}

TEST_F (VisualRowsTest, FullMixHierarchyAroundTheMixAverage)
{
    s.fullMix[0] = reading ("Kick", -10.0f); // +5 against -15: 1 dB above its 0..4 slot
    s.fullMix[1] = reading ("Bass", -17.0f); // -2: in its -3..1 slot
    s.fullMix[2] = reading ("", -18.0f);     // no name, no rule
    s.fullMix[3] = reading ("Riser", -65.0f); // silent: left out of the average and the bars
    s.fullMix[5] = reading ("Lead Vox", -15.0f);

    // The mix average counts only active channels above -60 LUFS: (-10 - 17 - 18 - 15) / 4 = -15.
    // Riser at -65 is left out, so there are four bars and a -15.0 average.
    const auto content = VisualRows::build (s.sources (AnalysisMode::fullMix), store);
    EXPECT_EQ (content.title, "Full Mix vs Techno hierarchy");
    EXPECT_EQ (content.subtitle, "LEVEL HIERARCHY (dB vs mix average)");
    ASSERT_EQ (content.rows.size(), 1u);
    EXPECT_EQ (content.rows[0].label, "MIX AVG LUFS");
    EXPECT_EQ (content.rows[0].valueText, "-15.0");
    EXPECT_EQ (content.rows[0].targetText, "4 active channels");
    EXPECT_EQ (content.rows[0].status, AdviceStatus::noTarget);

    ASSERT_EQ (content.bars.size(), 4u);
    EXPECT_EQ (content.bars[0].label, "Kick");
    EXPECT_EQ (content.bars[0].detail, "kick");
    // Kick sits 5 dB above the average, which is 1 above its slot top of 4. Its raw scale of -3..8
    // widens to the -10..10 floor.
    EXPECT_FLOAT_EQ (content.bars[0].value, 5.0f);
    EXPECT_EQ (content.bars[0].valueText, "1.0 dB above its slot");
    EXPECT_EQ (content.bars[0].status, AdviceStatus::actHere);
    EXPECT_FLOAT_EQ (content.bars[0].scaleMin, -10.0f);
    EXPECT_FLOAT_EQ (content.bars[0].scaleMax, 10.0f);

    EXPECT_EQ (content.bars[1].valueText, "in its slot");
    EXPECT_EQ (content.bars[1].status, AdviceStatus::inRange);

    // An unnamed channel is labelled by its one-based number, so key 2 becomes Ch 3.
    EXPECT_EQ (content.bars[2].label, "Ch 3");
    EXPECT_EQ (content.bars[2].detail, "");
    EXPECT_EQ (content.bars[2].valueText, "no genre rule");
    EXPECT_EQ (content.bars[2].status, AdviceStatus::noTarget);
    EXPECT_FALSE (content.bars[2].hasTarget);

    EXPECT_EQ (content.bars[3].label, "Lead Vox");
    // The detail shows the matched stem type rather than the channel name, so Lead Vox becomes
    // vocal.
    EXPECT_EQ (content.bars[3].detail, "vocal");

    // Far below its slot: the scale widens beyond -10.
    s.fullMix[1] = reading ("Bass", -40.0f);
    const auto low = VisualRows::build (s.sources (AnalysisMode::fullMix), store);
    const auto& bass = low.bars[1];
    EXPECT_TRUE (bass.valueText.endsWith (" dB below its slot"));
    // -40 is 25 dB under the average, so the low end becomes value - 3 = -28, which is already
    // past -10.
    EXPECT_FLOAT_EQ (bass.scaleMin, bass.value - 3.0f);
}

TEST_F (VisualRowsTest, StemCardsAndBandSharesOfTheShownChannel)
{
    // Shares are fractions that are shown as percent, and levels are the per-band dBFS values that
    // appear in each bar's text.
    auto kick = reading ("Kick 1", -11.3f);
    kick.transientIndex = 25.0f;
    kick.bodyDecayMs = 182.6f;
    kick.width = 0.1f;
    const float shares[] { 0.40f, 0.31f, 0.08f, 0.1f, 0.05f, 0.03f, 0.03f };
    const float levels[] { -14.0f, -15.1f, -22.0f, -21.0f, -25.5f, -28.0f, -30.2f };

    for (int i = 0; i < numBands; ++i)
    {
        kick.bandShare[i] = shares[i];
        kick.bandDb[i] = levels[i];
    }

    s.stems[2] = kick;
    const auto content = VisualRows::build (s.sources (AnalysisMode::stem, 2, 2), store);
    // A matched stem type is added to the title in parentheses.
    EXPECT_EQ (content.title, "Kick 1 (kick) vs Techno");
    EXPECT_EQ (content.subtitle, "BAND SHARE (% of this stem's energy)");
    EXPECT_EQ (content.footer, "From this channel's last analysis. NUVRA guides, your ears decide.");

    ASSERT_EQ (content.rows.size(), 4u);
    EXPECT_EQ (content.rows[0].label, "SHORT LUFS");
    EXPECT_EQ (content.rows[0].targetText, "no genre target");
    EXPECT_EQ (content.rows[1].label, "TRANSIENT");
    // A transient of 25 is 3.0 over the Techno kick's 10..22 range.
    EXPECT_EQ (content.rows[1].targetText, "target 10.0 to 22.0  (3.0 out)");
    EXPECT_EQ (content.rows[2].label, "DECAY MS");
    EXPECT_EQ (content.rows[2].valueText, "183");
    // Decay uses 0 decimals, so 182.6 shows as 183 and the target bounds as whole numbers.
    EXPECT_EQ (content.rows[2].targetText, "target 50 to 250");
    EXPECT_EQ (content.rows[2].status, AdviceStatus::inRange);
    EXPECT_EQ (content.rows[3].label, "WIDTH");
    EXPECT_EQ (content.rows[3].valueText, "0.10");

    ASSERT_EQ (content.bars.size(), 7u);
    EXPECT_EQ (content.bars[0].valueText, "in range  -14.0 dBFS");  // 40 % in 20..45
    EXPECT_EQ (content.bars[1].valueText, "+1.0 over  -15.1 dBFS"); // 31 % over 30
    EXPECT_EQ (content.bars[1].status, AdviceStatus::actHere);
    // Box has no target, so its text says no target and its targetMax stays 0.
    EXPECT_EQ (content.bars[2].valueText, "no target  -22.0 dBFS");
    EXPECT_EQ (content.bars[2].status, AdviceStatus::noTarget);
    EXPECT_FLOAT_EQ (content.bars[2].targetMax, 0.0f);
    EXPECT_FLOAT_EQ (content.bars[0].scaleMin, 0.0f);
    // The scale top is 1.15 times the largest of targetMax, share and 20. For Sub that is 1.15 *
    // 45 = 51.75, while Air falls back to the 20 floor and gets 23.
    EXPECT_NEAR (content.bars[0].scaleMax, 1.15f * 45.0f, 1e-4);
    EXPECT_NEAR (content.bars[6].scaleMax, 1.15f * 20.0f, 1e-4);

    // A name no stem type matches: only measurements.
    s.stems[2].name = "Thing";
    const auto unmatched = VisualRows::build (s.sources (AnalysisMode::stem, 2, 2), store);
    EXPECT_EQ (unmatched.title, "Thing vs Techno");
    // With no type matched, the title drops the parentheses and the footer explains why only
    // measurements are shown.
    EXPECT_EQ (unmatched.footer, "No stem type matched this channel name, so only measurements are shown.");
}

TEST_F (VisualRowsTest, TheBandMostOverItsRangeSqueezesTheBandsUnderTheirs)
{
    // The document defines only a synth type in Techno, with ranges for sub, mid, presence, air
    // and mud, so box and harsh have none.
    store.setDocument (juce::JSON::parse (R"({"default_genre":"Techno","stem_type_aliases":{"synth":["synth"]},
        "genres":{"Techno":{"synth":{"sub_pct":[10,20,15],"mid_pct":[20,30,25],"presence_pct":[5,10,8],"air_pct":[5,10,8],
        "mud_pct":[0,40,10]}}}})"));

    auto synth = reading ("Synth", -14.0f);
    const float shares[] { 0.24f, 0.2f, 0.2f, 0.15f, 0.12f, 0.06f, 0.03f };
    const float levels[] { -10.0f, -12.0f, -13.0f, -16.5f, -18.0f, -24.0f, -31.2f };

    for (int i = 0; i < numBands; ++i)
    {
        synth.bandShare[i] = shares[i];
        synth.bandDb[i] = levels[i];
    }

    s.stems[0] = synth;
    auto content = VisualRows::build (s.sources (AnalysisMode::stem, 0, 0), store);
    // Sub at 24 % is 4.0 over its cap of 20, and Presence at 12 % is 2.0 over its cap of 10. Sub
    // is further over, so it is the band named as doing the squeezing.
    EXPECT_EQ (content.bars[0].valueText, "+4.0 over  -10.0 dBFS");
    EXPECT_EQ (content.bars[4].valueText, "+2.0 over  -18.0 dBFS");
    // Mid at 15 % is under 20 and Air at 3 % is under 5, so both read as squeezed by Sub with
    // status watch rather than as shortfalls.
    EXPECT_EQ (content.bars[3].valueText, "squeezed by Sub  -16.5 dBFS");
    EXPECT_EQ (content.bars[3].status, AdviceStatus::watch);
    EXPECT_EQ (content.bars[6].valueText, "squeezed by Sub  -31.2 dBFS");
    EXPECT_EQ (content.bars[6].status, AdviceStatus::watch);
    EXPECT_EQ (content.bars[1].valueText, "in range  -12.0 dBFS"); // has a target and meets it
    EXPECT_EQ (content.bars[2].status, AdviceStatus::noTarget);    // no target: never squeezed

    // Nothing over its range: nothing is marked.
    s.stems[0].bandShare[0] = 0.15f;
    // Moving Sub to 15 % and Presence to 8 % brings both back inside their ranges.
    s.stems[0].bandShare[4] = 0.08f;
    content = VisualRows::build (s.sources (AnalysisMode::stem, 0, 0), store);
    // With no band over its range, Mid's 5.0 shortfall below 20 stands on its own, with status
    // actHere.
    EXPECT_EQ (content.bars[3].valueText, "5.0 under  -16.5 dBFS");
    EXPECT_EQ (content.bars[3].status, AdviceStatus::actHere);
}
