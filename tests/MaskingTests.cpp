// Masking and buildup across live Reader channels and loaded stems.
#include "helpers/TestEnvironment.h"
#include "helpers/SlotsTestKit.h"

#include "platform/Clock.h"
#include "processor/StemReferenceSlots.h"
#include "report/Masking.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nuvra;

namespace
{
// Published heartbeats default to this value while the fixture's clock reads 100 past it, so a
// freshly published channel is 100 ms old and counts as live; 641 publishes 5000 below it to make
// a channel 5100 ms old.
constexpr uint64_t heartbeat = 7'000'000;

/** A Reader channel to publish: its band levels (-80 where not given) and transient index. */
struct LiveChannel
{
    int slot;
    const char* name;
    // Bands not listed keep the -80 dB that publish fills in first, so a channel competes only in
    // the bands named here.
    std::vector<std::pair<int, float>> levels; // {band, dB}
    float transientIndex = 0.0f;
};

// Member order matters: block is declared first so its name exists when writer and every
// ChannelMasking built in a test open the same block.
struct MaskingTest : ::testing::Test
{
    test::UniqueBlockName block;
    ReaderLink writer { block.name };
    // Held for each test, so every liveness check inside ChannelMasking compares heartbeats
    // against this fixed time instead of the real clock.
    platform::ScopedFakeClock clock { (double) heartbeat + 100.0 };

    void publish (const LiveChannel& channel, uint64_t beat = heartbeat)
    {
        ReaderMeasures m;
        // Every band is reset to -80 before the given levels are written, so a reused
        // ReaderMeasures-free call never carries levels from an earlier channel.
        std::fill (std::begin (m.bandLevelsDb), std::end (m.bandLevelsDb), -80.0f);

        for (auto [band, level] : channel.levels)
            m.bandLevelsDb[band] = level;

        m.transientIndex = channel.transientIndex;
        // The block is created and the slot claimed before publishing, the order a Reader follows;
        // publish goes through all three steps on every call.
        writer.create();
        writer.tryClaim (channel.slot);
        // The name is passed with its byte length; an empty name gives length 0 and the report
        // then shows the channel as "Ch" plus slot + 1, as the golden test expects for slot 2.
        writer.publish (channel.slot, channel.name, (int) std::strlen (channel.name), m, 1, 48000, beat);
    }

    void publishAll (const std::vector<LiveChannel>& channels)
    {
        for (const auto& c : channels)
            publish (c);
    }
};

// Builds a source directly, without a block; bands not named keep MaskingSource's own default, and
// slot defaults to -1 unless a test needs slot numbers in the channel lists.
MaskingSource source (const char* name, std::vector<std::pair<int, float>> levels, float transientIndex = 0.0f, int slot = -1)
{
    MaskingSource s;
    s.name = name;
    s.transientIndex = transientIndex;
    s.slot = slot;

    for (auto [band, level] : levels)
        s.bandDb[band] = level;

    return s;
}

const juce::String rule = "=======================================\n";
} // namespace

// Kick at -20 and Bass at -26.5 in band 0 are 6.5 dB apart; in Sub without transients that is
// natural overlap, severity 1, and no masking section.
TEST_F (MaskingTest, TwoLowEndChannelsAStepApartAreNaturalOverlap)
{
    publishAll ({ { 0, "Kick", { { 0, -20.0f } } }, { 4, "Bass", { { 0, -26.5f } } } });
    ChannelMasking masking (block.name);

    const auto report = masking.buildChannelMaskingReport();
    EXPECT_EQ (report, "\n" + rule + "CROSS-CHANNEL MASKING & BUILDUP REPORT\n" + rule
                           + "\nNatural Overlap  (informational -- no action needed unless mix feels cluttered):\n"
                             "  Sub (20-80 Hz):  Kick / Bass  -- natural overlap (common in most genres, no action needed)\n"
                           + rule);

    BandSeverities severity;
    BandChannelLists lists;
    masking.findBandMasking (severity, lists);
    EXPECT_EQ (severity, (BandSeverities { 1, 0, 0, 0, 0, 0, 0 }));
    // The lists hold the Reader slot numbers 0 and 4, not positions among live channels.
    EXPECT_EQ (lists[0], (std::vector<int> { 0, 4 }));

    for (size_t b = 1; b < lists.size(); ++b)
        EXPECT_TRUE (lists[b].empty());
}

