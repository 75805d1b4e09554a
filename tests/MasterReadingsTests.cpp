// The master readings block, the change lines and the master-only request body.
#include "processor/MeasureBounds.h"
#include "report/MasterReadings.h"
#include "report/TargetJudging.h"

#include "helpers/AnalyzeTestKit.h"
#include "helpers/ReportTestDoubles.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
struct MasterReadings : ::testing::Test
{
    MasterReadings()
    {
        // The knowledge base gives the tolerance ranges behind the "range ... ideal ... -> IN/OUT"
        // text and the band verdicts. Tests that need no ranges clear it with setDocument ({}).
        store.setDocument (juce::JSON::parse (test::analyzeKnowledgeBase));
        snapshot.genre = "Techno";
        snapshot.skillLevel = "Expert";
        snapshot.lufsShortTerm = -9.84f;
        snapshot.lufsIntegrated = -10.25f;
        snapshot.peakDb = -0.4f;
        snapshot.truePeakDb = -0.2f;
        snapshot.truePeakOver = true;
        snapshot.rmsDb = -12.0f;
        // The seven shares add up to 1.0. The golden body prints 30% for Sub and 6.0% for Harsh,
        // so shares of 10% and up show no decimal and smaller ones show one.
        const float shares[numBands] { 0.3f, 0.25f, 0.1f, 0.15f, 0.1f, 0.06f, 0.04f };
        std::copy (std::begin (shares), std::end (shares), snapshot.bandShare);
        snapshot.dynamicRange = 7.5f;
        snapshot.transientRatio = 6.0f;
        // 0.15 sits 0.05 under the Techno minimum of 0.20. This gives the "-> OUT, 0.05 below min"
        // text and the mono compat risk tag in both the fallback and the block.
        snapshot.correlation = 0.15f;
        snapshot.width = 0.9f;
        snapshot.lrImbalance = 0.2f;
        snapshot.loudnessRange = 4.2f;
        snapshot.lufsShortTermMax = -8.0f;
        snapshot.lufsShortTermMin = -14.0f;
        snapshot.monoFoldLoss = 3.5f;
        snapshot.dcOffset = 0.012f;
        snapshot.spectralSlope = -4.5f;
        snapshot.correlationSub = 0.95f;
    }

    ToleranceStore store;
    AnalysisSnapshot snapshot;
};

// The exact request body for the fixture's snapshot. Any change to number formatting, wording,
// spacing or the JSON key order breaks the equality below. The "nuvra" part marks the kind and
// carries an empty slots object.
const char* const goldenFallbackBody =
    R"({"model":"gpt-4o","temperature":0,"seed":42,"messages":[{"role":"user","content":"Please give me a full NUVRA advisory analysis of my master bus. Here are the current real-time measurements:\n\nLOUDNESS:\n  LUFS short-term: -9.8 LUFS\n  LUFS integrated: -10.2 LUFS\n  Peak: -0.4 dBFS\n  True peak: -0.2 dBTP [EXCEEDS -1 dBTP]\n  RMS: -12.0 dBFS\n\nSPECTRAL BALANCE (% of total energy):\n  Sub (20-80 Hz):      30%\n  Mud (80-300 Hz):     25%\n  Box (300-600 Hz):    10%\n  Mid (600-2000 Hz):   15%\n  Presence (2k-5k Hz): 10%\n  Harsh (5k-8k Hz):    6.0%\n  Air (8k-20k Hz):     4.0%\n\nDYNAMICS:\n  Dynamic range: 7.5 dB\n  Transient ratio: 6.0 (normal)\n\nSTEREO FIELD:\n  Correlation: 0.15 | range 0.20 to 0.90, ideal 0.60 -> OUT, 0.05 below min  [mono compat risk]\n  Width: 0.90 | range 0.30 to 1.20, ideal 0.80 -> IN\n\nCONTEXT:\n  Genre: Techno\n  Engineer skill level: Expert"}],"nuvra":{"kind":"master_fallback","slots":{}}})";
} // namespace

TEST_F (MasterReadings, FallbackBodyMatchesGoldenTextAndParses)
{
    const auto body = buildMasterFallbackRequest (store, snapshot);
    // Checks the body text exactly. The parse below then checks that the text is valid JSON with a
    // single user message.
    EXPECT_EQ (body, juce::String (goldenFallbackBody));

    const auto parsed = test::parseBody (body);
    EXPECT_EQ (parsed["nuvra"]["kind"].toString(), "master_fallback");
    EXPECT_EQ (parsed["messages"].size(), 1);
}

