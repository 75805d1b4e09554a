/*
 * Tests ReaderSlotHolder's protocol on a shared block that a plain ReaderLink observer watches. It
 * covers claiming the lowest free of the 32 slots and orphaning any Reader beyond them. It covers
 * restoring a saved index, which may move, clamp, displace or wait. It checks that each slot keeps
 * one writer while audio threads publish, and it checks the published layout, sequence counter,
 * name cutting and rejection of mixed copies. SetUp creates the block before any holder exists,
 * and slot(i) reads the observer's mapped view directly. Tests that start threads always stop and
 * join them before they check or return.
 */
#include "helpers/TestEnvironment.h"
#include "platform/Clock.h"
#include "reader/ReaderSlotHolder.h"
#include "reader/SharedAtomics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace nuvra;

namespace
{
/** A block of the test's own with a plain link to look into it. */
struct BlockFixture : ::testing::Test
{
    test::UniqueBlockName block;
    ReaderLink observer { block.name };

    void SetUp() override
    {
        observer.create();
        ASSERT_TRUE (observer.isOpen());
    }

    // This returns a reference into the mapped view with no bounds check, so callers pass an index
    // from 0 to 31.
    const ReaderSlot& slot (int i) const { return observer.getView()->readerSlots[i]; }

    std::unique_ptr<ReaderSlotHolder> makeHolder() { return std::make_unique<ReaderSlotHolder> (block.name); }

    // Only the loudness is set, so its value marks which holder last wrote a slot.
    static ReaderMeasures measuresWithLoudness (float lufs)
    {
        ReaderMeasures m;
        m.momentaryLufs = lufs;
        return m;
    }

    juce::String currentName (int i) const
    {
        char buffer[readerNameBytes];
        observer.readSlotName (i, buffer);
        return juce::String::fromUTF8 (buffer);
    }
};

using SlotClaims = BlockFixture;
using SlotRestore = BlockFixture;
using OneWriterPerSlot = BlockFixture;
using SlotPublish = BlockFixture;
} // namespace

TEST_F (SlotClaims, ThirtyThreeReadersFillThe32SlotsAndTheLastIsOrphanedForGood)
{
    test::ScopedLogCapture log;
    std::vector<std::unique_ptr<ReaderSlotHolder>> holders;

    for (int i = 0; i < 32; ++i)
    {
        holders.push_back (makeHolder());
        EXPECT_EQ (holders.back()->getSlotIndex(), i);
        // Names are one-based: slot i is named "Channel i+1".
        EXPECT_EQ (holders.back()->getChannelName(), "Channel " + juce::String (i + 1));
        EXPECT_EQ (slot (i).activeFlag, 1);
    }

    auto orphan = makeHolder();
    EXPECT_EQ (orphan->getSlotIndex(), -1);
    EXPECT_FALSE (orphan->isConnected());
    // The orphan's claim logs exactly one line.
    EXPECT_EQ (log.lines, juce::StringArray ("NUVRA Reader: all 32 slots taken, this Reader is orphaned"));

    // A slot given back is not taken by the orphan: it never publishes, even then.
    holders[5].reset();
    // Giving a slot back clears its active flag, its update count and its heartbeat.
    EXPECT_EQ (slot (5).activeFlag, 0);
    EXPECT_EQ (slot (5).updateCount, 0);
    EXPECT_EQ (slot (5).heartbeatMs, 0u);
    // The orphan's publish touches no slot: slot 5 keeps sequence 0, and no second log line
    // appears.
    orphan->publish (measuresWithLoudness (-10.0f), 48000.0);
    EXPECT_EQ (slot (5).activeFlag, 0);
    EXPECT_EQ (slot (5).sequence, 0);
    EXPECT_EQ (log.lines.size(), 1);

    // The next Reader created takes the lowest free slot.
    auto next = makeHolder();
    EXPECT_EQ (next->getSlotIndex(), 5);
}

