#pragma once

#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace nuvra
{
/** Hands a plain value from one writer thread (the audio thread) to readers on other threads.

    The writer never waits: it bumps a sequence counter to odd, stores the value word by word and
    bumps the counter back to even. A reader copies the words and keeps the copy only when the
    counter was even and unchanged around it, so it can never see half of one publish and half of
    another. Every word is moved with a relaxed atomic access and the counter orders them, which
    keeps the scheme free of data races in the language's sense (and clean under ThreadSanitizer).
*/
template <typename T>
class SeqLockHandOver
{
    static_assert (std::is_trivially_copyable_v<T>, "only plain values can cross threads this way");
    static_assert (sizeof (T) % sizeof (uint32_t) == 0, "the value is copied in 32-bit words");
    static_assert (alignof (T) >= alignof (uint32_t));

public:
    /** Starts with a default-constructed value published. */
    SeqLockHandOver() : SeqLockHandOver (T {}) {}

    explicit SeqLockHandOver (const T& initial)
    {
        std::memset (words, 0, sizeof (words));
        publish (initial);
    }

    /** Writer side: replaces the published value. Never blocks, never allocates. */
    void publish (const T& value) noexcept
    {
        const auto s = __atomic_load_n (&sequence, __ATOMIC_RELAXED);
        __atomic_store_n (&sequence, s + 1, __ATOMIC_RELAXED);
        __atomic_thread_fence (__ATOMIC_RELEASE);

        uint32_t source[numWords];
        std::memcpy (source, &value, sizeof (T));

        for (size_t i = 0; i < numWords; ++i)
            __atomic_store_n (words + i, source[i], __ATOMIC_RELAXED);

        __atomic_store_n (&sequence, s + 2, __ATOMIC_RELEASE);
    }

    /** Reader side: one attempt at a consistent copy; false when a publish got in the way. */
    bool tryRead (T& destination) const noexcept
    {
        const auto before = __atomic_load_n (&sequence, __ATOMIC_ACQUIRE);

        if ((before & 1u) != 0)
            return false;

        uint32_t copy[numWords];

        for (size_t i = 0; i < numWords; ++i)
            copy[i] = __atomic_load_n (words + i, __ATOMIC_RELAXED);

        // The copy's loads must be complete before the counter is looked at again.
        __atomic_thread_fence (__ATOMIC_ACQUIRE);

        if (__atomic_load_n (&sequence, __ATOMIC_RELAXED) != before)
            return false;

        std::memcpy (&destination, copy, sizeof (T));
        return true;
    }

    /** Reader side: retries until a consistent copy is made. A publish takes microseconds, so
        this only spins while the writer is in the middle of one. */
    T read() const noexcept
    {
        T result;

        for (int attempt = 0; ! tryRead (result); ++attempt)
            if (attempt > 64)
                std::this_thread::yield();

        return result;
    }

    /** How many publishes have happened (test and diagnostics aid). */
    uint32_t getPublishCount() const noexcept { return __atomic_load_n (&sequence, __ATOMIC_ACQUIRE) / 2; }

private:
    static constexpr size_t numWords = sizeof (T) / sizeof (uint32_t);

    uint32_t sequence = 0;
    alignas (T) uint32_t words[numWords];
};
} // namespace nuvra
