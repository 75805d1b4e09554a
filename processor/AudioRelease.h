#pragma once

#include "processor/DecodedAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace nuvra
{
/** Frees decoded audio on a thread of its own. A project closing with many long files loaded holds
    hundreds of megabytes of them; giving them back to the system is left to this thread so that
    the thread closing the project (the host's message thread) returns at once. A file's pages go
    back to the system before it is freed (see DecodedAudio), so the memory leaves the process
    and the frees of the thread closing the project never wait long behind this one.

    The thread ends when nothing is left to free and is started again when more comes; the loaded
    module waits for it when it is unloaded (or the program ends). Any thread.

    Handing audio over never throws: it is called from destructors and scope guards, where an
    exception would end the host. When the audio cannot be queued (memory has run out, no thread
    can be started), it is freed where it is, on the calling thread.

    This one takes a buffer, moved in; when it cannot be queued it is left with the caller.
*/
void releaseAudioInBackground (juce::AudioBuffer<float>&& buffer) noexcept;

/** The same for decoded files: the thread lets go of them, and frees those nothing else reads (an
    analysis still reading one frees it when it is done). */
void releaseDecodedAudioInBackground (std::vector<DecodedAudio> decoded) noexcept;

/** The same for `count` files from `files` on, each moved in; those that cannot be queued stay
    where they are, for their owner to free. */
void releaseDecodedAudioInBackground (DecodedAudio* files, size_t count) noexcept;

/** The same for the files given, each moved in. (A braced list would copy them, and the list's own
    copies, destroyed here once the release thread has let go of the rest, could be the last ones.) */
template <typename... More>
void releaseDecodedAudioInBackground (DecodedAudio&& first, More&&... more) noexcept
{
    std::array<DecodedAudio, 1 + sizeof... (more)> files { std::move (first), std::move (more)... };
    releaseDecodedAudioInBackground (files.data(), files.size());
}

/** Waits until everything handed to the release thread so far is freed, or until `shouldStop`
    turns true (looked at every few milliseconds): false when it stopped first. */
bool waitUntilAudioReleased (const std::atomic<bool>* shouldStop = nullptr);

/** Test hook: runs on the release thread before it frees each batch handed over (to hold the
    thread there, say); an empty function removes it. */
void setAudioReleaseHook (std::function<void()> hook);
} // namespace nuvra