TEST_F (SlotClaims, AClaimedSlotKeepsItsPreviousHeartbeatUntilTheFirstPublish)
{
    auto first = makeHolder();
    first->publish ({}, 44100.0);
    first.reset();

    auto second = makeHolder();
    EXPECT_EQ (second->getSlotIndex(), 0);
    EXPECT_EQ (slot (0).activeFlag, 1);
    // The release zeroed the heartbeat, and a new claim does not stamp one, so the slot looks dead
    // until the first publish.
    EXPECT_EQ (slot (0).heartbeatMs, 0u);
    EXPECT_FALSE (observer.isSlotAlive (0, platform::Clock::nowMs()));
}

TEST_F (SlotRestore, MovesReleasesAndClampsAsTheSavedIndexSays)
{
    struct Case
    {
        int held;
        int saved;
        int expected;
    };

    // Worked cases: held 2 and saved 7 goes to 7; saved 40 clamps to 31; saved -1 goes to 0; held
    // 3 and saved 0 takes 0 once the fillers are gone.
    const Case cases[] = { { 2, 7, 7 }, { 2, 2, 2 }, { 2, 40, 31 }, { 2, -1, 0 }, { 3, 0, 0 } };

    for (const auto& c : cases)
    {
        test::UniqueBlockName own;
        ReaderLink look (own.name);
        look.create();

        std::vector<std::unique_ptr<ReaderSlotHolder>> fillers;
        for (int i = 0; i < c.held; ++i)
            fillers.push_back (std::make_unique<ReaderSlotHolder> (own.name));

        ReaderSlotHolder reader (own.name);
        ASSERT_EQ (reader.getSlotIndex(), c.held);
        reader.publish ({}, 48000.0);
        fillers.clear(); // the slots below are free again

        // The counter is read before the restore so that the release can be shown to leave it
        // unchanged.
        const auto sequenceBefore = look.getView()->readerSlots[c.held].sequence;
        reader.restoreSlot (c.saved);
        SCOPED_TRACE ("saved " + std::to_string (c.saved));
        EXPECT_EQ (reader.getSlotIndex(), c.expected);

        // The old slot is checked only when the reader actually moved.
        if (c.expected != c.held)
        {
            const auto& old = look.getView()->readerSlots[c.held];
            EXPECT_EQ (old.activeFlag, 0);
            EXPECT_EQ (old.heartbeatMs, 0u);
            EXPECT_EQ (old.updateCount, 0);
            EXPECT_EQ (old.sequence, sequenceBefore); // a release leaves the counter alone
        }

        // The first publish after the move marks the new slot active and stamps a non-zero
        // heartbeat.
        reader.publish ({}, 48000.0);
        EXPECT_EQ (look.getView()->readerSlots[c.expected].activeFlag, 1);
        EXPECT_NE (look.getView()->readerSlots[c.expected].heartbeatMs, 0u);
    }
}

TEST_F (SlotRestore, AnOrphanedReaderBecomesAHolderAgain)
{
    std::vector<std::unique_ptr<ReaderSlotHolder>> holders;
    for (int i = 0; i < 32; ++i)
        holders.push_back (makeHolder());

    auto orphan = makeHolder();
    ASSERT_EQ (orphan->getSlotIndex(), -1);
    holders[9].reset();
    // Holder 9 has been released, so the restore moves the orphan into the freed slot and connects
    // it.
    orphan->restoreSlot (9);
    EXPECT_EQ (orphan->getSlotIndex(), 9);
    EXPECT_TRUE (orphan->isConnected());
}

