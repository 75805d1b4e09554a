#include "processor/AudioRelease.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace nuvra
{
namespace
{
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

    void release (std::vector<DecodedAudio> buffers)
    {
        std::thread finished;
        std::deque<std::vector<DecodedAudio>> freeHere;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            pending.push_back (std::move (buffers));

            if (working)
                return;

            // The previous worker has left its loop (or there was none): it is joined below.
            finished = std::move (worker);
            working = true;

            try
            {
                worker = std::thread ([this] { run(); });
            }
            catch (const std::system_error&)
            {
                // No thread to be had: the caller frees the audio itself.
                working = false;
                freeHere.swap (pending);
            }
        }

        if (finished.joinable())
            finished.join();
    }

    void waitUntilIdle()
    {
        std::unique_lock<std::mutex> lock (mutex);
        idle.wait (lock, [this] { return ! working; });
    }

private:
    void run()
    {
        for (;;)
        {
            std::vector<DecodedAudio> next;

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
            }

            // `next` goes out of scope here, outside the lock.
        }
    }

    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::vector<DecodedAudio>> pending;
    bool working = false;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (BackgroundAudioReleaser)
};

BackgroundAudioReleaser& audioReleaser()
{
    static BackgroundAudioReleaser releaser;
    return releaser;
}
} // namespace

void releaseDecodedAudioInBackground (std::vector<DecodedAudio> decoded)
{
    decoded.erase (std::remove_if (decoded.begin(), decoded.end(), [] (const auto& audio) { return audio.getNumSamples() == 0; }),
                   decoded.end());

    if (! decoded.empty())
        audioReleaser().release (std::move (decoded));
}

void releaseAudioInBackground (std::vector<juce::AudioBuffer<float>> buffers)
{
    std::vector<DecodedAudio> decoded;
    decoded.reserve (buffers.size());

    // Moved, not copied: only the buffers' ownership changes hands.
    for (auto& buffer : buffers)
        decoded.emplace_back (std::move (buffer));

    releaseDecodedAudioInBackground (std::move (decoded));
}

void waitUntilAudioReleased()
{
    audioReleaser().waitUntilIdle();
}
} // namespace nuvra
