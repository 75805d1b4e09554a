// Another process of the same user holding the block's locks for ever, or a FIFO planted at the
// block's name: neither a Reader nor the main plug-in may wait without a limit. After a bounded
// wait the block counts as unavailable, and the main plug-in's lazy re-opens never wait at all.
#include "helpers/ChildProcessModes.h"
#include "helpers/TestEnvironment.h"

#include "platform/SharedMemory.h"
#include "processor/ChannelLink.h"
#include "reader/ReaderLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>

using namespace nuvra;

namespace
{
using Clock = std::chrono::steady_clock;

/** A child process that holds a lock on one of the block's objects until it is killed. */
struct LockHoldingPeer
{
    LockHoldingPeer (const std::string& objectName, bool exclusive)
    {
        EXPECT_TRUE (test::startChild (child, { "hold-lock", objectName, exclusive ? "exclusive" : "shared", "60000" },
                                      juce::ChildProcess::wantStdOut));
        char text[16] {};
        EXPECT_EQ (child.readProcessOutput (text, 6), 6);
        EXPECT_STREQ (text, "locked");
    }

    ~LockHoldingPeer()
    {
        child.kill();
        child.waitForProcessToFinish (10000); // its locks go with it
    }

    juce::ChildProcess child;
};

/** Runs `open` on its own thread; true when it returned within `limit` (a hang is left behind on
    its thread so that the test can fail instead of hanging). */
bool returnsWithin (std::chrono::milliseconds limit, std::function<void()> open)
{
    auto task = std::make_shared<std::packaged_task<void()>> (std::move (open));
    auto done = task->get_future();
    std::thread ([task] { (*task)(); }).detach();
    return done.wait_for (limit) == std::future_status::ready;
}
} // namespace

TEST (SharedBlockPeerLocks, HeldLocksAndAPlantedFifoNeverHangEitherSide)
{
    struct Case
    {
        const char* what;
        const char* lockObject;
        bool exclusive;
        bool plantFifo;
    };

    const Case cases[] {
        { "open/close lock held exclusively", ".init", true, false },
        { "lifetime lock held exclusively", ".lock", true, false },
        { "FIFO at the block's name while a peer holds the lifetime lock", ".lock", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::UniqueBlockName block;
        const auto object = platform::SharedMemory::objectName (block.name);

        if (c.plantFifo)
            ASSERT_EQ (mkfifo (("/dev/shm" + object).c_str(), 0600), 0);

        LockHoldingPeer peer (object + c.lockObject, c.exclusive);
        const auto bound = platform::SharedMemory::defaultLockWait + std::chrono::milliseconds (2000);

        // A Reader's constructor creates the block; it ends up without one ("Shared memory unavailable").
        bool readerMapped = true;
        EXPECT_TRUE (returnsWithin (bound, [&] { ReaderLink reader (block.name); reader.create(); readerMapped = reader.isOpen(); }));
        EXPECT_FALSE (readerMapped);

        // The main plug-in's constructor opens it read-only; it ends up with the block closed.
        bool mainMapped = true;
        EXPECT_TRUE (returnsWithin (bound, [&] { ChannelLink link (block.name); mainMapped = link.isOpen(); }));
        EXPECT_FALSE (mainMapped);

        // Every later access tries again, without waiting for the held lock.
        ChannelLink link (block.name);
        const auto start = Clock::now();
        int live = -1;

        for (int i = 0; i < 20; ++i)
            live = link.countLiveChannels();

        EXPECT_EQ (live, 0);
        EXPECT_LT (Clock::now() - start, std::chrono::milliseconds (1000));

        if (c.plantFifo)
            unlink (("/dev/shm" + object).c_str());
    }
}

TEST (SharedBlockPeerLocks, TheBlockIsUsableAgainOnceThePeerLetsGo)
{
    test::UniqueBlockName block;
    const auto object = platform::SharedMemory::objectName (block.name);
    ChannelLink link (block.name);

    {
        LockHoldingPeer peer (object + ".init", true);
        ReaderLink blocked (block.name);
        blocked.create();
        EXPECT_FALSE (blocked.isOpen());
    }

    ReaderLink reader (block.name);
    reader.create();
    ASSERT_TRUE (reader.isOpen());
    link.countLiveChannels(); // the lazy re-open finds the block now
    EXPECT_TRUE (link.isOpen());
}
