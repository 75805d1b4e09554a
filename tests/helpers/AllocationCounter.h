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

/** False in sanitizer builds, where the counting operator new is not installed: tests that
    assert zero allocations skip themselves there. */
bool allocationCountingAvailable() noexcept;
} // namespace nuvra::test