TEST_F (MaskingTest, PairRulesByBandGapAndTransients)
{
    struct Case
    {
        int band;
        float quieter;          // the louder channel sits at -20 dB
        float transients;       // both channels
        const char* reportLine; // expected in the report, or nullptr for an empty report
        int code;
    };

    // Codes: 4 severe, 3 moderate, 2 mild, 1 natural overlap or dominance, 0 nothing. A 6.5 dB gap
    // is mild in Mid but natural overlap in Sub; 10 dB is dominance in Mid yet nothing in Sub,
    // while 12 dB in Body still reports dominance and 12.5 in Mud does not. Transients above 6 on
    // both channels push a Sub pair from 6.5 dB natural overlap to moderate and a 4 dB Mid pair to
    // severe.
    const Case cases[] {
        { 3, -26.5f, 0.0f, "  [mild] Mid (600 Hz-2 kHz):  A (-20.0 dBFS)  vs  B (-26.5 dBFS)   -  6.5 dB apart\n", 2 },
        { 3, -30.0f, 0.0f, "  Mid (600 Hz-2 kHz):  A dominates over B  (natural dominance, monitor for changes)\n", 1 },
        { 0, -30.0f, 0.0f, nullptr, 0 },
        { 1, -32.5f, 0.0f, nullptr, 0 },
        { 2, -32.0f, 0.0f, "  Body (300-600 Hz):  A dominates over B  (natural dominance, monitor for changes)\n", 1 },
        { 0, -23.0f, 0.0f, "  [SEVERE] Sub (20-80 Hz):  A (-20.0 dBFS)  vs  B (-23.0 dBFS)   -  3.0 dB apart\n", 4 },
        { 5, -25.0f, 0.0f, "  [moderate] Harsh (5-8 kHz):", 3 },
        { 3, -24.0f, 8.0f, "  [SEVERE] Mid (600 Hz-2 kHz):", 4 },
        { 0, -26.5f, 8.0f, "  [moderate] Sub", 3 },      // competing transients: never natural overlap, one step worse
        { 0, -25.0f, 8.0f, "  [SEVERE] Sub", 4 },
        { 3, -20.0f, 6.0f, "  [SEVERE] Mid", 4 },        // exactly 6 is not competing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.band) + " " + juce::String (c.quieter) + " " + juce::String (c.transients));
        const auto report = buildMaskingReport ({ source ("A", { { c.band, -20.0f } }, c.transients, 3),
                                                  source ("B", { { c.band, c.quieter } }, c.transients, 9) },
                                                MaskingPopulation::channels);

        if (c.reportLine == nullptr)
            EXPECT_TRUE (report.isEmpty()) << report;
        else
            EXPECT_TRUE (report.contains (c.reportLine)) << report;

        // The same pair is checked through the free function, which takes a plain array and a
        // count rather than the initializer list the report builder takes.
        const MaskingSource sources[] { source ("A", { { c.band, -20.0f } }, c.transients, 3),
                                        source ("B", { { c.band, c.quieter } }, c.transients, 9) };
        BandSeverities severity;
        BandChannelLists lists;
        findBandMasking (sources, 2, severity, lists);
        EXPECT_EQ (severity[(size_t) c.band], c.code);
        // Slots 3 and 9 are listed for every nonzero code, natural overlap and dominance included.
        const auto expectedList = c.code > 0 ? std::vector<int> { 3, 9 } : std::vector<int> {};
        EXPECT_EQ (lists[(size_t) c.band], expectedList);
    }
}

