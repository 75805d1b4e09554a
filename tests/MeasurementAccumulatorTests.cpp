/*
 * Exercises the bank that sums per-channel readings, per-channel band shares and master snapshots
 * into averages. A channel reading or master snapshot is counted only if it passes loudness or
 * peak gates and carries a band above -69.5. Averages of readings and snapshots replace a caller's
 * values only from the thirtieth frame on, while band shares average from their first addition and
 * are counted separately. Zero averages of ranges leave the caller's values, invalid channel
 * indices are ignored, and a reset clears channels but not the master.
 */
#include "processor/AccumulatorBank.h"

#include <gtest/gtest.h>

namespace nuvra
{
namespace
{
    // A reading with fixed levels. Only activity, loudness and the level of every band vary, which
    // are the inputs to the channel gate.
    ChannelReading makeReading (bool active, float lufs, float bandLevel = -20.0f)
    {
        ChannelReading r;
        r.active = active;
        r.loudnessLufs = lufs;
        r.peakDb = -6.0f;
        r.rmsDb = -18.0f;
        r.crestDb = 12.0f;
        r.width = 0.4f;
        r.correlation = 0.8f;
        r.loudnessRange = 0.0f;

        for (auto& b : r.bandDb)
            b = bandLevel;

        return r;
    }

