#include "platform/MemoryPages.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>

#if JUCE_LINUX
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace nuvra::platform
{
void MemoryPages::giveBackInSteps (void* start, size_t bytes) noexcept
{
   #if JUCE_LINUX
    const auto pageSize = sysconf (_SC_PAGESIZE);

    if (pageSize <= 0 || start == nullptr)
        return;

    const auto page = (uintptr_t) pageSize;
    const auto first = (uintptr_t) start;

    if (bytes > UINTPTR_MAX - first)
        return;

    const auto begin = (first + page - 1) / page * page;
    const auto end = (first + bytes) / page * page;

    // The pages of private memory given up read as zeros from then on: nothing else changes. Each
    // call holds the memory map only for its own step.
    for (auto from = begin; from < end;)
    {
        const auto length = std::min<uintptr_t> (end - from, stepBytes);
        madvise ((void*) from, (size_t) length, MADV_DONTNEED);
        from += length;
    }
   #else
    juce::ignoreUnused (start, bytes);
   #endif
}
} // namespace nuvra::platform