TEST_F (MasterReadings, FallbackWordsAtTheirThresholds)
{
    // Each pair sits just inside and just outside a boundary. Ratios 4.0 and 12.0 both count as
    // normal, while 3.9 and 12.1 do not. Correlation 0.3 has no tag, 0.0 and 0.29 are a mono risk,
    // and -0.01 is phase cancellation.
    const struct { float ratio; float correlation; const char* ratioWord; const char* correlationTag; } cases[] {
        { 4.0f, 0.0f, "(normal)", "  [mono compat risk]" },
        { 12.0f, 0.3f, "(normal)", "" },
        { 3.9f, -0.01f, "(transients crushed)", "  [!] PHASE CANCELLATION" },
        { 12.1f, 0.29f, "(very punchy)", "  [mono compat risk]" },
    };

    for (const auto& c : cases)
    {
        auto s = snapshot;
        // An unlisted genre and an empty store leave no range text after the correlation tag. That
        // lets the expected line end right after the tag.
        s.genre = "Unlisted";
        s.transientRatio = c.ratio;
        s.correlation = c.correlation;
        store.setDocument ({});

        const auto content = test::AnalyzeFixture::userContent (test::parseBody (buildMasterFallbackRequest (store, s)));
        EXPECT_TRUE (content.contains (juce::String ("Transient ratio: ") + juce::String (c.ratio, 1) + " " + c.ratioWord)) << c.ratio;
        EXPECT_TRUE (content.contains ("  Correlation: " + juce::String (c.correlation, 2) + c.correlationTag + "\n")) << c.correlation;
    }
}

TEST_F (MasterReadings, DeltaLinesAtAndAroundTheirThresholds)
{
    // The delta shows when the change reaches the threshold: 0.5 LUFS and 5.0 ms pass, while 0.4
    // and 4.9 do not. The fine variant uses two decimals, so 0.04 passes against 0.03 and 0.02
    // does not. An empty unit leaves no space before the bracket.
    const struct { float previous, current, threshold; const char* unit; bool fine; const char* expected; } cases[] {
        { -12.4f, -12.0f, 0.5f, "LUFS", false, "" },
        { -12.4f, -10.1f, 0.5f, "LUFS", false, "  X: -12.4 -> -10.1 LUFS (+2.3)\n" },
        { -10.1f, -12.4f, 0.5f, "LUFS", false, "  X: -10.1 -> -12.4 LUFS (-2.3)\n" },
        { -12.0f, -11.5f, 0.5f, "dBFS", false, "  X: -12.0 -> -11.5 dBFS (+0.5)\n" },
        { 100.0f, 105.0f, 5.0f, "ms", false, "  X: 100.0 -> 105.0 ms (+5.0)\n" },
        { 100.0f, 104.9f, 5.0f, "ms", false, "" },
        { 0.5f, 0.54f, 0.03f, "", true, "  X: 0.50 -> 0.54 (+0.04)\n" },
        { 0.54f, 0.5f, 0.03f, "", true, "  X: 0.54 -> 0.50 (-0.04)\n" },
        { 0.5f, 0.52f, 0.03f, "", true, "" },
    };

    for (const auto& c : cases)
    {
        // The "head\n" prefix checks that the functions append to the text and leave what is
        // already there.
        juce::String text ("head\n");

        if (c.fine)
            appendFineDeltaLine (text, "X", c.previous, c.current, c.threshold, c.unit);
        else
            appendDeltaLine (text, "X", c.previous, c.current, c.threshold, c.unit);

        EXPECT_EQ (text, "head\n" + juce::String (c.expected)) << c.previous << " -> " << c.current;
    }
}

