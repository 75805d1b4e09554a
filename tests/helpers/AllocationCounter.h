#pragma once

#include <cstddef>

namespace nuvra::test
{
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

    ScopedLargeAllocationFailure (const ScopedLargeAllocationFailure&) = delete;
    ScopedLargeAllocationFailure& operator= (const ScopedLargeAllocationFailure&) = delete;
};

/** False in sanitizer builds, where the counting operator new is not installed: tests that
    assert zero allocations, or make allocations fail, skip themselves there. */
bool allocationCountingAvailable() noexcept;
} // namespace nuvra::test
