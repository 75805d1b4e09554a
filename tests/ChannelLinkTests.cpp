// The main plug-in's view of the Readers: live, stale and absent channels and their readings.
#include "helpers/ProcessorTestKit.h"
#include "helpers/TestEnvironment.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// The heartbeat stamp every publish carries; each test sets the fake clock to this value plus an
// age, and the large value keeps the -5000 age of the boundary test positive.
constexpr uint64_t heartbeat = 5'000'000;

// Each test gets its own block name, so no other test's slots are visible; `writer` plays the
// Reader side of that block.
struct ChannelLinkTest : ::testing::Test
{
    test::UniqueBlockName block;
    ReaderLink writer { block.name };

    // Creates the block, claims the slot and publishes all in one call, so a test can republish
    // the same slot with new measures. The result of tryClaim is not checked here; count becomes
    // the slot's update count and 48000 its sample rate.
    void publish (int slot, const char* name, uint64_t beat, const ReaderMeasures& m = {}, int32_t count = 7)
    {
        writer.create();
        writer.tryClaim (slot);
        writer.publish (slot, name, (int) std::strlen (name), m, count, 48000, beat);
    }
};
} // namespace

TEST_F (ChannelLinkTest, LiveStaleAbsentAtTheAgeBoundaries)
{
    NuvraAudioProcessor processor (block.name);
    publish (3, "Kick", heartbeat);

    struct Case
    {
        double age;
        int status;
    };

    // Status 1 is live, 2 stale, 0 absent. Ages up to 2000 are live, 2001 to 30000 are stale, and
    // 30001 or more is absent. A clock behind the heartbeat (negative age) reads stale, not live.
    const Case cases[] { { 0.0, 1 }, { 2000.0, 1 }, { 2001.0, 2 }, { 30000.0, 2 }, { 30001.0, 0 }, { -1.0, 2 }, { -5000.0, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.age);
        // The fake clock stands for this scope only, so each case sees just its own age.
        platform::ScopedFakeClock clock ((double) heartbeat + c.age);
        EXPECT_EQ (processor.getChannelStatus (3), c.status);
        EXPECT_EQ (processor.isChannelLive (3), c.status == 1);
        // Slot 3 is the only published slot, so the live count is 1 or 0.
        EXPECT_EQ (processor.countLiveChannels(), c.status == 1 ? 1 : 0);
        EXPECT_EQ (processor.readChannelSlot (3).active, c.status == 1);
        EXPECT_EQ (processor.getChannelName (3), "Kick"); // liveness plays no part in the name
    }
}

// A slot that has been claimed but never published carries no heartbeat and no name. It must still
// read as stale rather than live.
TEST_F (ChannelLinkTest, ClaimedButNeverPublishedIsStale)
{
    writer.create();
    ASSERT_TRUE (writer.tryClaim (5));
    NuvraAudioProcessor processor (block.name);
    // No beat was ever published, so this clock value has nothing to be compared with; it only
    // fixes the time the processor sees.
    platform::ScopedFakeClock clock (1'000'000.0);

    EXPECT_EQ (processor.getChannelStatus (5), 2);
    EXPECT_FALSE (processor.isChannelLive (5));
    EXPECT_EQ (processor.getChannelName (5), "");
    EXPECT_FALSE (processor.readChannelSlot (5).active);
}

TEST_F (ChannelLinkTest, ReleasedSlotIsAbsentAtOnce)
{
    NuvraAudioProcessor processor (block.name);
    publish (2, "Bass", heartbeat);
    platform::ScopedFakeClock clock ((double) heartbeat + 10.0);
    ASSERT_EQ (processor.getChannelStatus (2), 1);

    // Release alone turns the slot absent, even though its last beat is only 10 clock units old.
    writer.release (2);
    EXPECT_EQ (processor.getChannelStatus (2), 0);
    EXPECT_EQ (processor.getChannelName (2), "");
}

