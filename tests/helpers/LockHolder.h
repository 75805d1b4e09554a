#pragma once

#include "processor/SharedProjectMemory.h"
#include "processor/StemReferenceSlots.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace nuvra::test
{
/** Holds a lock on a thread of its own from construction until release() (or destruction): the
    thread runs an operation that takes the lock and calls back, and the callback waits there. */
class LockHolder
{
public:
    using Hold = std::function<void()>;

    /** `holdInside (hold)` must take the lock and call `hold` while it holds it. Returns once the
        lock is held. With a `limitMs` of 0 or more the lock goes at the latest after that long: a
        test that must fail when the code under test waits for the lock then fails instead of
        hanging. */
    explicit LockHolder (std::function<void (const Hold&)> holdInside, int limitMs = -1)
        : thread ([this, limitMs, holdInside = std::move (holdInside)]
                  {
                      holdInside ([this, limitMs]
                                  {
                                      held = true;
                                      released.wait (limitMs);
                                  });
                  })
    {
        while (! held)
            std::this_thread::yield();
    }

    ~LockHolder() { release(); }

    void release()
    {
        released.signal();

        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> held { false };
    juce::WaitableEvent released { true };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (LockHolder)
};

/** The slots' lock, held as a worker holds it while it copies a long file for its analysis (for at
    most `limitMs`, see LockHolder). */
inline std::unique_ptr<LockHolder> holdSlotsLock (StemReferenceSlots& slots, int limitMs = -1)
{
    return std::make_unique<LockHolder> ([&slots] (const LockHolder::Hold& hold)
    {
        slots.analyseStemFile (
            0, 1, [&hold] (const StemSlot&) { hold(); return false; }, [] (const StemReferenceSlots::FileCopy&) { return 0; },
            [] (StemSlot&, int) {});
    }, limitMs);
}

/** The project memory's lock (the project's state lock), held while it runs a line writer. */
inline std::unique_ptr<LockHolder> holdProjectMemoryLock (SharedProjectMemory& memory)
{
    return std::make_unique<LockHolder> ([&memory] (const LockHolder::Hold& hold)
    {
        const auto before = memory.getChatLines();
        memory.writeChatLines (before.restoreCount, [&] (const juce::StringArray&)
        {
            hold();
            return before.lines;
        });
    });
}
} // namespace nuvra::test
