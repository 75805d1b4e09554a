#pragma once

#include "processor/DecodedAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace nuvra
{
/** Frees decoded audio on a thread of its own. A project closing with many long files loaded holds
    hundreds of megabytes of them; giving them back to the system is left to this thread so that
    the thread closing the project (the host's message thread) returns at once. A long file's
    pages go back to the system in steps before it is freed (see DecodedAudio), so the frees of
    the thread closing the project never wait long behind this one.

    The thread ends when nothing is left to free and is started again when more comes; the loaded
    module waits for it when it is unloaded (or the program ends). Any thread.
*/
void releaseAudioInBackground (std::vector<juce::AudioBuffer<float>> buffers);

/** The same for decoded files: the thread lets go of them, and frees those nothing else reads (an
    analysis still reading one frees it when it is done). */
void releaseDecodedAudioInBackground (std::vector<DecodedAudio> decoded);

/** The same for the files given, each moved in. (A braced list would copy them, and the list's own
    copies, destroyed here once the release thread has let go of the rest, could be the last ones.) */
template <typename... More>
void releaseDecodedAudioInBackground (DecodedAudio&& first, More&&... more)
{
    std::vector<DecodedAudio> decoded;
    decoded.reserve (1 + sizeof... (more));
    decoded.push_back (std::move (first));
    (decoded.push_back (std::move (more)), ...);
    releaseDecodedAudioInBackground (std::move (decoded));
}

/** Waits until everything handed to releaseAudioInBackground so far is freed. */
void waitUntilAudioReleased();
} // namespace nuvra
