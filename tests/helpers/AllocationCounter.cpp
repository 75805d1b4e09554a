/*
 * Replaces the global allocator in the test binary so tests can count, fail and watch heap
 * traffic. Every operator new, malloc, calloc and realloc passes through noteAllocation and fails
 * before reaching glibc's own entry points, while free and each operator delete pass through
 * noteFree. The scoped classes only flip shared switches: the counting state and failingHere are
 * per thread, while failingFrom, failures and the free watch are process-wide atomics. The
 * replacements exist only outside sanitizer builds.
 */
#include "helpers/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>

#include <malloc.h>

// glibc's internal allocator entry points, called directly so the replacements below reach the
// real heap without calling themselves again.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);

namespace
{
// Thread-local, so a counter sees only its own thread's allocations; the total never resets and
// each counter subtracts its starting value.
thread_local bool countingActive = false;
thread_local size_t allocationCount = 0;

/** Allocations of at least this many bytes fail, on every thread. */
std::atomic<std::size_t> failingFrom { std::numeric_limits<std::size_t>::max() };

/** Frees of blocks of at least this many bytes are noted, with their thread. */
std::atomic<std::size_t> watchingFreesFrom { std::numeric_limits<std::size_t>::max() };
constexpr int maxWatchedFrees = 64;
std::atomic<nuvra::test::ThreadId> freeingThreads[maxWatchedFrees];
std::atomic<int> watchedFrees { 0 };

inline void noteFree (void* p) noexcept
{
    const auto from = watchingFreesFrom.load (std::memory_order_relaxed);

    // A null pointer or an inactive watch returns early; the size compared is the block's usable
    // size, which can exceed what was asked for.
    if (p == nullptr || from == std::numeric_limits<std::size_t>::max() || malloc_usable_size (p) < from)
        return;

    // The index keeps rising past 64, giving each free its own slot; later frees are counted but
    // not stored, so readers clamp it.
    if (const int at = watchedFrees.fetch_add (1); at < maxWatchedFrees)
        freeingThreads[at].store (std::this_thread::get_id());
}

/** Every allocation of this thread fails. */
thread_local bool failingHere = false;

/** Allocations made to fail since the last ScopedLargeAllocationFailure began. */
std::atomic<std::size_t> failures { 0 };

inline bool fails (std::size_t size) noexcept
{
    // Either the per-thread switch or the size threshold fails the allocation, and each failure is
    // tallied for getFailures.
    const bool failing = failingHere || size >= failingFrom.load (std::memory_order_relaxed);

    if (failing)
        failures.fetch_add (1, std::memory_order_relaxed);

    return failing;
}

inline void noteAllocation() noexcept
{
    if (countingActive)
        ++allocationCount;
}

void* allocateOrThrow (std::size_t size)
{
    noteAllocation();

    if (fails (size))
        throw std::bad_alloc();

    // A zero-byte request takes one byte, so operator new still returns a distinct non-null
    // pointer.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();

    if (fails (size))
        throw std::bad_alloc();
    const auto a = (std::size_t) alignment;
    // Size is rounded up to a multiple of the alignment: 10 bytes at 16 gives (10 + 15) / 16 * 16
    // = 16, and 0 bytes becomes 1 and then 16.
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;

    if (void* p = __libc_memalign (a, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

// Sanitizer builds bring their own allocator hooks; counting stays with the plain builds.
#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
// malloc and friends are counted too: the framework's HeapBlock and many C libraries use them.
extern "C" void* malloc (std::size_t size)
{
    noteAllocation();

    if (fails (size))
        return errno = ENOMEM, nullptr;

    return __libc_malloc (size);
}
extern "C" void* calloc (std::size_t n, std::size_t size)
{
    noteAllocation();

    // An overflowing product is taken as the largest size, which always reaches the threshold, so
    // such a call is refused with ENOMEM; a zero element size skips the check.
    if (size != 0 && fails (n > std::numeric_limits<std::size_t>::max() / size ? std::numeric_limits<std::size_t>::max() : n * size))
        return errno = ENOMEM, nullptr;

    return __libc_calloc (n, size);
}
extern "C" void* realloc (void* p, std::size_t size)
{
    noteAllocation();

    if (fails (size))
        return errno = ENOMEM, nullptr;

    return __libc_realloc (p, size);
}
extern "C" void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
// Every delete form ends in the replacement free, so blocks released by delete are watched too.
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
// allocationCountingAvailable reads this to tell whether the replacements are installed.
#define NUVRA_COUNTING_ALLOCATOR 1
#endif

namespace nuvra::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    startCount = allocationCount;
    countingActive = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    countingActive = false;
}

size_t ScopedAllocationCounter::getCount() const noexcept
{
    return allocationCount - startCount;
}

ScopedLargeAllocationFailure::ScopedLargeAllocationFailure (std::size_t bytes)
{
    // The tally is cleared before the threshold takes effect, so getFailures counts only from this
    // scope.
    failures.store (0);
    failingFrom.store (bytes);
}

std::size_t ScopedLargeAllocationFailure::getFailures() const noexcept
{
    return failures.load();
}

ScopedLargeAllocationFailure::~ScopedLargeAllocationFailure()
{
    failingFrom.store (std::numeric_limits<std::size_t>::max());
}

ScopedAllocationFailureOnThisThread::ScopedAllocationFailureOnThisThread()
{
    failingHere = true;
}

ScopedAllocationFailureOnThisThread::~ScopedAllocationFailureOnThisThread()
{
    failingHere = false;
}

ScopedLargeFreeWatch::ScopedLargeFreeWatch (std::size_t bytes)
{
    watchedFrees.store (0);
    watchingFreesFrom.store (bytes);
}

ScopedLargeFreeWatch::~ScopedLargeFreeWatch()
{
    watchingFreesFrom.store (std::numeric_limits<std::size_t>::max());
}

std::vector<ThreadId> ScopedLargeFreeWatch::getFreeingThreads() const
{
    std::vector<ThreadId> threads;

    // watchedFrees can exceed the slot count, so reading stops at the 64 stored entries.
    for (int i = 0; i < std::min (watchedFrees.load(), maxWatchedFrees); ++i)
        threads.push_back (freeingThreads[i].load());

    return threads;
}

bool allocationCountingAvailable() noexcept
{
#if NUVRA_COUNTING_ALLOCATOR
    return true;
#else
    return false;
#endif
}
} // namespace nuvra::test
