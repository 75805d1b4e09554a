/*
 * These tests cover the block that a publisher and readers share across processes. A child process
 * started in "publisher" mode writes slot 0, and a ReaderLink in the test process reads its values
 * and name back. Others check the block's lifetime: it survives only while some opener holds it, a
 * host that crashed leaves its slot active but without new heartbeats, and a recreated block
 * starts zeroed. The remaining tests make opens fail on purpose: a planted object with loose
 * permissions or too small a size, names that could reach other paths, and a schema version other
 * than 8.
 */
#include "helpers/ChildProcessModes.h"
#include "helpers/TestEnvironment.h"
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "reader/ReaderLink.h"
#include "reader/SharedAtomics.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvra;

namespace
{
// Polls every 5 ms until the deadline, then tests the condition once more, so a condition that
// becomes true right at the deadline still counts.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;

        juce::Thread::sleep (5);
    }

    return condition();
}

/** Holds the block's lifetime lock, as another opener of the block would. */
struct OtherOpener
{
    // Opens or creates the ".lock" object beside the block and takes a shared flock on it; the
    // lock lasts until the destructor closes the descriptor.
    explicit OtherOpener (const std::string& baseName)
    {
        const auto name = platform::SharedMemory::objectName (baseName) + ".lock";
        fd = shm_open (name.c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_EQ (flock (fd, LOCK_SH), 0);
    }

    ~OtherOpener() { close (fd); }
    int fd = -1;
};

/** Plants a block object by hand, as another (careless or hostile) process could. */
void plantObject (const std::string& baseName, mode_t mode, off_t size)
{
    const auto name = platform::SharedMemory::objectName (baseName);
    // The object is created as 0600 and the exact mode is then set with fchmod, because the mode
    // given to shm_open is reduced by the process umask.
    const int fd = shm_open (name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (fchmod (fd, mode), 0);
    // A size of 0 leaves the object unsized, as one whose creator has not sized it yet.
    ASSERT_EQ (ftruncate (fd, size), 0);
    close (fd);
}
} // namespace

TEST (SharedBlockProcesses, AReadOnlyOpenerInAnotherProcessSeesVersion8AndThePublishedValues)
{
    test::UniqueBlockName block;
    juce::ChildProcess child;
    ASSERT_TRUE (test::startChild (child, { "publisher", juce::String (block.name), "8000", "Bass DI" }));

    ReaderLink link (block.name);
    // open() is retried inside the poll because the child may not have created the block or
    // claimed slot 0 yet.
    ASSERT_TRUE (waitUntil ([&] { return link.open() && link.isSlotAlive (0, platform::Clock::nowMs()); }));
    EXPECT_EQ (link.getSchemaVersion(), 8);

    ReaderSlotCopy copy;
    ASSERT_TRUE (link.readSlot (0, copy));
    EXPECT_EQ (copy.momentaryLufs, test::childPublisherLufs);
    EXPECT_EQ (copy.peakDb, test::childPublisherPeak);
    EXPECT_EQ (copy.bandShares[3], 1.0f);

    char name[readerNameBytes];
    // 7 is the length of "Bass DI", the name the child was given.
    EXPECT_EQ (link.readSlotName (0, name), 7);
    EXPECT_STREQ (name, "Bass DI");

    child.kill();
}

TEST (SharedBlockProcesses, ASlotLeftBehindByACrashedHostStopsBeatingButStaysActive)
{
    test::UniqueBlockName block;
    ReaderLink link (block.name);
    link.create(); // keeps the block alive across the child's crash

    juce::ChildProcess child;
    ASSERT_TRUE (test::startChild (child, { "publisher", juce::String (block.name), "-300" }));
    // Waiting for a first heartbeat ensures the child has claimed and published slot 0 before it
    // ends.
    ASSERT_TRUE (waitUntil ([&] { return link.getHeartbeat (0) != 0; }));
    ASSERT_TRUE (child.waitForProcessToFinish (10000));

    EXPECT_EQ (link.getActiveFlag (0), 1);
    const auto lastBeat = link.getHeartbeat (0);
    // The times passed in are lastBeat plus 2001 and 5001 ms, so the test judges a stale slot
    // without really waiting.
    EXPECT_FALSE (link.isSlotAlive (0, (double) lastBeat + 2001.0));
    EXPECT_EQ (link.countAbandonedSlots ((double) lastBeat + 5001.0), 1);
}

TEST (SharedBlockLifetime, TheBlockGoesWithItsLastOpenerAndANewOneStartsZeroed)
{
    test::UniqueBlockName block;

    {
        ReaderLink writer (block.name);
        writer.create();
        ASSERT_TRUE (writer.tryClaim (2));
        writer.publish (2, "Kick", 4, {}, 1, 48000, 1234);

        ReaderLink reader (block.name);
        ASSERT_TRUE (reader.open());
        // The writer lets go first; the reader's open keeps the block and its published heartbeat
        // in place.
        writer.close();
        // The reading side still holds it, as a handle would.
        EXPECT_EQ (reader.getHeartbeat (2), 1234u);
    }

    ReaderLink reader (block.name);
    EXPECT_FALSE (reader.open()); // nobody has created it again yet

    ReaderLink fresh (block.name);
    fresh.create();
    ASSERT_TRUE (fresh.isOpen());
    // Every byte after the first four of the recreated block must be zero, so nothing from the
    // earlier block carries over.
    const auto* bytes = reinterpret_cast<const unsigned char*> (fresh.getView());
    for (size_t i = 4; i < sizeof (ReaderSharedBlock); ++i)
        ASSERT_EQ (bytes[i], 0) << "byte " << i;
}

TEST (SharedBlockLifetime, AProcessThatExitsTakesAnUnsharedBlockWithIt)
{
    test::UniqueBlockName block;
    juce::ChildProcess child;
    ASSERT_TRUE (test::startChild (child, { "publisher", juce::String (block.name), "-100" }));
    ASSERT_TRUE (child.waitForProcessToFinish (10000));

    ReaderLink link (block.name);
    // The child was the only opener, so its exit leaves nothing to open.
    EXPECT_FALSE (link.open());
}

TEST (SharedBlockSafety, RefusesBlocksOthersCanReachOrThatAreTooSmall)
{
    struct Case
    {
        const char* what;
        mode_t mode;
        off_t size;
        bool readOnlyOpens;
        bool createOpens;
    };

    // A read-only open needs mode 0600 and the full size; a create refuses group- or
    // world-accessible objects but accepts an unsized or too-small one.
    const Case cases[] = {
        { "private, full size", 0600, (off_t) sizeof (ReaderSharedBlock), true, true },
        { "group readable", 0640, (off_t) sizeof (ReaderSharedBlock), false, false },
        { "world writable", 0666, (off_t) sizeof (ReaderSharedBlock), false, false },
        { "not sized yet", 0600, 0, false, true },
        { "too small", 0600, 100, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            test::UniqueBlockName block;
            // The lifetime lock is held as another opener would hold it while the planted object
            // is met by the open.
            const OtherOpener other (block.name);
            plantObject (block.name, c.mode, c.size);
            platform::SharedMemory memory;
            EXPECT_EQ (memory.open (block.name, sizeof (ReaderSharedBlock), platform::SharedMemory::Access::openReadOnly),
                       c.readOnlyOpens);
        }
        {
            test::UniqueBlockName block;
            const OtherOpener other (block.name);
            plantObject (block.name, c.mode, c.size);
            platform::SharedMemory memory;
            EXPECT_EQ (memory.open (block.name, sizeof (ReaderSharedBlock), platform::SharedMemory::Access::createReadWrite),
                       c.createOpens);
        }
    }
}

TEST (SharedBlockSafety, NamesThatCouldReachOtherPathsAreRefused)
{
    // Refused names are the empty name, a parent path, a slash, a space and a newline.
    for (const char* name : { "", "../etc", "a/b", "with space", "x\n" })
    {
        platform::SharedMemory memory;
        EXPECT_FALSE (memory.open (name, 64, platform::SharedMemory::Access::createReadWrite)) << name;
    }
}

TEST (SharedBlockVersion, TheReadingSideRefusesAnotherLayoutAndTriesAgainLater)
{
    test::UniqueBlockName block;
    ReaderLink writer (block.name);
    writer.create();
    shared::store (writer.getView()->schemaVersion, 7);

    ReaderLink reader (block.name);
    // Version 7 makes the open fail and leaves the link closed; the same link opens once the
    // version reads 8, so a refused open can be retried.
    EXPECT_FALSE (reader.open());
    EXPECT_FALSE (reader.isOpen());

    shared::store (writer.getView()->schemaVersion, 8);
    EXPECT_TRUE (reader.open());
}

TEST (SharedBlockVersion, AWriterStampsVersion8OverAnotherLayout)
{
    test::UniqueBlockName block;
    ReaderLink first (block.name);
    first.create();
    shared::store (first.getView()->schemaVersion, 7);

    ReaderLink second (block.name);
    second.create();
    // The second create rewrites the version, and the first link sees 8 through its own view.
    EXPECT_EQ (first.getSchemaVersion(), 8);
}