TEST_F (ChannelLinkTest, ReadingCarriesEveryFieldOfTheSlot)
{
    ReaderMeasures m;
    m.momentaryLufs = -14.0f;
    m.peakDb = -1.0f;
    m.rmsDb = -18.0f;

    for (int b = 0; b < 7; ++b)
    {
        m.bandShares[b] = 0.1f * (float) (b + 1);
        m.bandLevelsDb[b] = -30.0f + (float) b;
    }

    m.correlation = 0.5f;
    m.stereoWidth = 0.8f;
    m.transientIndex = 12.0f;
    m.attackMs = 4.0f;
    m.decayMs = 120.0f;
    m.pitchHz = 220.0f;
    m.pitchConfidence = 0.7f;
    m.dynVariance = 2.5f;
    // Out of range on purpose: the read below returns it clamped to 100.
    m.thdPercent = 140.0f;
    m.oddEvenRatio = 1.5f;
    m.spectralFlatness = 0.3f;
    m.delayMs = 120.0f;
    m.delayWet = 0.5f;
    m.loudnessRange = 6.0f;
    m.secondsAnalysed = 42.0f;
    m.resonance1Hz = 350.0f;
    m.resonance1Db = 6.0f;
    m.resonance2Hz = 2500.0f;
    m.resonance2Db = 4.0f;
    m.tailFloorDb = -60.0f;
    m.tailFloorValid = true;

    NuvraAudioProcessor processor (block.name);
    publish (4, "Lead Vox", heartbeat, m, 99);
    platform::ScopedFakeClock clock ((double) heartbeat + 500.0);

    const auto r = processor.readChannelSlot (4);
    EXPECT_TRUE (r.active);
    EXPECT_EQ (r.name, "Lead Vox");
    EXPECT_EQ (r.loudnessLufs, -14.0f);
    EXPECT_EQ (r.peakDb, -1.0f);
    EXPECT_EQ (r.rmsDb, -18.0f);
    // The crest is derived as peak minus RMS: -1 - (-18) = 17.
    EXPECT_EQ (r.crestDb, 17.0f);
    // The loop above set band 6 to 0.1 * 7 = 0.7 and band 2's level to -30 + 2 = -28.
    EXPECT_FLOAT_EQ (r.bandShare[6], 0.7f);
    EXPECT_EQ (r.bandDb[2], -28.0f);
    EXPECT_EQ (r.correlation, 0.5f);
    EXPECT_EQ (r.width, 0.8f);
    EXPECT_EQ (r.transientIndex, 12.0f);
    EXPECT_EQ (r.attackMs, 4.0f);
    EXPECT_EQ (r.bodyDecayMs, 120.0f);
    EXPECT_EQ (r.fundamentalHz, 220.0f);
    EXPECT_EQ (r.pitchConfidence, 0.7f);
    EXPECT_EQ (r.dynVariance, 2.5f);
    EXPECT_EQ (r.thdPercent, 100.0f);
    EXPECT_EQ (r.oddEvenRatio, 1.5f);
    EXPECT_EQ (r.flatness, 0.3f);
    EXPECT_EQ (r.delayEchoMs, 120.0f);
    EXPECT_EQ (r.delayWet, 0.5f);
    EXPECT_EQ (r.loudnessRange, 6.0f);
    EXPECT_EQ (r.secondsAnalysed, 42.0f);
    EXPECT_EQ (r.resonance1Hz, 350.0f);
    EXPECT_EQ (r.resonance2Db, 4.0f);
    EXPECT_EQ (r.tailFloorDb, -60.0f);
    EXPECT_TRUE (r.tailFloorValid);
    EXPECT_FALSE (r.clipping);
    EXPECT_EQ (r.updateCount, 99);

    // A negative THD reads back as 0, and a peak of 0 dBFS sets clipping; the -1 dBFS peak above
    // did not.
    m.thdPercent = -3.0f;
    m.peakDb = 0.0f;
    publish (4, "Lead Vox", heartbeat, m, 100);
    EXPECT_EQ (processor.readChannelSlot (4).thdPercent, 0.0f);
    EXPECT_TRUE (processor.readChannelSlot (4).clipping);
}

