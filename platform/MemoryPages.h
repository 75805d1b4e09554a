#pragma once

#include <cstddef>

namespace nuvra::platform
{
/** Giving the memory of a large block back to the system without holding up the process's other
    threads.

    Freeing a block of a gigabyte unmaps it in one system call, which holds the process's map of
    its memory until every page is given back (a quarter of a second): every other thread that
    maps or unmaps memory meanwhile (a large allocation, a free) waits that long. Given back in
    steps first, each a system call of its own, the pages go without such a wait, and the free
    that follows has nothing left to give back.
*/
struct MemoryPages
{
    /** What one step gives back at most. */
    static constexpr size_t stepBytes = (size_t) 16 << 20;

    /** Gives the whole pages inside [start, start + bytes) back to the system, `stepBytes` at a
        time. The range stays the caller's, to be freed as usual, but what its whole pages held is
        lost: call it only on memory that is yours, that nothing reads any more and that you are
        about to free. Where the system has no such call it does nothing. Any thread. */
    static void giveBackInSteps (void* start, size_t bytes) noexcept;
};
} // namespace nuvra::platform