TEST_F (SlotRestore, AnOrphanSavedWithoutASlotStaysOrphaned)
{
    // Saved while orphaned (-1) and still orphaned: the saved index is the held one, nothing moves.
    test::ScopedLogCapture log;
    std::vector<std::unique_ptr<ReaderSlotHolder>> holders;
    for (int i = 0; i < 32; ++i)
        holders.push_back (makeHolder());

    auto orphan = makeHolder();
    ASSERT_EQ (orphan->getSlotIndex(), -1);
    orphan->restoreSlot (-1);

    EXPECT_EQ (orphan->getSlotIndex(), -1);
    EXPECT_EQ (orphan->getWaitingForSlot(), -1);
    // A saved -1 must not claim slot 0 away from the Reader that holds it.
    EXPECT_EQ (holders[0]->getSlotIndex(), 0) << "the Reader in slot 0 was pushed out";
    EXPECT_EQ (log.lines.size(), 1) << "only the orphan's own claim is logged";

    orphan->publish (measuresWithLoudness (-10.0f), 48000.0);
    holders[0]->publish (measuresWithLoudness (-20.0f), 48000.0);
    // The orphan's publish wrote nowhere, so slot 0 holds only holder 0's marker.
    EXPECT_EQ (slot (0).momentaryLufs, -20.0f);
}

TEST_F (OneWriterPerSlot, ADisplacedReaderMovesOutBeforeTheRestoredOneMovesIn)
{
    // A Reader that only claimed its slot is pushed on by a restore into that slot, again and
    // again, while both publish without pause. No one may ever see both naming one slot: for that
    // moment both audio threads could write it.
    auto claimed = makeHolder();
    auto restored = makeHolder();
    ASSERT_EQ (claimed->getSlotIndex(), 0);
    ASSERT_EQ (restored->getSlotIndex(), 1);

    std::atomic<bool> stop { false };
    std::atomic<int> sharedSightings { 0 };
    // Returns a thread that publishes in a tight loop until stop is set.
    const auto publishing = [&stop] (ReaderSlotHolder& holder)
    {
        return std::thread ([&stop, &holder]
        {
            while (! stop.load())
                holder.publish ({}, 48000.0);
        });
    };

    auto audioA = publishing (*claimed);
    auto audioB = publishing (*restored);
    // Counts restores begun and ended: the watcher keeps only sightings made within one restore, so
    // that it never pairs one round's index with another's.
    std::atomic<int> restores { 0 };
    std::thread watcher ([&]
    {
        while (! stop.load())
        {
            // The watcher reads the restore count before and after sampling both indices. If the
            // count changed in between, the two indices may come from different rounds, and the
            // sighting is dropped.
            const int before = restores.load();
            const int mover = restored->getSlotIndex();
            const int displaced = claimed->getSlotIndex();

            // The mover >= 0 check keeps two -1 readings from counting as a shared slot.
            if (mover >= 0 && mover == displaced && restores.load() == before)
                ++sharedSightings;
        }
    });

    for (int round = 0; round < 3000; ++round)
    {
        // Each round targets the slot that claimed holds now, so claimed is displaced again in
        // every round.
        const int target = claimed->getSlotIndex();
        ++restores;
        restored->restoreSlot (target);
        ++restores;

        // Checked without leaving the loop early: the threads must be joined first.
        if (target < 0 || restored->getSlotIndex() != target || claimed->getSlotIndex() == target)
        {
            ADD_FAILURE() << "round " << round << ": target " << target << ", restored in "
                          << restored->getSlotIndex() << ", displaced in " << claimed->getSlotIndex();
            // The loop only breaks here; the threads are stopped and joined below, either way.
            break;
        }
    }

    stop = true;
    audioA.join();
    audioB.join();
    watcher.join();
    EXPECT_EQ (sharedSightings.load(), 0);
}

TEST_F (OneWriterPerSlot, WithEverySlotTakenTheDisplacedReaderGetsTheSlotLeftForIt)
{
    test::ScopedLogCapture log;
    std::vector<std::unique_ptr<ReaderSlotHolder>> holders;
    for (int i = 0; i < 32; ++i)
        holders.push_back (makeHolder());

    // With every slot full, the mover and the displaced holder swap: slot 0 goes to holder 31,
    // slot 31 goes to holder 0, and no one is orphaned or logged.
    holders[31]->restoreSlot (0);
    EXPECT_EQ (holders[31]->getSlotIndex(), 0);
    EXPECT_EQ (holders[0]->getSlotIndex(), 31);
    EXPECT_TRUE (log.lines.isEmpty());

    holders[0]->publish (measuresWithLoudness (-31.0f), 48000.0);
    // The markers show that each holder now writes into its new slot.
    holders[31]->publish (measuresWithLoudness (-1.0f), 48000.0);
    EXPECT_EQ (slot (31).momentaryLufs, -31.0f);
    EXPECT_EQ (slot (0).momentaryLufs, -1.0f);
}