    // A master snapshot whose peak and band share are the inputs to the master gate. The default
    // share spreads the level evenly over seven bands.
    AnalysisSnapshot makeMasterSnapshot (float peakDb, float share = 1.0f / 7.0f)
    {
        AnalysisSnapshot s;
        s.peakDb = peakDb;
        s.rmsDb = -20.0f;
        s.lufsShortTerm = -14.0f;
        s.dynamicRange = 9.0f;
        s.width = 0.3f;
        s.correlation = 0.7f;
        s.transientRatio = 40.0f; // clamped to 30 when added
        s.loudnessRange = 6.0f;

        for (auto& b : s.bandShare)
            b = share;

        return s;
    }
} // namespace

TEST (MeasurementAccumulatorTest, ChannelReadingGates)
{
    struct Case
    {
        bool active;
        float lufs;
        float bandLevel;
        int expectedFrames;
    };

    // Loudness -55.0 passes and -55.1 fails, so the gate is inclusive at -55. An inactive reading
    // fails even at -10. A band must be above -69.5, so -69.5 itself fails.
    const Case cases[] {
        { true, -55.0f, -20.0f, 1 },
        { true, -55.1f, -20.0f, 0 },
        { false, -10.0f, -20.0f, 0 },
        { true, -20.0f, -69.5f, 0 }, // passes the loudness gate but carries no band above -69.5
        { true, -20.0f, -69.4f, 1 },
    };

    for (const auto& c : cases)
    {
        AccumulatorBank bank;
        bank.addChannelReading (3, makeReading (c.active, c.lufs, c.bandLevel));
        EXPECT_EQ (bank.getChannelFrameCount (3), c.expectedFrames) << c.active << " " << c.lufs << " " << c.bandLevel;
    }
}

TEST (MeasurementAccumulatorTest, InvalidChannelsAreIgnored)
{
    AccumulatorBank bank;
    const float shares[numBands] { 0.1f, 0.2f, 0.3f, 0.1f, 0.1f, 0.1f, 0.1f };

    // -1 and 32 fall outside the channels used here (0 to 31). Both the reading and the band
    // shares are dropped for them.
    for (int channel : { -1, 32 })
    {
        bank.addChannelReading (channel, makeReading (true, -20.0f));
        bank.addChannelBandShares (channel, shares);
        EXPECT_EQ (bank.getChannelFrameCount (channel), 0);
        EXPECT_EQ (bank.getChannelBandFrameCount (channel), 0);

        // Filled with 9 so the test shows the getter writes zeros for an invalid channel rather
        // than leaving the buffer as it was.
        float out[numBands] { 9, 9, 9, 9, 9, 9, 9 };
        bank.getChannelBandAverages (channel, out);

        for (float v : out)
            EXPECT_EQ (v, 0.0f);
    }
}

TEST (MeasurementAccumulatorTest, AveragedReadingNeedsThirtyFrames)
{
    AccumulatorBank bank;
    const auto untouched = makeReading (true, -30.0f);

    for (int frame = 1; frame <= 30; ++frame)
    {
        // The loudness alternates between -20 and -10. At frame 30 there are 15 of each, so the
        // mean is -15.
        auto r = makeReading (true, frame % 2 == 0 ? -10.0f : -20.0f);
        r.loudnessRange = 0.0f;
        bank.addChannelReading (0, r);

        auto out = untouched;
        // Set to 4 so the test shows that the zero loudness-range average leaves the caller's
        // value in place.
        out.loudnessRange = 4.0f;
        bank.getAveragedChannelReading (0, out);

        if (frame < 30)
        {
            // Below 30 frames the getter leaves the caller's reading untouched.
            EXPECT_EQ (out.loudnessLufs, untouched.loudnessLufs) << frame;
        }
        else
        {
            EXPECT_FLOAT_EQ (out.loudnessLufs, -15.0f);
            EXPECT_FLOAT_EQ (out.peakDb, -6.0f);
            EXPECT_FLOAT_EQ (out.width, 0.4f);
            EXPECT_FLOAT_EQ (out.bandDb[6], -20.0f);
            // A loudness-range average of 0 keeps the caller's value.
            EXPECT_EQ (out.loudnessRange, 4.0f);
            EXPECT_EQ (out.name, untouched.name);
        }
    }
}

TEST (MeasurementAccumulatorTest, BandAveragesFromTheFirstAddition)
{
    AccumulatorBank bank;
    const float first[numBands] { 0.1f, 0.2f, 0.3f, 0.1f, 0.1f, 0.1f, 0.1f };
    const float second[numBands] { 0.3f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f };
    float out[numBands] {};

    // With no shares added, the averages come back as zeros.
    bank.getChannelBandAverages (5, out);

    for (float v : out)
        EXPECT_EQ (v, 0.0f);

    bank.addChannelBandShares (5, first);
    bank.getChannelBandAverages (5, out);

    for (int b = 0; b < numBands; ++b)
        EXPECT_FLOAT_EQ (out[b], first[b]);

    bank.addChannelBandShares (5, second);
    bank.getChannelBandAverages (5, out);
    // The average of 0.1 and 0.3 is 0.2 after two additions, with no 30-frame minimum for band
    // shares.
    EXPECT_FLOAT_EQ (out[0], 0.2f);
    EXPECT_FLOAT_EQ (out[2], 0.2f);
    EXPECT_EQ (bank.getChannelBandFrameCount (5), 2);
    EXPECT_EQ (bank.getChannelFrameCount (5), 0); // the two kinds of sums are counted apart
}

TEST (MeasurementAccumulatorTest, MasterGatesAndShareToLevelRule)
{
    struct Case
    {
        float peakDb;
        float share;
        int expectedFrames;
    };

    // rmsDb is -20: a share of 1e-5 gives -50 - 20 = -70 (no band above -69.5), 1.2e-5 gives -69.2;
    // shares of 1e-6 or less count as -70 whatever the level.
    const Case cases[] {
        { -60.0f, 0.2f, 0 },
        { -59.9f, 0.2f, 1 },
        { -10.0f, 1e-5f, 0 },
        { -10.0f, 1.2e-5f, 1 },
        { -10.0f, 1e-6f, 0 },
    };

    for (const auto& c : cases)
    {
        AccumulatorBank bank;
        // A peak of -60 is rejected and -59.9 accepted, so the master peak gate is exclusive at
        // -60.
        bank.addMasterSnapshot (makeMasterSnapshot (c.peakDb, c.share));
        EXPECT_EQ (bank.getMasterFrameCount(), c.expectedFrames) << c.peakDb << " " << c.share;
    }
}

TEST (MeasurementAccumulatorTest, AveragedMasterSnapshot)
{
    AccumulatorBank bank;
    AnalysisSnapshot live;
    live.width = 1.5f;

    for (int i = 0; i < 29; ++i)
        bank.addMasterSnapshot (makeMasterSnapshot (-3.0f));

    auto out = live;
    bank.getAveragedMasterSnapshot (out);
    // After 29 frames the caller's width of 1.5 survives, so nothing is averaged in yet.
    EXPECT_EQ (out.width, 1.5f);

    bank.addMasterSnapshot (makeMasterSnapshot (-3.0f));
    out = live;
    out.bandShare[0] = 0.9f;
    bank.getAveragedMasterSnapshot (out);
    EXPECT_FLOAT_EQ (out.width, 0.3f);
    EXPECT_FLOAT_EQ (out.correlation, 0.7f);
    // The added transient ratio of 40 comes back as 30, confirming the clamp on addition.
    EXPECT_FLOAT_EQ (out.transientRatio, 30.0f);
    EXPECT_FLOAT_EQ (out.loudnessRange, 6.0f);
    EXPECT_FLOAT_EQ (out.dynamicRange, 9.0f);
    // No master band shares were added: the snapshot keeps its own.
    EXPECT_EQ (out.bandShare[0], 0.9f);

    const float shares[numBands] { 0.4f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f };
    bank.addMasterBandShares (shares);
    bank.getAveragedMasterSnapshot (out);
    // A single master band-share addition already replaces the snapshot's shares.
    EXPECT_FLOAT_EQ (out.bandShare[0], 0.4f);
}

TEST (MeasurementAccumulatorTest, ZeroMasterAveragesKeepTheSnapshotsRanges)
{
    AccumulatorBank bank;

    for (int i = 0; i < 30; ++i)
    {
        auto s = makeMasterSnapshot (-3.0f);
        s.loudnessRange = 0.0f;
        s.dynamicRange = 0.0f;
        bank.addMasterSnapshot (s);
    }

    AnalysisSnapshot out;
    out.loudnessRange = 7.0f;
    out.dynamicRange = 11.0f;
    bank.getAveragedMasterSnapshot (out);
    // Zero averages of loudness range and dynamic range do not overwrite the snapshot's own values
    // of 7 and 11.
    EXPECT_EQ (out.loudnessRange, 7.0f);
    EXPECT_EQ (out.dynamicRange, 11.0f);
}

TEST (MeasurementAccumulatorTest, ResetClearsChannelsButKeepsTheMaster)
{
    AccumulatorBank bank;
    const float shares[numBands] { 0.1f, 0.2f, 0.3f, 0.1f, 0.1f, 0.1f, 0.1f };

    for (int channel : { 0, 17, 31 })
    {
        bank.addChannelReading (channel, makeReading (true, -20.0f));
        bank.addChannelBandShares (channel, shares);
    }

    bank.addMasterSnapshot (makeMasterSnapshot (-3.0f));
    bank.addMasterBandShares (shares);

    bank.resetAccumulators();

    for (int channel : { 0, 17, 31 })
    {
        EXPECT_EQ (bank.getChannelFrameCount (channel), 0);
        EXPECT_EQ (bank.getChannelBandFrameCount (channel), 0);
    }

    // The master frame added before the reset is still counted afterwards.
    EXPECT_EQ (bank.getMasterFrameCount(), 1);
}
} // namespace nuvra
