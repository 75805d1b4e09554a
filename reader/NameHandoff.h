#pragma once

#include "reader/ReaderSharedBlock.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace nuvra
{
/** Hands the channel name's bytes from the message thread to the audio thread.

    A sequence counter around word-wise atomic stores: the audio thread never waits and never
    takes a half-written name; when a write is in progress it keeps the last whole name it had.
    Writers must be serialised by the caller (they all run on the message thread).
*/
class NameHandoff
{
public:
    /** Stores up to 63 bytes (longer input is cut by the caller on a character boundary). */
    void write (const char* bytes, int length) noexcept
    {
        alignas (4) char buffer[readerNameBytes] {};
        length = length < 0 ? 0 : (length > readerNameBytes - 1 ? readerNameBytes - 1 : length);
        std::memcpy (buffer, bytes, (size_t) length);

        version.fetch_add (1, std::memory_order_seq_cst);

        for (int i = 0; i < wordCount; ++i)
        {
            uint32_t word;
            std::memcpy (&word, buffer + 4 * i, 4);
            words[i].store (word, std::memory_order_relaxed);
        }

        storedLength.store (length, std::memory_order_relaxed);
        version.fetch_add (1, std::memory_order_release);
    }

    /** Audio thread: copies a whole name into `out` (NUL-terminated) and its length. False when a
        write was in progress on every attempt; `out` is then untouched. */
    bool read (char (&out)[readerNameBytes], int& length) const noexcept
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const auto before = version.load (std::memory_order_acquire);

            if ((before & 1u) != 0)
                continue;

            alignas (4) char buffer[readerNameBytes];

            for (int i = 0; i < wordCount; ++i)
            {
                const auto word = words[i].load (std::memory_order_relaxed);
                std::memcpy (buffer + 4 * i, &word, 4);
            }

            const int n = storedLength.load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);

            if (version.load (std::memory_order_relaxed) != before)
                continue;

            std::memcpy (out, buffer, sizeof (buffer));
            out[readerNameBytes - 1] = 0;
            length = n;
            return true;
        }

        return false;
    }

private:
    static constexpr int wordCount = readerNameBytes / 4;
    std::atomic<uint32_t> version { 0 };
    std::atomic<uint32_t> words[wordCount] {};
    std::atomic<int> storedLength { 0 };
};
} // namespace nuvra