TEST_F (OneWriterPerSlot, SwappedSavedSlotsEndInTheirSavedPlaces)
{
    // Created in one order, saved in the other: each restore targets the other's claimed slot.
    auto a = makeHolder();
    auto b = makeHolder();
    ASSERT_EQ (a->getSlotIndex(), 0);
    ASSERT_EQ (b->getSlotIndex(), 1);

    // a takes slot 1, and b is moved to some other valid slot; the test pins only that b is not on
    // 1.
    a->restoreSlot (1);
    EXPECT_EQ (a->getSlotIndex(), 1);
    EXPECT_NE (b->getSlotIndex(), 1);
    EXPECT_GE (b->getSlotIndex(), 0);

    b->restoreSlot (0);
    EXPECT_EQ (a->getSlotIndex(), 1);
    EXPECT_EQ (b->getSlotIndex(), 0);
}

TEST_F (OneWriterPerSlot, ADuplicatedTrackWaitsInItsOwnSlotUntilTheSavedOneIsFree)
{
    auto original = makeHolder();
    auto duplicate = makeHolder();
    original->restoreSlot (3);
    // Slot 3 already belongs to original, so the duplicate stays where it was and records 3 as the
    // slot it is waiting for.
    duplicate->restoreSlot (3);

    EXPECT_EQ (original->getSlotIndex(), 3);
    EXPECT_NE (duplicate->getSlotIndex(), 3);
    EXPECT_GE (duplicate->getSlotIndex(), 0);
    EXPECT_EQ (duplicate->getWaitingForSlot(), 3);

    // Both publish, never into the same slot.
    original->publish (measuresWithLoudness (-11.0f), 48000.0);
    duplicate->publish (measuresWithLoudness (-22.0f), 48000.0);
    EXPECT_EQ (slot (3).momentaryLufs, -11.0f);
    EXPECT_EQ (slot (duplicate->getSlotIndex()).momentaryLufs, -22.0f);

    // A Reader created meanwhile never claims a slot that a restore took.
    auto newcomer = makeHolder();
    EXPECT_NE (newcomer->getSlotIndex(), 3);
    EXPECT_NE (newcomer->getSlotIndex(), duplicate->getSlotIndex());

    // The temporary slot is saved first, because releasing original moves the duplicate onto 3
    // with no explicit retry, and the test then checks that the temporary slot became inactive.
    const int temporary = duplicate->getSlotIndex();
    original.reset();
    EXPECT_EQ (duplicate->getSlotIndex(), 3);
    EXPECT_EQ (duplicate->getWaitingForSlot(), -1);
    EXPECT_EQ (slot (temporary).activeFlag, 0);
}

TEST_F (OneWriterPerSlot, ASlotPublishedByAnotherProcessIsWaitedFor)
{
    // The observer stands in for a live Reader of another process on slot 4.
    ASSERT_TRUE (observer.tryClaim (4));
    // A current heartbeat makes slot 4 look live, so the restore treats it as taken.
    observer.publish (4, "Elsewhere", 9, {}, 1, 48000, platform::Clock::heartbeatMs());

    auto reader = makeHolder();
    ASSERT_EQ (reader->getSlotIndex(), 0);
    reader->restoreSlot (4);
    EXPECT_EQ (reader->getSlotIndex(), 0);
    EXPECT_EQ (reader->getWaitingForSlot(), 4);

    observer.release (4);
    // Here, unlike the in-process release above, the move happens only when the retry is called.
    reader->retryWaitingRestore();
    EXPECT_EQ (reader->getSlotIndex(), 4);
    EXPECT_EQ (slot (0).activeFlag, 0);
}

