/*
 * Tests the steps that finish a master analysis, each against hand-worked inputs: the loudness
 * range and spread from a loudness history, whole-capture totals written over a live snapshot, the
 * three-second capture rule, the short range and noise floor from histories, the slope and band
 * fill from smoothed shares, and the copy of capture-only measures. It also checks that
 * CaptureRing hands back its wrapped contents oldest first, and that CaptureMemory keeps the last
 * loud moment rather than the fade or silence that follows it.
 */
#include "processor/CaptureRing.h"
#include "processor/MasterFinalisation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nuvra
{
using namespace MasterFinalisation;

TEST (MasterFinalisationTest, LoudnessRangesAndSpread)
{
    struct Case
    {
        std::vector<float> history;
        float range, spread;
    };

    // Histories with fewer than two values above -70 (empty, one value, or only -70 and below)
    // return -1 for both range and spread, which reads as "no result".
    const Case cases[] {
        { { -20.0f, -10.0f }, 8.5f, 10.0f },
        { { -70.0f, -80.0f, -70.0f }, -1.0f, -1.0f },
        { { -70.0f, -12.0f, -75.0f, -90.0f }, -1.0f, -1.0f },
        { { -15.0f }, -1.0f, -1.0f },
        { {}, -1.0f, -1.0f },
        // p95 = -11, p10 = -28; -30 is more than 10 LU below the mean energy (-14.3 LUFS): out of the spread.
        { { -30.0f, -70.0f, -20.0f, -10.0f }, 17.0f, 10.0f },
        { { -20.0f, -70.0f, -25.0f, -10.0f }, 13.0f, 10.0f }, // the gate at -24.2 keeps -20, not -25
    };

    // One scratch vector serves every case, so a result that depended on what an earlier case left
    // in it would show up as a failure here.
    std::vector<float> scratch;

    for (const auto& c : cases)
    {
        const auto r = computeLoudnessRanges (c.history.data(), (int) c.history.size(), scratch);
        EXPECT_FLOAT_EQ (r.range, c.range);
        EXPECT_FLOAT_EQ (r.spread, c.spread);
    }
}

TEST (MasterFinalisationTest, SpreadLeavesOutWhatTheLoudnessGateLeavesOut)
{
    // A song between -10 and -20 LUFS, its fade and the quiet after it, as the history holds them.
    const std::vector<float> history { -12.0f, -10.0f, -20.0f, -14.0f, -30.0f, -45.0f, -60.0f, -69.9f, -70.0f, -70.0f };
    std::vector<float> scratch;
    const auto r = computeLoudnessRanges (history.data(), (int) history.size(), scratch);

    // The gate: 10 LU below the mean energy of the values above -70 (-15.7 LUFS).
    EXPECT_FLOAT_EQ (r.spread, 10.0f);
    // Range and spread are computed separately: the gate removes the fade from the spread but not
    // from the range.
    EXPECT_GT (r.range, 40.0f) << "the loudness range keeps its own formula";
}

TEST (MasterFinalisationTest, WholeCaptureMeasuresReplaceTheSnapshotsOwn)
{
    AnalysisSnapshot live;
    live.peakDb = -6.0f;
    live.dcOffset = 0.3f;
    live.correlationMid = 0.5f;

    MasterCaptureStats::Totals none;
    auto untouched = live;
    // Totals with zero values are the sign that no block was seen.
    takeWholeCapture (untouched, none);
    EXPECT_EQ (untouched.peakDb, -6.0f) << "a capture that saw no block changes nothing";
    EXPECT_EQ (untouched.dcOffset, 0.3f);

    // 1000 samples summing to 20 with a mean square of 0.01, peaks 0.5 and 0.8 (true): no frame yet.
    MasterCaptureStats::Totals shortOne;
    shortOne.values = 1000.0;
    shortOne.sampleSum = -20.0;
    shortOne.squareSum = 10.0;
    shortOne.peak = 0.5f;
    shortOne.truePeak = 0.8f;
    auto s = live;
    takeWholeCapture (s, shortOne);
    EXPECT_FLOAT_EQ (s.peakDb, 20.0f * std::log10 (0.5f));
    EXPECT_FALSE (s.sampleClip);
    // dcOffset is the magnitude of sampleSum / values, 20 / 1000 = 0.02, even though the sum is
    // negative. The crest uses the true peak over the RMS, sqrt (10 / 1000) = 0.1.
    EXPECT_FLOAT_EQ (s.dcOffset, 0.02f);
    EXPECT_FLOAT_EQ (s.crestDb, 20.0f * std::log10 (0.8f / 0.1f));
    EXPECT_EQ (s.correlationMid, 0.5f) << "no whole frame: the correlations stay";

    // With frames: cross over the root of the two powers, per range; an empty range reads 1.
    auto withFrames = shortOne;
    withFrames.frames = 3;
    // A peak of 0.97 sets sampleClip where 0.5 did not, so the clip threshold lies between them.
    withFrames.peak = 0.97f;
    const double left[] { 4.0, 0.0, 1.0, 2.0 }, right[] { 4.0, 0.0, 4.0, 2.0 }, cross[] { 4.0, 0.0, -2.0, 0.5 };
    std::copy (std::begin (left), std::end (left), withFrames.left);
    std::copy (std::begin (right), std::end (right), withFrames.right);
    std::copy (std::begin (cross), std::end (cross), withFrames.cross);
    // s already holds the shortOne results; only the frame count lets the correlations change.
    takeWholeCapture (s, withFrames);
    EXPECT_TRUE (s.sampleClip);
    EXPECT_FLOAT_EQ (s.correlationSub, 1.0f);
    EXPECT_FLOAT_EQ (s.correlationBass, 1.0f);
    EXPECT_FLOAT_EQ (s.correlationMid, -1.0f);
    EXPECT_FLOAT_EQ (s.correlationHigh, 0.25f);

    // Digital silence: no crest factor.
    MasterCaptureStats::Totals silence;
    silence.values = 480.0;
    takeWholeCapture (s, silence);
    EXPECT_EQ (s.crestDb, 0.0f);
    // A zero squareSum gives no RMS, so the crest falls back to 0 and the peak to the -70 floor.
    EXPECT_EQ (s.peakDb, -70.0f);
}

TEST (MasterFinalisationTest, CaptureMustHoldThreeSeconds)
{
    // The limit is 3 × 44100 = 132300 samples; one sample short still fails.
    EXPECT_FALSE (isCaptureLongEnough (127890, 44100.0)); // 2.9 s
    EXPECT_FALSE (isCaptureLongEnough (132299, 44100.0));
    EXPECT_TRUE (isCaptureLongEnough (132300, 44100.0)); // 3.0 s
    EXPECT_FALSE (isCaptureLongEnough (0, 44100.0));
    // At 0.1 Hz three seconds is 0.3 samples, so a single sample passes, while zero samples fail
    // at any rate.
    EXPECT_TRUE (isCaptureLongEnough (1, 0.1));
}

TEST (MasterFinalisationTest, ShortRangeFromTenHistoryValues)
{
    std::vector<float> history { -70.0f, -75.0f };

    // Adds -30 to -22, nine values above -70; the -70 and -75 at the start do not count.
    for (int i = 0; i < 9; ++i)
        history.push_back (-30.0f + (float) i);

    // Nine values above -70: the offline value stays.
    EXPECT_EQ (shortRangeFromHistory (history.data(), (int) history.size(), 4.5f), 4.5f);

    history.push_back (-21.0f);
    // -30 .. -21: p10 = s[1] = -29, p90 = s[9] = -21.
    EXPECT_FLOAT_EQ (shortRangeFromHistory (history.data(), (int) history.size(), 4.5f), 8.0f);
}

TEST (MasterFinalisationTest, NoiseFloorFromLevelHistory)
{
    struct Case
    {
        std::vector<float> levels;
        float expected;
    };

    // The expected values are the mean of the lowest k values: with ten values, the two lowest,
    // -85 and -80, give -82.5. Fewer than five values above -90 return the offline value passed
    // in.
    const Case cases[] {
        { { -40.0f, -30.0f, -20.0f, -10.0f }, -99.0f }, // four values: the offline value
        { { -40.0f, -30.0f, -20.0f, -10.0f, -95.0f }, -99.0f }, // -95 is not above -90
        { { -40.0f, -30.0f, -20.0f, -10.0f, -50.0f }, -50.0f }, // k = 1
        { { -10.0f, -20.0f, -30.0f, -40.0f, -50.0f, -60.0f, -70.0f, -80.0f, -85.0f, -5.0f }, -82.5f }, // k = 2
        { { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f }, 0.0f }, // clamped to 0
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (noiseFloorFromHistory (c.levels.data(), (int) c.levels.size(), -99.0f), c.expected);
}

TEST (MasterFinalisationTest, SlopeAndBandsFromSmoothedShares)
{
    const double smoothed[numBands] { 0.4, 0.25, 0.15, 0.1, 0.05, 0.03, 0.02 };

    struct Case
    {
        float integrated, slope, sub;
        bool expectFill;
        bool expectBands;
    };

    // The slope is filled only when integrated loudness is above -60 (-59 fills, -60 does not) and
    // the slope is still 0. The band shares are copied only when bandShare[0] is still 0. Shares
    // falling with band index give a slope below -1.
    const Case cases[] {
        { -59.0f, 0.0f, 0.0f, true, true },
        { -60.0f, 0.0f, 0.0f, false, false },
        { -20.0f, -4.0f, 0.0f, false, false }, // a slope of its own is kept (bands too)
        { -20.0f, 0.0f, 0.3f, true, false },
    };

    for (const auto& c : cases)
    {
        AnalysisSnapshot s;
        s.lufsIntegrated = c.integrated;
        s.spectralSlope = c.slope;
        s.bandShare[0] = c.sub;
        fillSlopeAndBands (s, smoothed);

        if (c.expectFill)
            EXPECT_LT (s.spectralSlope, -1.0f);
        else
            EXPECT_EQ (s.spectralSlope, c.slope);

        EXPECT_FLOAT_EQ (s.bandShare[0], c.expectBands ? 0.4f : c.sub);
        // Bands that are not filled keep their default share of 0 in band 6.
        EXPECT_FLOAT_EQ (s.bandShare[6], c.expectBands ? 0.02f : 0.0f);
    }
}

TEST (MasterFinalisationTest, CaptureMeasuresReplaceOnlyTheirFields)
{
    AnalysisSnapshot live, capture;
    live.lufsIntegrated = -9.0f;
    live.sibilance = 0.5f;
    capture.lufsIntegrated = -30.0f;
    capture.sibilance = 0.2f;
    capture.res1Hz = 400.0f;
    capture.res1Db = 12.0f;
    capture.res2Hz = 800.0f;
    capture.res2Db = 9.0f;
    capture.pitchHz = 110.0f;
    capture.pitchStability = 7.0f;
    capture.shortRange = 12.0f;

    // Sibilance, both resonances and the pitch values come from the capture, while the live
    // integrated loudness stays. shortRange stays at its default of 0, not the capture's 12.
    takeCaptureMeasures (live, capture);
    EXPECT_EQ (live.lufsIntegrated, -9.0f);
    EXPECT_EQ (live.shortRange, 0.0f);
    EXPECT_EQ (live.sibilance, 0.2f);
    EXPECT_EQ (live.res1Hz, 400.0f);
    EXPECT_EQ (live.res2Db, 9.0f);
    EXPECT_EQ (live.pitchHz, 110.0f);
    EXPECT_EQ (live.pitchStability, 7.0f);
}

TEST (MasterFinalisationTest, WrappedCaptureIsCopiedInTimeOrder)
{
    // A 10 Hz "rate" gives a 300-sample ring; 450 numbered samples wrap it once and a half.
    CaptureRing ring;
    ring.prepare (10.0);
    ASSERT_EQ (ring.getLength(), 300);

    int next = 0;

    for (int block = 0; block < 9; ++block)
    {
        juce::AudioBuffer<float> b (2, 50);

        for (int i = 0; i < 50; ++i, ++next)
        {
            b.setSample (0, i, (float) next);
            b.setSample (1, i, (float) -next);
        }

        ring.write (b);
    }

    juce::AudioBuffer<float> copy;
    ring.copyRecent (copy);
    ASSERT_EQ (copy.getNumSamples(), 300);

    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ (copy.getSample (0, i), (float) (150 + i)) << i;
        ASSERT_EQ (copy.getSample (1, i), (float) -(150 + i)) << i;
    }
}
TEST (MasterFinalisationTest, CaptureMemoryKeepsTheSongsLastMomentAtItsLevel)
{
    const auto tick = [] (float peak, float rms, float shortTerm, float integrated, float truePeak)
    {
        AnalysisSnapshot s;
        s.peakDb = peak;
        s.rmsDb = rms;
        s.lufsShortTerm = shortTerm;
        s.lufsIntegrated = integrated;
        s.truePeakDb = truePeak;
        // The hit tick at -0.1 dB is flagged as clipping only if -0.1 is above clipThresholdDb.
        s.sampleClip = peak > clipThresholdDb;
        return s;
    };

    CaptureMemory memory;
    const auto silence = tick (-70.0f, -70.0f, -70.0f, -12.0f, -0.9f);
    EXPECT_FALSE (memory.held);
    // With nothing held, pick returns the snapshot it is given.
    EXPECT_EQ (memory.pick (silence).peakDb, -70.0f);   // nothing kept: the live snapshot

    memory.take (tick (-0.1f, -14.0f, -11.0f, -12.0f, -0.2f));   // a clipping hit
    memory.take (tick (-6.0f, -20.0f, -13.0f, -11.5f, -0.2f));   // the song's last moment at its level
    memory.take (tick (-40.0f, -52.0f, -30.0f, -11.6f, -0.1f));  // the fade after it
    memory.take (silence);                                        // the stop

    // The short-term loudness comes from the second tick, not from the fade or the stop. Peak and
    // true peak are the highest over every tick taken. The RMS is the power mean of the first two
    // ticks only, -14 and -20 dB. The integrated value is the fade's -11.6, not the stop's -12.
    const auto& kept = memory.pick (silence);
    EXPECT_EQ (kept.lufsShortTerm, -13.0f);
    EXPECT_EQ (kept.peakDb, -0.1f);
    EXPECT_TRUE (kept.sampleClip);
    EXPECT_NEAR (kept.rmsDb, 10.0 * std::log10 ((std::pow (10.0, -1.4) + std::pow (10.0, -2.0)) / 2.0), 1e-4);
    EXPECT_EQ (kept.lufsIntegrated, -11.6f);
    EXPECT_EQ (kept.truePeakDb, -0.1f);
}
} // namespace nuvra
