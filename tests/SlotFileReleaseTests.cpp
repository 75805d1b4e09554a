// Where the slots let go of a decoded file: every file a slot no longer holds (cleared, dropped by a
// restore, replaced by a load here or in the background, a load superseded before it was stored, a
// reloaded file a newer restore no longer wants, a file an analysis still read) is freed on the
// release thread, never on the thread that let it go nor on the worker that holds the slots' lock
// meanwhile.
#include "helpers/AllocationCounter.h"
#include "helpers/AudioFileWriters.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/TestEnvironment.h"

#include "processor/AudioRelease.h"
#include "processor/BackgroundJobs.h"
#include "processor/CaptureRing.h"
#include "processor/StemReferenceSlots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

using namespace nuvra;

namespace
{
using SlotKind = StemReferenceSlots::SlotKind;
using LoadOutcome = StemReferenceSlots::LoadOutcome;

// A decoded file of these slots takes 2 MB (2^18 stereo frames); nothing else the slots allocate
// comes near half of that.
constexpr int fileFrames = 1 << 18;
constexpr size_t largeBlockBytes = (size_t) 1 << 20;

struct SlotFileRelease : ::testing::Test
{
    test::ScopedTempFolder temp;
    StemReferenceSlots slots;
    BackgroundJobs jobs; // declared after the slots: joined before they go
    std::atomic<test::ThreadId> decoder;
    std::vector<LoadOutcome> outcomes;

    SlotFileRelease()
    {
        slots.setBackgroundDecoder ([this] (BackgroundJobs::Job job) { return jobs.start (std::move (job)); });
        slots.onFileOpening = [this] (const juce::File&) { decoder = std::this_thread::get_id(); };
    }

    juce::File file (const juce::String& name)
    {
        return test::writeAudioFile (temp[name], test::makeSine (2, fileFrames, 220.0, 44100.0, 0.25f), 44100.0);
    }

    void loadReferenceInBackground (int index, const juce::File& f)
    {
        const auto before = outcomes.size();
        slots.startLoadInBackground (SlotKind::reference, index, f, [this] (LoadOutcome outcome) { outcomes.push_back (outcome); });
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return outcomes.size() > before; }));
    }

    /** A restored project whose first reference is `f`. */
    static std::array<SavedReference, StemReferenceSlots::numReferenceSlots> projectWith (const juce::File& f)
    {
        std::array<SavedReference, StemReferenceSlots::numReferenceSlots> references;
        references[0].entry.path = f.getFullPathName();
        return references;
    }
};
} // namespace