TEST_F (MaskingTest, GoldenReportOfCompetingTransients)
{
    // Slot 2 has an empty name, so it appears as "Ch 3"; transients 8 and 7 both exceed 6, which
    // adds the competing-transients line under the severe 2 dB Sub entry and the tag in the
    // matrix.
    publishAll ({ { 1, "Kick", { { 0, -10.0f } }, 8.0f }, { 2, "", { { 0, -12.0f } }, 7.0f } });
    const auto report = ChannelMasking (block.name).buildChannelMaskingReport();

    const juce::String expected =
        "\n" + rule + "CROSS-CHANNEL MASKING & BUILDUP REPORT\n" + rule
        + "\nFrequency Masking  (action may be needed):\n"
          "  Severity scale: mild = one channel is louder but both audible; moderate = real competition, clarity risk; SEVERE = near-equal levels, strong masking.\n"
          "  [SEVERE] Sub (20-80 Hz):  Kick (-10.0 dBFS)  vs  Ch 3 (-12.0 dBFS)   -  2.0 dB apart\n"
          "    -> Side-chain kick to bass (or vice versa), or high-pass the lighter stem above its fundamental. Multiband compression on a sub bus also works.\n"
          "    ** competing transients detected on both channels -- sidechain or transient shaper recommended\n"
          "\nMASKING MATRIX  (asymmetric: louder stem dominates quieter, severity-sorted -- read this for precise A masks B at band C):\n"
          "  [SEVERE  ] Sub       (20-80 Hz)  Kick (-10.0 dBFS)  >  Ch 3 (-12.0 dBFS)   gap 2.0 dB  [competing transients]\n"
          "\nPER-PAIR SUMMARY  (most-pressing pairs first):\n"
          "  1. Ch 3 <-> Kick:  1 band competing [Sub]  -- 1 severe\n"
        + rule;

    EXPECT_EQ (report, expected);
}

