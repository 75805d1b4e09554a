#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace nuvra::test
{
/** Which thread did something (what std::this_thread::get_id gives). */
using ThreadId = decltype (std::this_thread::get_id());

/** Counts heap allocations made by the current thread while a scope is alive.

    The test binary replaces the global operator new / delete (and malloc-family calls made through
    them) with counting versions; counting is off unless a ScopedAllocationCounter is alive on the
    calling thread, so the rest of the tests pay nothing.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    /** Allocations (operator new of any form, malloc, calloc, realloc) since construction. */
    size_t getCount() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    size_t startCount = 0;
};

/** While alive, every allocation of at least `bytes` on any thread fails, as when memory has run
    out: operator new throws std::bad_alloc, malloc, calloc and realloc give null. Only where the
    counting allocator is installed (see allocationCountingAvailable). */
class ScopedLargeAllocationFailure
{
public:
    explicit ScopedLargeAllocationFailure (size_t bytes);
    ~ScopedLargeAllocationFailure();

    /** How many allocations have failed so far, on any thread. */
    size_t getFailures() const noexcept;

    ScopedLargeAllocationFailure (const ScopedLargeAllocationFailure&) = delete;
    ScopedLargeAllocationFailure& operator= (const ScopedLargeAllocationFailure&) = delete;
};

/** While alive, every allocation on the calling thread fails, as when memory has run out there:
    operator new throws std::bad_alloc, malloc, calloc and realloc give null. Other threads
    allocate as usual. Only where the counting allocator is installed (see
    allocationCountingAvailable). */
class ScopedAllocationFailureOnThisThread
{
public:
    ScopedAllocationFailureOnThisThread();
    ~ScopedAllocationFailureOnThisThread();

    ScopedAllocationFailureOnThisThread (const ScopedAllocationFailureOnThisThread&) = delete;
    ScopedAllocationFailureOnThisThread& operator= (const ScopedAllocationFailureOnThisThread&) = delete;
};

/** While alive, notes which thread frees each block of at least `bytes` (a long file's samples),
    on any thread. Only where the counting allocator is installed (see allocationCountingAvailable);
    one at a time. */
class ScopedLargeFreeWatch
{
public:
    explicit ScopedLargeFreeWatch (size_t bytes);
    ~ScopedLargeFreeWatch();

    /** The threads that freed such blocks so far, one entry a block, in order (the first 64). Read
        it once the frees have happened (e.g. after waitUntilAudioReleased). */
    std::vector<ThreadId> getFreeingThreads() const;

    ScopedLargeFreeWatch (const ScopedLargeFreeWatch&) = delete;
    ScopedLargeFreeWatch& operator= (const ScopedLargeFreeWatch&) = delete;
};

/** False in sanitizer builds, where the counting operator new is not installed: tests that
    assert zero allocations, or make allocations fail, skip themselves there. */
bool allocationCountingAvailable() noexcept;
} // namespace nuvra::test
