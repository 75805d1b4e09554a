#pragma once

#include <atomic>

namespace nuvra
{
/** What a long piece of work (an analysis, a detection) looks at between two blocks of it: it
    stops once either of two flags has turned true, say its owner closing and the file it reads
    let go by its slot. Either flag may be absent; with none the work runs to its end.

    A plain pointer to one flag converts to it, so whoever has one flag passes that. The flags must
    outlive the work. Any thread.
*/
class StopFlags
{
public:
    constexpr StopFlags() noexcept = default;

    // Implicit on purpose: one flag is the common case.
    constexpr StopFlags (const std::atomic<bool>* flag) noexcept : first (flag) {}

    constexpr StopFlags (const std::atomic<bool>* flag, const std::atomic<bool>* other) noexcept : first (flag), second (other) {}

    /** True once either flag is true. */
    bool raised() const noexcept { return (first != nullptr && first->load()) || (second != nullptr && second->load()); }

    //==============================================================================================
    /** Test hook: when set, every analysis of a buffer (the offline analysis, the key and tempo
        detections, a reference's spectrum curve) calls it after each block of its work, just
        before it looks at its stop flags, with the first channel of the buffer it reads, on
        whatever thread it runs. Process-wide; null removes it. */
    using BlockObserver = void (*) (const float* audio);

    static void observeBlocks (BlockObserver observer) noexcept { blockObserver().store (observer); }

    /** Tells the observer, if any, that a block of work on `audio` is done. */
    static void blockDone (const float* audio) noexcept
    {
        if (const auto observer = blockObserver().load (std::memory_order_relaxed))
            observer (audio);
    }

private:
    static std::atomic<BlockObserver>& blockObserver() noexcept
    {
        static std::atomic<BlockObserver> observer { nullptr };
        return observer;
    }

    const std::atomic<bool>* first = nullptr;
    const std::atomic<bool>* second = nullptr;
};
} // namespace nuvra