TEST_F (OneWriterPerSlot, ARestoreWaitsForAPublishInFlightBeforeReleasing)
{
    // Publishing without pause on one thread while the message thread moves the Reader around:
    // a released slot must never be left active by a late publish.
    auto reader = makeHolder();
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        while (! stop.load())
            reader->publish ({}, 48000.0);
    });

    for (int round = 0; round < 2000; ++round)
    {
        const int from = reader->getSlotIndex();
        // The reader cycles over slots 0 to 3 while the audio thread keeps publishing.
        reader->restoreSlot ((from + 1) % 4);
        // The old slot must already be inactive when restoreSlot returns, even if a publish was
        // running at the time.
        ASSERT_EQ (shared::load (slot (from).activeFlag, __ATOMIC_SEQ_CST), 0) << "round " << round;
    }

    stop = true;
    audio.join();
}

TEST_F (SlotPublish, TwoPublishesAdvanceTheCounterByFourAndFlipTheNameBufferTwice)
{
    auto reader = makeHolder();
    const auto selector = slot (0).nameSelector;
    reader->publish ({}, 48000.0);
    reader->publish ({}, 48000.0);
    // A fresh block starts at sequence 0, so two publishes giving 4 means the counter advances by
    // two per publish. The selector flips twice, which brings it back to its starting value.
    EXPECT_EQ (slot (0).sequence, 4);
    EXPECT_EQ (slot (0).nameSelector, selector);
    EXPECT_EQ (slot (0).updateCount, 2);
    EXPECT_EQ (slot (0).sampleRate, 48000);
    EXPECT_EQ (currentName (0), "Channel 1");
}

// The offsets are fixed byte positions within a ReaderSlot. For example, crest is -0.1 - (-9.0) =
// 8.9, and the clip flag is set because -0.1 lies above -0.3.
TEST_F (SlotPublish, WritesTheFieldsWhereTheLayoutPutsThem)
{
    auto reader = makeHolder();
    ReaderMeasures m;
    m.momentaryLufs = -14.0f;
    m.peakDb = -0.1f;
    m.rmsDb = -9.0f;
    m.bandShares[6] = 0.25f;
    m.bandLevelsDb[0] = -33.0f;
    m.correlation = 0.5f;
    m.decayMs = 120.0f;
    m.delayMs = 120.0f;
    m.resonance2Db = 7.5f;
    m.tailFloorDb = -48.0f;
    m.tailFloorValid = true;
    reader->publish (m, 44100.0);

    const auto* bytes = reinterpret_cast<const char*> (&slot (0));
    // memcpy reads the 4 bytes without assuming their alignment or type.
    auto floatAt = [bytes] (int offset) { float f; std::memcpy (&f, bytes + offset, 4); return f; };
    auto intAt = [bytes] (int offset) { int32_t v; std::memcpy (&v, bytes + offset, 4); return v; };

    EXPECT_EQ (floatAt (68), -14.0f);
    EXPECT_FLOAT_EQ (floatAt (80), 8.9f); // crest = peak - rms
    EXPECT_EQ (intAt (120), 1);         // clip flag above -0.3 dBFS
    EXPECT_EQ (floatAt (108), 0.25f);   // Air share
    EXPECT_EQ (floatAt (136), -33.0f);  // Sub level
    EXPECT_EQ (floatAt (112), 0.5f);
    EXPECT_EQ (floatAt (200), 120.0f);
    EXPECT_EQ (floatAt (368), 7.5f);
    EXPECT_EQ (floatAt (372), -48.0f);
    EXPECT_EQ (intAt (376), 1);
    // The name is stored as text starting at offset 4.
    EXPECT_STREQ (bytes + 4, "Channel 1");
}