TEST_F (SlotFileRelease, EveryFileLetGoIsFreedOnTheReleaseThread)
{
    if (! test::allocationCountingAvailable())
        GTEST_SKIP() << "the frees are watched by the counting allocator, which sanitizer builds lack";

    const auto first = file ("first.wav"), second = file ("second.wav");

    struct Case
    {
        const char* what;
        std::function<void (SlotFileRelease&)> arrange, letGo;
        bool fileLoaded = true; // the file the slot holds before `letGo`
    };

    const auto loadFirst = [&first] (SlotFileRelease& t) { ASSERT_TRUE (t.slots.loadReferenceFile (0, first)); };

    const Case cases[] {
        { "a reference's Clear", loadFirst, [] (SlotFileRelease& t) { t.slots.clearReference (0); } },
        { "a restore without it", loadFirst, [] (SlotFileRelease& t) { t.slots.restoreSavedSlots ({}, {}); } },
        { "an analysis done with a file its slot let go meanwhile", loadFirst, [] (SlotFileRelease& t)
          {
              t.slots.analyseReferenceFile (
                  0, 1, [] (const ReferenceSlot&) { return true; },
                  [&t] (const StemReferenceSlots::FileCopy&)
                  {
                      t.slots.clearReference (0);
                      waitUntilAudioReleased(); // the analysis now holds the file's last reference
                      return 0;
                  },
                  [] (ReferenceSlot&, int) {});
          } },
        { "a file loaded over it here", loadFirst, [&second] (SlotFileRelease& t) { ASSERT_TRUE (t.slots.loadReferenceFile (0, second)); } },
        { "a file loaded over it in the background", loadFirst, [&second] (SlotFileRelease& t)
          {
              t.loadReferenceInBackground (0, second);
              EXPECT_EQ (t.outcomes.back(), LoadOutcome::loaded);
          } },
        { "a load in the background superseded by a Clear", {}, [&second] (SlotFileRelease& t)
          {
              const auto before = t.outcomes.size();
              t.slots.startLoadInBackground (SlotKind::reference, 0, second, [&t] (LoadOutcome outcome) { t.outcomes.push_back (outcome); });
              t.slots.clearReference (0);
              ASSERT_TRUE (test::pumpMessagesUntil ([&] { return t.outcomes.size() > before; }));
              EXPECT_EQ (t.outcomes.back(), LoadOutcome::superseded);
          },
          false },
        { "a reloaded file a newer restore no longer wants", {}, [&second] (SlotFileRelease& t)
          {
              // The reload decodes on the worker and posts its store; a restore comes before it runs.
              t.slots.restoreSavedSlots (projectWith (second), {});
              t.slots.reloadSavedReferences ({ ReferenceReloadEntry { second.getFullPathName(), {} } });
              const auto deadline = juce::Time::getMillisecondCounter() + 30000;

              while (t.jobs.countRunning() > 0 && juce::Time::getMillisecondCounter() < deadline)
                  std::this_thread::sleep_for (std::chrono::milliseconds (1));

              t.slots.restoreSavedSlots ({}, {});
              ASSERT_TRUE (test::pumpMessagesUntil ([&t] { return ! t.slots.isReloading(); }));
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Whatever earlier work left posted (a reload a gone processor no longer wants, with its
        // file) runs and is freed before the frees are watched.
        test::runPostedMessages();
        slots.restoreSavedSlots ({}, {});
        waitUntilAudioReleased();

        if (c.arrange)
            c.arrange (*this);

        ASSERT_EQ (slots.copyReference (0).loaded, c.fileLoaded);

        std::vector<test::ThreadId> freedBy;

        {
            const test::ScopedLargeFreeWatch watch (largeBlockBytes);
            c.letGo (*this);
            waitUntilAudioReleased();
            freedBy = watch.getFreeingThreads();
        }

        ASSERT_EQ (freedBy.size(), 1u) << "the one file let go is freed";
        EXPECT_NE (freedBy[0], std::this_thread::get_id()) << "freed on the thread that let it go";
        EXPECT_NE (freedBy[0], decoder.load()) << "freed on the worker, under the slots' lock";
    }
}

TEST_F (SlotFileRelease, AnUnloadNeverWaitsForTheFilesLetGoToBeFreed)
{
    // The release thread is busy freeing what the user let go (a long reference cleared, a project
    // replaced) until the test lets it on; a drop has started a load meanwhile, which waits for
    // that room before it counts it.
    std::promise<void> releaseMayGoOn;
    auto mayGoOn = releaseMayGoOn.get_future().share();
    std::atomic<int> batchesHeld { 0 };
    setAudioReleaseHook ([mayGoOn, &batchesHeld]
    {
        ++batchesHeld;
        mayGoOn.wait_for (std::chrono::seconds (20));
    });
    const juce::ScopeGuard forgetTheHook { [] { setAudioReleaseHook ({}); } };

    const auto first = file ("first.wav"), second = file ("second.wav");
    test::UniqueBlockName block;
    auto processor = std::make_unique<NuvraAudioProcessor> (block.name);
    auto& own = processor->getSlots();

    for (const int index : { 0, 1 })
        ASSERT_TRUE (own.loadReferenceFile (index, first));

    own.clearReference (0);
    own.restoreSavedSlots ({}, {});
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return batchesHeld.load() > 0; }));

    bool loadDone = false;
    own.startLoadInBackground (SlotKind::reference, 2, second, [&loadDone] (LoadOutcome) { loadDone = true; });

    // The host unloads the plug-in: it is gone while the files are still being freed.
    auto unload = std::async (std::launch::async, [&processor] { processor.reset(); });
    const auto unloaded = unload.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    releaseMayGoOn.set_value();
    unload.get();
    EXPECT_TRUE (unloaded) << "the unload waited for the release thread";

    // Everything let go is still freed, and nothing the unloaded plug-in started is left behind.
    EXPECT_TRUE (waitUntilAudioReleased());
    test::runPostedMessages();
    EXPECT_FALSE (loadDone) << "a load of a plug-in that is gone reported back";
}