TEST_F (MasterReadings, BlockLinesFollowTheirTables)
{
    // Only the field under test changes from case to case. The others stay at values whose lines
    // the expected text does not cover. DC offset is printed as a percentage, so 0.005 becomes
    // 0.50% and falls in the Slight Offset row, while 0.0049 is still Healthy.
    const struct { float imbalance; float dc; float slope; float lufs; const char* expected; } cases[] {
        { 1.0f, 0.0f, -3.0f, -10.0f, "  L/R imbalance:    1.0 dB\n" },
        { 1.6f, 0.0f, -3.0f, -10.0f, "  L/R imbalance:    1.6 dB  (left louder)\n" },
        { -1.6f, 0.0f, -3.0f, -10.0f, "  L/R imbalance:    -1.6 dB  (right louder)\n" },
        { -0.4f, 0.0f, -3.0f, -10.0f, "  L/R imbalance:    -0.4 dB  (balanced)\n" },
        { 0.0f, 0.005f, -3.0f, -10.0f, "  DC offset:        0.50%  Status: Slight Offset  Action: Monitor\n" },
        { 0.0f, 0.0049f, -3.0f, -10.0f, "  DC offset:        0.49%  Status: Healthy  Action: None\n" },
        { 0.0f, 0.015f, -3.0f, -10.0f, "  DC offset:        1.50%  Status: Noticeable Offset  Action: Consider DC offset removal\n" },
        { 0.0f, 0.02f, -3.0f, -10.0f, "  DC offset:        2.00%  Status: Excessive  Action: Run DC offset removal\n" },
        // An offset kept at the bound of what can be measured has no figure of its own.
        { 0.0f, measureBounds::largestRatio, -3.0f, -10.0f,
          "  DC offset:        too large to measure  Status: Excessive  Action: Run DC offset removal\n" },
        { 0.0f, 0.0f, 0.0f, -60.0f, "  Spectral slope:   0.0 dB/oct\n" },
        { 0.0f, 0.0f, 0.0f, -59.9f, "  Spectral slope:   [UNAVAILABLE -- re-analyze to capture valid data]\n" },
    };

    for (const auto& c : cases)
    {
        auto s = snapshot;
        s.lrImbalance = c.imbalance;
        s.dcOffset = c.dc;
        s.spectralSlope = c.slope;
        s.lufsIntegrated = c.lufs;
        // contains() is used so that each case checks only its own line within the whole block.
        EXPECT_TRUE (buildMasterReadings (store, s).contains (c.expected)) << c.expected;
    }
}

TEST_F (MasterReadings, BlockHasVerdictsWarningsAndCentroid)
{
    const auto text = buildMasterReadings (store, snapshot);

    EXPECT_TRUE (text.startsWith ("Master bus readings:\n  LUFS short-term:  -9.8\n  LUFS integrated:  -10.2\n"));
    EXPECT_TRUE (text.contains ("  Peak:             -0.4 dBFS  [!] TRUE PEAK > -1 dBTP\n"));
    // The band dBFS figures agree with rmsDb plus 10·log10 of the share: -12 + 10·log10 (0.06) ≈
    // -24.2 and -12 + 10·log10 (0.04) ≈ -26.0.
    EXPECT_TRUE (text.contains ("    Harsh (5-8 kHz):     6.0% (-24.2 dBFS)\n"));
    std::array<float, numBands> levels {};

    for (size_t b = 0; b < levels.size(); ++b)
        levels[b] = bandShareToDb (snapshot.bandShare[b], snapshot);

    // The verdicts are built here from the same levels the block uses. They must then appear
    // between the Air line and the dynamics section.
    const auto verdicts = store.buildBandBalanceVerdicts ("Techno", levels, snapshot.rmsDb);
    ASSERT_TRUE (verdicts.isNotEmpty());
    EXPECT_TRUE (text.contains ("  Air   (above 8 kHz): 4.0% (-26.0 dBFS)\n\n" + verdicts + "  Dynamic range:    7.5 dB\n"));
    EXPECT_TRUE (text.contains ("  True peak:        -0.2 dBTP  [!] EXCEEDS -1 dBTP\n"));
    EXPECT_TRUE (text.contains ("  Stereo corr:      0.15 | range 0.20 to 0.90, ideal 0.60 -> OUT, 0.05 below min\n"));
    EXPECT_TRUE (text.contains ("    Sub  0.95 | range 0.90 to 1.00, ideal 1.00 -> IN\n    Bass 1.00\n"));
    EXPECT_TRUE (text.contains ("  Mono fold loss:   3.5 dB  [!] heavy mono cancellation\n"));
    EXPECT_FALSE (text.contains ("[ANALYSIS QUALITY WARNING]"));
    // (0.3*50 + 0.25*190 + 0.1*450 + 0.15*1300 + 0.1*3500 + 0.06*6500 + 0.04*14000) / 1.0 = 1602.5
    EXPECT_TRUE (text.contains ("  Spectral centroid: 1602 Hz\n"));
    EXPECT_TRUE (text.endsWith ("  Genre: Techno  |  Skill: Expert"));

    auto empty = snapshot;
    // All-zero shares put the whole spectrum at the silence floor. This triggers the quality
    // warning and leaves the centroid at 0 Hz rather than a division by a zero total.
    std::fill (std::begin (empty.bandShare), std::end (empty.bandShare), 0.0f);
    empty.rmsDb = -20.0f;
    const auto warned = buildMasterReadings (store, empty);
    EXPECT_TRUE (warned.contains ("  [ANALYSIS QUALITY WARNING] The entire FFT spectrum is at the silence floor on a master bus"));
    EXPECT_TRUE (warned.contains ("  Spectral centroid: 0 Hz\n"));
}