TEST_F (ChannelLinkTest, NameOfSixtyThreeBytesIsReadWhole)
{
    // The 70-byte name reads back as 63 bytes.
    const std::string longName (70, 'x');
    publish (7, longName.c_str(), heartbeat);
    NuvraAudioProcessor processor (block.name);
    platform::ScopedFakeClock clock ((double) heartbeat);
    EXPECT_EQ (processor.getChannelName (7).length(), 63);
    EXPECT_EQ (processor.readChannelSlot (7).name.length(), 63);

    // A two-byte UTF-8 character must come back whole, not mangled.
    const auto utf8 = juce::String::fromUTF8 ("Caf\xc3\xa9 Keys");
    publish (8, utf8.toRawUTF8(), heartbeat);
    EXPECT_EQ (processor.getChannelName (8), utf8);
}

TEST_F (ChannelLinkTest, WithoutAnyReaderEverythingIsAbsent)
{
    NuvraAudioProcessor processor (block.name);

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (processor.getChannelStatus (i), 0);

    EXPECT_EQ (processor.countLiveChannels(), 0);
    // Indices outside 0 to 31, on either side, read as not live and absent instead of failing.
    EXPECT_FALSE (processor.isChannelLive (-1));
    EXPECT_FALSE (processor.isChannelLive (32));
    EXPECT_EQ (processor.getChannelStatus (40), 0);

    const auto r = processor.readChannelSlot (5);
    EXPECT_FALSE (r.active);
    EXPECT_TRUE (r.name.isEmpty());
    // An absent reading carries floor defaults: -70 dB for levels, and a neutral 1 for correlation
    // and for the odd/even ratio.
    EXPECT_EQ (r.loudnessLufs, -70.0f);
    EXPECT_EQ (r.peakDb, -70.0f);
    EXPECT_EQ (r.bandDb[0], -70.0f);
    EXPECT_EQ (r.correlation, 1.0f);
    EXPECT_EQ (r.oddEvenRatio, 1.0f);
    EXPECT_FALSE (processor.readChannelSlot (32).active);
}

TEST_F (ChannelLinkTest, BlockCreatedAfterTheProcessorIsFoundOnTheNextAccess)
{
    NuvraAudioProcessor processor (block.name);
    // This first access finds no block; the publish below creates it, and the next read must find
    // it.
    EXPECT_EQ (processor.getChannelStatus (0), 0);

    publish (0, "Drums", heartbeat);
    platform::ScopedFakeClock clock ((double) heartbeat + 1.0);

    const auto r = processor.readChannelSlot (0);
    EXPECT_TRUE (r.active);
    EXPECT_EQ (r.name, "Drums");
}

TEST_F (ChannelLinkTest, OtherLayoutVersionIsRefusedAndRetried)
{
    publish (1, "Pads", heartbeat);
    auto* view = writer.getView();
    ASSERT_NE (view, nullptr);
    // The layout version is overwritten in the live block, so the processor opens a block written
    // in a layout it does not know.
    __atomic_store_n (&view->schemaVersion, 7, __ATOMIC_SEQ_CST);

    NuvraAudioProcessor processor (block.name);
    platform::ScopedFakeClock clock ((double) heartbeat + 1.0);

    // getChannelName does not re-open; the others try on every access and keep refusing.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_EQ (processor.getChannelStatus (1), 0);
        EXPECT_FALSE (processor.isChannelLive (1));
        EXPECT_EQ (processor.countLiveChannels(), 0);
        EXPECT_FALSE (processor.readChannelSlot (1).active);
        EXPECT_EQ (processor.getChannelName (1), "");
    }

    // With version 8 the processor accepts the block. Only the status call below opens it; the
    // name call before it still sees the block closed.
    __atomic_store_n (&view->schemaVersion, 8, __ATOMIC_SEQ_CST);
    EXPECT_EQ (processor.getChannelName (1), ""); // still closed: the name never opens the block
    EXPECT_EQ (processor.getChannelStatus (1), 1);
    EXPECT_EQ (processor.getChannelName (1), "Pads");
}