TEST_F (MaskingTest, BuildupAtItsThresholds)
{
    // Three equal levels L sum to L + 20·log10(3) ≈ L + 9.54 dB.
    const struct { float level; int code; const char* tier; } cases[] {
        { -4.0f, 4, "CRITICAL" }, { -12.5f, 4, "CRITICAL" }, { -12.6f, 3, "heavy" }, { -15.5f, 3, "heavy" }, { -15.6f, 0, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        // Three equal levels L combine to L + 9.54: -12.5 gives -2.96 and stays critical, -12.6
        // gives -3.06 and drops to heavy, -15.5 gives -5.96 and -15.6 gives -6.06, so the tiers
        // change near -3 and -6 dBFS combined.
        const MaskingSource sources[] { source ("A", { { 4, c.level } }, 0, 0), source ("B", { { 4, c.level } }, 0, 1),
                                        source ("C", { { 4, c.level } }, 0, 2) };
        BandBuildupCodes codes;
        findBandBuildup (sources, 3, codes);
        EXPECT_EQ (codes[4], c.code);
        // Only band 4, Presence, carries levels, so every other band's code must stay 0.
        EXPECT_EQ (codes[0] + codes[1] + codes[2] + codes[3] + codes[5] + codes[6], 0);

        const auto report = buildMaskingReport ({ std::begin (sources), std::end (sources) }, MaskingPopulation::channels);
        EXPECT_EQ (report.contains ("\nFrequency Buildup  (3+ channels stacking in the same band):\n"), c.tier != nullptr);

        if (c.tier != nullptr)
            EXPECT_TRUE (report.contains (juce::String ("  Presence (2-5 kHz)  [") + c.tier + " -- combined ~")) << report;
    }

    const float levels[] { -4.0f, -6.0f, -8.0f };
    // Levels add as amplitudes: 10^(-4/20) + 10^(-6/20) + 10^(-8/20) ≈ 0.631 + 0.501 + 0.398 =
    // 1.530, and 20·log10(1.530) ≈ 3.7 dBFS, above full scale.
    EXPECT_NEAR (sumLevelsDb (levels, 3), 20.0 * std::log10 (std::pow (10.0, -0.2) + std::pow (10.0, -0.3) + std::pow (10.0, -0.4)), 1e-5);
    EXPECT_NEAR (sumLevelsDb (levels, 3), 3.7f, 0.05f);

    const auto report = buildMaskingReport ({ source ("Kick", { { 0, -4.0f } }), source ("Bass", { { 0, -6.0f } }), source ("Synth", { { 0, -8.0f } }) },
                                            MaskingPopulation::channels);
    EXPECT_TRUE (report.contains ("  Sub (20-80 Hz)  [CRITICAL -- combined ~3.7 dBFS]:  3 channels: Kick (-4.0 dBFS), Bass (-6.0 dBFS), Synth (-8.0 dBFS)\n"
                                  "    -> Fix at the source first: apply HP filter or notch EQ on each contributing channel individually. "
                                  "Once the worst offender is cut, re-check before reaching for bus processing.\n"))
        << report;
}

TEST_F (MaskingTest, OnlyLiveChannelsCountAndTwoAreNeeded)
{
    publish ({ 0, "Kick", { { 3, -20.0f } } });
    publish ({ 1, "Old", { { 3, -21.0f } } }, heartbeat - 5000); // more than 2 s old
    ChannelMasking masking (block.name);
    BandSeverities severity;
    BandChannelLists lists;
    // A leftover entry is planted so the call is seen to clear lists for bands with no masking.
    lists[3] = { 17 };
    masking.findBandMasking (severity, lists);
    EXPECT_EQ (severity, BandSeverities {});
    EXPECT_TRUE (lists[3].empty());
    EXPECT_TRUE (masking.buildChannelMaskingReport().isEmpty());

    publish ({ 2, "Snare", { { 3, -21.0f } } });
    masking.findBandMasking (severity, lists);
    // Once Snare is live, Kick at -20 and Snare at -21 in Mid are 1 dB apart, severe, while the
    // stale Old channel in slot 1 still takes no part.
    EXPECT_EQ (severity[3], 4);
    EXPECT_EQ (lists[3], (std::vector<int> { 0, 2 }));

    // Buildup needs three live channels even when two are loud.
    BandBuildupCodes codes;
    // Every code starts at 9 so the call must write 0 to all bands; two loud live channels are
    // below the three that buildup needs.
    codes.fill (9);
    masking.findBandBuildup (codes);
    EXPECT_EQ (codes, BandBuildupCodes {});
}

TEST_F (MaskingTest, WithoutABlockNothingIsFoundUntilOneAppears)
{
    // The same ChannelMasking object later sees channels published after it was built, so it does
    // not depend on the block existing when constructed.
    ChannelMasking masking (block.name); // no Reader has created the block yet
    BandSeverities severity;
    BandChannelLists lists;
    masking.findBandMasking (severity, lists);
    EXPECT_EQ (severity, BandSeverities {});

    publishAll ({ { 0, "A", { { 6, -20.0f } } }, { 1, "B", { { 6, -20.0f } } } });
    masking.findBandMasking (severity, lists);
    EXPECT_EQ (severity[6], 4);
}

TEST_F (MaskingTest, PairSummaryListsTheEightMostPressingPairs)
{
    // Nine pairs, each competing only within itself: three severe, three moderate, three mild.
    // Pairs 7 and 8 share a band with pairs 0 and 1, far enough below them not to compete.
    std::vector<MaskingSource> sources;

    for (int p = 0; p < 9; ++p)
    {
        // Pairs 0 to 6 take one band each; pairs 7 and 8 wrap onto bands 0 and 1 at -35 dB, 15 dB
        // under pairs 0 and 1.
        const int band = p % numBands;
        const float top = p < numBands ? -20.0f : -35.0f;
        // Gaps of 2, 5 and 8 dB give three severe, three moderate and three mild pairs in the stem
        // population.
        const float gap = p < 3 ? 2.0f : (p < 6 ? 5.0f : 8.0f);
        const auto prefix = "P" + juce::String (p);
        sources.push_back (source ("", { { band, top } }));
        sources.back().name = prefix + "a";
        sources.push_back (source ("", { { band, top - gap } }));
        sources.back().name = prefix + "b";
    }

    const auto report = buildMaskingReport (sources, MaskingPopulation::stems);
    const auto summary = report.fromFirstOccurrenceOf ("PER-PAIR SUMMARY", false, false);
    const auto matrix = report.fromFirstOccurrenceOf ("MASKING MATRIX", false, false).upToFirstOccurrenceOf ("PER-PAIR", false, false);

    EXPECT_TRUE (summary.contains ("  8. "));
    EXPECT_FALSE (summary.contains ("  9. "));
    // Each removed "  [" shortens the text by 3 characters, so a difference of 27 means nine
    // matrix entries.
    EXPECT_EQ (matrix.length() - matrix.replace ("  [", "").length(), 9 * 3) << "every masking entry stays in the matrix";
    EXPECT_TRUE (summary.contains ("1 band competing ["));
    EXPECT_FALSE (summary.contains ("bands competing"));
    EXPECT_TRUE (summary.contains ("  1. P0a <-> P0b:  1 band competing [Sub]  -- 1 severe\n")) << summary;
    // Pair 6 sits in band 6, Air, and is the first mild pair; mild pairs carry no severity count
    // after the band list.
    EXPECT_TRUE (summary.contains ("  7. P6a <-> P6b:  1 band competing [Air]\n")) << summary;
    // The summary stops at eight entries, so of the three mild pairs only P6 and P7 are listed.
    EXPECT_FALSE (summary.contains ("P8a <-> P8b")) << "the last of the mild pairs drops out";
}

TEST (StemMasking, LoadedStemsCompeteAndUnanalysedOnesTakeNoPart)
{
    StemReferenceSlots slots;
    test::ShortAudioFiles files;

    // Each stem is loaded through the test files and then overwritten: the analysis is cleared and
    // only RMS and, for analysed stems, the band shares are set.
    const auto setStem = [&] (int index, const char* name, float rmsDb, std::array<float, numBands> shares, bool analysed)
    {
        files.loadStem (slots, index, [&] (StemSlot& stem)
        {
            stem.name = name;
            stem.analysed = analysed;
            stem.analysis = {};
            stem.analysis.rmsDb = rmsDb;

            if (analysed)
                std::copy (shares.begin(), shares.end(), stem.analysis.bandShare);
        });
    };

    // Band levels: 10·log10(share) + RMS. Bass: Sub -13 (0.5 at -10), Mid -20; Keys: Sub -16 (0.25 at -10).
    setStem (0, "Bass", -10.0f, { 0.5f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f }, true);
    // With only Bass loaded there is no pair, so the report is empty.
    EXPECT_TRUE (buildStemMaskingReport (slots).isEmpty()) << "one loaded stem";

    setStem (5, "Keys", -10.0f, { 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, true);
    // This stem is loaded but unanalysed and has no shares, and it appears nowhere in the report
    // below.
    setStem (9, "Never analysed", -10.0f, {}, false);

    const auto report = buildStemMaskingReport (slots);
    // Bass Sub is 10·log10(0.5) - 10 ≈ -13.0 and Keys Sub 10·log10(0.25) - 10 ≈ -16.0: a 3 dB gap
    // is moderate for stems, where the same gap between channels is severe. Bass's Mid at -20 has
    // no partner because Keys' Mid share is 0.
    EXPECT_EQ (report, "\n" + rule + "CROSS-STEM MASKING & BUILDUP REPORT\n" + rule
                           + "\nFrequency Masking  (stems competing in the same band):\n"
                             "  [moderate] Sub (20-80 Hz):  Bass (-13.0 dBFS)  vs  Keys (-16.0 dBFS)   -  3.0 dB apart\n"
                             "    -> Side-chain kick to bass (or vice versa), or high-pass the lighter stem above its fundamental. Multiband compression on a sub bus also works.\n"
                             "\nMASKING MATRIX  (asymmetric: louder stem dominates quieter, severity-sorted):\n"
                             "  [moderate] Sub       (20-80 Hz)  Bass (-13.0 dBFS)  >  Keys (-16.0 dBFS)   gap 3.0 dB\n"
                             "\nPER-PAIR SUMMARY  (most-pressing pairs first):\n"
                             "  1. Bass <-> Keys:  1 band competing [Sub]  -- 1 moderate\n"
                           + rule);

    // The stem variant knows no natural overlap and no transients: gap 6.5 in Sub is mild masking.
    const auto stems = buildMaskingReport ({ source ("K", { { 0, -20.0f } }, 9.0f), source ("B", { { 0, -26.5f } }, 9.0f) },
                                           MaskingPopulation::stems);
    // The same 6.5 dB Sub pair with transients of 9 is natural overlap or worse between channels,
    // but between stems it is plain mild masking with no transient note.
    EXPECT_TRUE (stems.contains ("  [mild] Sub (20-80 Hz):"));
    EXPECT_FALSE (stems.contains ("competing transients"));

    // Three stacked stems.
    const auto stacked = buildMaskingReport ({ source ("A", { { 1, -10.0f } }), source ("B", { { 1, -20.0f } }), source ("C", { { 1, -21.0f } }) },
                                             MaskingPopulation::stems);
    // Amplitudes 0.316 + 0.100 + 0.089 = 0.505 give 20·log10(0.505) ≈ -5.9 dBFS; the stem buildup
    // line carries no tier name.
    EXPECT_TRUE (stacked.contains ("\nFrequency Buildup  (3+ stems stacking in the same band):\n"
                                   "  Mud (80-300 Hz):  3 stems combine to ~-5.9 dBFS\n"
                                   "    -> Group these stems on a Mud bus and process the buildup there.\n"))
        << stacked;
}
