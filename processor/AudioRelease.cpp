#include "processor/AudioRelease.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace nuvra
{
namespace
{
// How often a wait for the release thread looks at its stop flag.
constexpr std::chrono::milliseconds releasedWaitLookInterval { 5 };

class BackgroundAudioReleaser
{
public:
    BackgroundAudioReleaser() = default;

    /** Runs when the module is unloaded or the program ends: what is still queued is freed first. */
    ~BackgroundAudioReleaser()
    {
        std::thread last;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            last = std::move (worker);
        }

        if (last.joinable())
            last.join();
    }

    /** Queues the audio for the thread; what cannot be queued is freed here (see
        releaseDecodedAudioInBackground). */
    void release (std::vector<DecodedAudio> buffers) noexcept
    {
        std::thread finished;
        std::list<std::vector<DecodedAudio>> freeHere;

        {
            const std::lock_guard<std::mutex> lock (mutex);

            try
            {
                pending.push_back (std::move (buffers));
            }
            catch (...)
            {
                // No room to queue them: they go with `buffers`, here, after the lock.
                return;
            }

            if (working)
                return;

            // The previous worker has left its loop (or there was none): it is joined below.
            finished = std::move (worker);
            working = true;

            try
            {
                worker = std::thread ([this] { run(); });
            }
            catch (...)
            {
                // No thread to be had: the caller frees the audio itself.
                working = false;
                freeHere.swap (pending);
            }
        }

        if (finished.joinable())
            finished.join();
    }

    bool waitUntilIdle (const std::atomic<bool>* shouldStop)
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (working)
        {
            if (shouldStop != nullptr && shouldStop->load())
                return false;

            idle.wait_for (lock, releasedWaitLookInterval);
        }

        return true;
    }

    void setHook (std::function<void()> newHook)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        hook = std::move (newHook);
    }

private:
    void run()
    {
        for (;;)
        {
            std::vector<DecodedAudio> next;
            std::function<void()> beforeFreeing;

            {
                const std::lock_guard<std::mutex> lock (mutex);

                if (pending.empty())
                {
                    working = false;
                    idle.notify_all();
                    return;
                }

                next = std::move (pending.front());
                pending.pop_front();
                beforeFreeing = hook;
            }

            if (beforeFreeing)
                beforeFreeing();

            // `next` goes out of scope here, outside the lock.
        }
    }

    std::mutex mutex;
    std::condition_variable idle;
    std::list<std::vector<DecodedAudio>> pending; // a list: neither making it nor moving it allocates
    bool working = false;
    std::thread worker;
    std::function<void()> hook;

    JUCE_DECLARE_NON_COPYABLE (BackgroundAudioReleaser)
};

/** The module's one release thread; made at the first hand-over (which may fail when memory has
    run out: the caller then frees its audio itself). */
BackgroundAudioReleaser& audioReleaser()
{
    static BackgroundAudioReleaser releaser;
    return releaser;
}
} // namespace

void releaseDecodedAudioInBackground (std::vector<DecodedAudio> decoded) noexcept
{
    decoded.erase (std::remove_if (decoded.begin(), decoded.end(), [] (const auto& audio) { return audio.getNumSamples() == 0; }),
                   decoded.end());

    if (decoded.empty())
        return;

    try
    {
        audioReleaser().release (std::move (decoded));
    }
    catch (...)
    {
        // The release thread could not be made: the audio is freed here, with `decoded`.
    }
}

void releaseDecodedAudioInBackground (DecodedAudio* files, size_t count) noexcept
{
    try
    {
        std::vector<DecodedAudio> decoded;
        decoded.reserve (count);

        for (size_t i = 0; i < count; ++i)
            decoded.push_back (std::move (files[i]));

        releaseDecodedAudioInBackground (std::move (decoded));
    }
    catch (...)
    {
        // No room for the list: the files stay with their owner, who frees them where they are.
    }
}

void releaseAudioInBackground (juce::AudioBuffer<float>&& buffer) noexcept
{
    try
    {
        // Moved, not copied: only the buffer's ownership changes hands.
        DecodedAudio decoded (std::move (buffer));
        releaseDecodedAudioInBackground (&decoded, 1);
    }
    catch (...)
    {
        // No room to wrap it: the buffer stays with the caller.
    }
}

bool waitUntilAudioReleased (const std::atomic<bool>* shouldStop)
{
    return audioReleaser().waitUntilIdle (shouldStop);
}

void setAudioReleaseHook (std::function<void()> hook)
{
    audioReleaser().setHook (std::move (hook));
}
} // namespace nuvra