TEST_F (ChannelLinkTest, ChannelZeroFallsBackToTheMasterBusReading)
{
    NuvraAudioProcessor processor (block.name);
    // Slot 0 falls back to the processor's own master bus reading, which needs prepareToPlay and
    // processed audio.
    processor.prepareToPlay (44100.0, 512);

    // Before the first band frame: the default reading, unnamed.
    EXPECT_FALSE (processor.readChannelSlot (0).active);
    EXPECT_TRUE (processor.readChannelSlot (0).name.isEmpty());

    auto audio = test::makeSine (2, 4096, 1000.0, 44100.0, 0.5f);
    // 4096 samples go through in eight blocks of 512, enough for a band frame and so an active
    // master bus reading.
    test::processInBlocks (processor, audio, 512);

    auto r = processor.readChannelSlot (0);
    EXPECT_TRUE (r.active);
    EXPECT_EQ (r.name, "Master Bus");
    // A sine of amplitude 0.5 peaks at 20 * log10(0.5) = -6.02 dBFS.
    EXPECT_NEAR (r.peakDb, -6.02f, 0.05f);
    // Only slot 0 has the master bus fallback; slot 1 stays inactive.
    EXPECT_FALSE (processor.readChannelSlot (1).active);

    // A live Reader in slot 0 wins; once it goes stale the Master Bus is back.
    publish (0, "Reader Zero", heartbeat);
    {
        platform::ScopedFakeClock clock ((double) heartbeat + 100.0);
        EXPECT_EQ (processor.readChannelSlot (0).name, "Reader Zero");
    }
    {
        // An age of 2001 is just past the live window, so the Reader goes stale and slot 0 shows
        // the master bus again.
        platform::ScopedFakeClock clock ((double) heartbeat + 2001.0);
        EXPECT_EQ (processor.readChannelSlot (0).name, "Master Bus");
        EXPECT_EQ (processor.getChannelStatus (0), 2);
    }
}

TEST_F (ChannelLinkTest, TornCopyFallsBackForThisCall)
{
    NuvraAudioProcessor processor (block.name);
    processor.prepareToPlay (44100.0, 512);
    // This audio gives slot 0 a master bus reading to fall back to once the slot's copy is torn.
    auto audio = test::makeSine (2, 2048, 1000.0, 44100.0, 0.5f);
    test::processInBlocks (processor, audio, 512);

    publish (0, "Reader Zero", heartbeat);
    publish (6, "Synth", heartbeat);
    platform::ScopedFakeClock clock ((double) heartbeat + 10.0);

    // A writer stuck in the middle of a publish: the counter stays odd.
    auto& slot0 = writer.getView()->readerSlots[0];
    auto& slot6 = writer.getView()->readerSlots[6];
    // Each publish leaves the sequence even; one increment makes it odd, and the reader refuses
    // the copy for this call.
    __atomic_fetch_add (&slot0.sequence, 1, __ATOMIC_SEQ_CST);
    __atomic_fetch_add (&slot6.sequence, 1, __ATOMIC_SEQ_CST);

    EXPECT_EQ (processor.readChannelSlot (0).name, "Master Bus");
    EXPECT_FALSE (processor.readChannelSlot (6).active);
    EXPECT_FALSE (processor.isChannelLive (6)); // no read can use it, so it is not offered as live
    EXPECT_EQ (processor.getChannelStatus (6), 2);

    // A second increment makes the counter even again, and the next read goes through.
    __atomic_fetch_add (&slot6.sequence, 1, __ATOMIC_SEQ_CST);
    EXPECT_TRUE (processor.readChannelSlot (6).active);
}
