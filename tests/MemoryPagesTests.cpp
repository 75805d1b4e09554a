// Giving a block's pages back to the system (a large one in steps) before it is freed, as a decoded
// file's are whatever its length.
#include "platform/MemoryPages.h"
#include "processor/DecodedAudio.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#if JUCE_LINUX
 #include <sys/mman.h>
 #include <unistd.h>
#endif

using nuvra::platform::MemoryPages;

TEST (MemoryPagesTest, TheWholePagesInsideARangeGoBackAndEverythingElseKeepsItsBytes)
{
    constexpr unsigned char filled = 0xa5;
    const size_t page = 4096 * 16; // at least one page of any system this runs on

    struct Case
    {
        const char* name;
        size_t offset, length; ///< of the range given back, in the block
    };

    // Ranges that start and end inside a page, over several steps and within one page.
    const Case cases[] {
        { "several steps", 1000, 2 * MemoryPages::stepBytes + 12345 },
        { "one step", 3 * page + 17, MemoryPages::stepBytes / 2 },
        { "less than a page", 100, 200 },
    };

    for (const auto& c : cases)
    {
        std::vector<unsigned char> block (c.offset + c.length + 2 * page, filled);
        auto* const start = block.data() + c.offset;
        MemoryPages::giveBackInSteps (start, c.length);

        auto first = (uintptr_t) start, last = first + c.length; // the whole pages inside: [first, last)

       #if JUCE_LINUX
        const auto systemPage = (uintptr_t) sysconf (_SC_PAGESIZE);
        first = (first + systemPage - 1) / systemPage * systemPage;
        last = last / systemPage * systemPage;

        if (first < last)
        {
            // Given back: not in memory any more, and reading as zeros.
            std::vector<unsigned char> resident ((size_t) ((last - first) / systemPage));
            ASSERT_EQ (mincore ((void*) first, (size_t) (last - first), resident.data()), 0) << c.name;
            EXPECT_TRUE (std::none_of (resident.begin(), resident.end(), [] (unsigned char r) { return (r & 1) != 0; })) << c.name;
            EXPECT_TRUE (std::all_of ((const unsigned char*) first, (const unsigned char*) last, [] (unsigned char v) { return v == 0; }))
                << c.name;
        }
       #else
        first = last;
       #endif

        // Every byte outside the whole pages, in the range or around it, is as it was.
        size_t changed = 0;

        for (const auto& v : block)
            if (const auto at = (uintptr_t) &v; (at < first || at >= last) && v != filled)
                ++changed;

        EXPECT_EQ (changed, 0u) << c.name;
    }
}

TEST (MemoryPagesTest, AFreedFilesPagesLeaveTheProcessWhateverItsLength)
{
   #if JUCE_LINUX
    // Once a block of its own mapping has been freed, the allocator keeps blocks up to that size in
    // its heaps and keeps their memory when they are freed: a file of a few megabytes would stay in
    // the process long after it was let go.
    {
        std::vector<unsigned char> earlier ((size_t) 24 << 20, 1);
    }

    const auto page = (uintptr_t) sysconf (_SC_PAGESIZE);

    for (const int frames : { 1 << 14, 1 << 17, 1 << 20 })
    {
        SCOPED_TRACE (frames);
        juce::AudioBuffer<float> buffer (2, frames);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, frames);

        // The whole pages of the first channel.
        const auto first = ((uintptr_t) buffer.getReadPointer (0) + page - 1) / page * page;
        const auto last = ((uintptr_t) buffer.getReadPointer (0) + (uintptr_t) frames * sizeof (float)) / page * page;
        ASSERT_LT (first, last);

        {
            const nuvra::DecodedAudio file (std::move (buffer));
        }

        // Freed: unmapped, or mapped but no longer in memory.
        std::vector<unsigned char> resident ((size_t) ((last - first) / page));

        if (mincore ((void*) first, (size_t) (last - first), resident.data()) == 0)
            EXPECT_EQ (std::count_if (resident.begin(), resident.end(), [] (unsigned char r) { return (r & 1) != 0; }), 0)
                << "pages of the freed file are still in the process's memory";
        else
            EXPECT_EQ (errno, ENOMEM);
    }
   #endif
}