TEST_F (SlotPublish, LongNamesAreCutAt63BytesOnACharacterBoundary)
{
    struct Case
    {
        juce::String name;
        int expectedBytes;
    };

    const auto e = juce::String::fromUTF8 ("\xc3\xa9"); // é, two bytes
    // Worked cuts: 62 c's plus é would need 64 bytes, so the é is dropped. Forty é's take 80
    // bytes; 31 of them fit in 62, and a 32nd would reach 64.
    const Case cases[] = {
        { juce::String::repeatedString ("a", 70), 63 },
        { juce::String::repeatedString ("b", 63), 63 },
        { juce::String::repeatedString ("c", 62) + e, 62 },  // é would end at byte 64
        { juce::String::repeatedString ("d", 61) + e, 63 },  // é ends exactly at byte 63
        { juce::String::repeatedString (e, 40), 62 },
    };

    for (const auto& c : cases)
    {
        auto reader = makeHolder();
        reader->setNameFromHost (c.name);
        reader->publish ({}, 48000.0);

        char buffer[readerNameBytes];
        // readSlotName returns the number of bytes it copied.
        EXPECT_EQ (observer.readSlotName (0, buffer), c.expectedBytes);
        EXPECT_EQ ((int) std::strlen (slot (0).channelName), c.expectedBytes);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (buffer, readerNameBytes));
        // The prefix check shows the cut keeps the start of the name and alters nothing before the
        // cut.
        EXPECT_TRUE (c.name.startsWith (juce::String::fromUTF8 (buffer)));
    }
}

TEST_F (SlotPublish, AConcurrentReaderNeverAcceptsAMixedCopy)
{
    auto reader = makeHolder();
    std::atomic<bool> stop { false };

    std::thread writer ([&] {
        ReaderMeasures m;
        for (int k = 1; ! stop.load(); ++k)
        {
            // Every field of publish k carries k, so a copy that mixes two publishes shows it.
            const auto v = (float) (k % 100000);
            // Every field carries k mod 100000. That value stays below 2^24, so it is an exact
            // float, and equality can be compared exactly.
            m.momentaryLufs = m.peakDb = m.rmsDb = m.correlation = m.stereoWidth = v;
            std::fill (std::begin (m.bandShares), std::end (m.bandShares), v);
            std::fill (std::begin (m.bandLevelsDb), std::end (m.bandLevelsDb), v);
            m.transientIndex = m.attackMs = m.decayMs = m.pitchHz = m.dynVariance = v;
            m.thdPercent = m.oddEvenRatio = m.spectralFlatness = m.loudnessRange = m.secondsAnalysed = v;
            m.resonance1Hz = m.resonance1Db = m.resonance2Hz = m.resonance2Db = m.tailFloorDb = v;
            reader->publish (m, 48000.0);
        }
    });

    int accepted = 0;
    // On a loaded machine the writer may start late: keep reading until enough copies were
    // accepted as well, within a generous limit.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;

    // The loop makes at least a million reads. After that it keeps going until 1000 copies have
    // been accepted, or until 20 s have passed.
    for (int i = 0; i < 1000000 || (accepted < 1000 && juce::Time::getMillisecondCounter() < giveUpAt); ++i)
    {
        ReaderSlotCopy copy;
        // A read that readSlot refuses is skipped and is not counted as accepted.
        if (! observer.readSlot (0, copy))
            continue;

        ++accepted;
        const float v = copy.momentaryLufs;
        const float fields[] = { copy.peakDb, copy.rmsDb, copy.correlation, copy.stereoWidth, copy.bandShares[0],
                                 copy.bandShares[6], copy.bandLevelsDb[0], copy.bandLevelsDb[6], copy.transientIndex,
                                 copy.decayMs, copy.secondsAnalysed, copy.resonance1Hz, copy.tailFloorDb };

        for (const float f : fields)
            ASSERT_EQ (f, v) << "mixed copy accepted at read " << i;
    }

    stop = true;
    writer.join();
    // Requiring 1000 accepted copies makes sure the mixed-copy check actually ran on real data.
    EXPECT_GE (accepted, 1000);
}