TEST_F (SlotFileRelease, AFileThatCannotBeHandedOverIsFreedWhereItIsAndNothingThrows)
{
    if (! test::allocationCountingAvailable())
        GTEST_SKIP() << "allocations are made to fail by the counting allocator, which sanitizer builds lack";

    const auto first = file ("first.wav");

    // Memory runs out on the thread that lets a file go, just as it does: the hand-over to the
    // release thread (a list to keep the files in, its queue, the thread itself) cannot be made.
    // Some of these run in destructors and scope guards, where an exception would end the host.
    struct Case
    {
        const char* what;
        std::function<void (SlotFileRelease&)> letGo;
    };

    const Case cases[] {
        { "a reference's Clear", [] (SlotFileRelease& t)
          {
              ASSERT_TRUE (t.slots.copyReference (0).loaded);
              const test::ScopedAllocationFailureOnThisThread outOfMemory;
              EXPECT_NO_THROW (t.slots.clearReference (0));
          } },
        { "an analysis done with a file its slot let go meanwhile", [] (SlotFileRelease& t)
          {
              std::optional<test::ScopedAllocationFailureOnThisThread> outOfMemory;
              EXPECT_NO_THROW (t.slots.analyseReferenceFile (
                  0, 1, [] (const ReferenceSlot&) { return true; },
                  [&t, &outOfMemory] (const StemReferenceSlots::FileCopy&)
                  {
                      t.slots.clearReference (0);
                      waitUntilAudioReleased(); // the analysis now holds the file's last reference
                      outOfMemory.emplace();
                      return 0;
                  },
                  [] (ReferenceSlot&, int) {}));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        slots.restoreSavedSlots ({}, {});
        waitUntilAudioReleased();
        ASSERT_TRUE (slots.loadReferenceFile (0, first));
        waitUntilAudioReleased();

        std::vector<test::ThreadId> freedBy;

        {
            const test::ScopedLargeFreeWatch watch (largeBlockBytes);
            c.letGo (*this);
            waitUntilAudioReleased();
            freedBy = watch.getFreeingThreads();
        }

        EXPECT_FALSE (slots.copyReference (0).loaded && slots.copyReference (0).path == first.getFullPathName())
            << "the file is still in its slot";
        ASSERT_EQ (freedBy.size(), 1u) << "the one file let go is freed";
        EXPECT_EQ (freedBy[0], std::this_thread::get_id()) << "not freed where it was let go, though it could not be handed over";
    }

    // The capture ring of a closing processor, the same way.
    std::vector<test::ThreadId> freedBy;

    {
        auto ring = std::make_unique<CaptureRing>();
        ring->prepare (48000.0);
        const test::ScopedLargeFreeWatch watch (largeBlockBytes);

        {
            const test::ScopedAllocationFailureOnThisThread outOfMemory;
            ring.reset();
        }

        freedBy = watch.getFreeingThreads();
    }

    ASSERT_EQ (freedBy.size(), 1u);
    EXPECT_EQ (freedBy[0], std::this_thread::get_id());
}
