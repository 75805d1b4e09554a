#pragma once

#include "platform/MemoryPages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <utility>

namespace nuvra
{
/** Samples held for as long as this lives, wherever it is moved: its amount stays added to a
    shared count (a ledger) until it is destroyed. What a set of slots holds in memory is the sum of
    such amounts, whoever holds them by then (a slot, an analysis still reading a file the slot let
    go, a summed mix). Move-only. */
class HeldSamples
{
public:
    using Ledger = std::atomic<juce::int64>;

    HeldSamples() = default;

    HeldSamples (std::shared_ptr<Ledger> sharedLedger, juce::int64 samples) : ledger (std::move (sharedLedger)), amount (samples)
    {
        if (ledger != nullptr)
            *ledger += amount;
    }

    HeldSamples (HeldSamples&& other) noexcept : ledger (std::move (other.ledger)), amount (std::exchange (other.amount, 0)) {}

    HeldSamples& operator= (HeldSamples&& other) noexcept
    {
        HeldSamples gone (std::move (*this));
        ledger = std::move (other.ledger);
        amount = std::exchange (other.amount, 0);
        return *this;
    }

    ~HeldSamples()
    {
        if (ledger != nullptr)
            *ledger -= amount;
    }

private:
    std::shared_ptr<Ledger> ledger;
    juce::int64 amount = 0;

    JUCE_DECLARE_NON_COPYABLE (HeldSamples)
};

/** Gives the pages of every channel of `buffer` back to the system (see platform::MemoryPages),
    whatever its length, a long channel a step at a time: for a buffer that owns its samples and is
    about to be freed. The allocator keeps much of what is freed for later, and a buffer of a few
    megabytes would otherwise stay in the process's memory long after it was freed. */
inline void giveBackPages (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto channelBytes = (size_t) buffer.getNumSamples() * sizeof (float);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        platform::MemoryPages::giveBackInSteps (buffer.getWritePointer (c), channelBytes);
}

/** A decoded file's audio: made once by decoding, never changed afterwards, and shared.

    An hour of stereo audio is well over a gigabyte, so the slot that holds a file and every
    analysis that reads it share one buffer instead of each having a copy. Nobody can write to it,
    so an analysis never sees the audio change under it; an analysis still reading when the slot
    lets the file go (a new file, a cleared reference, a restore) keeps it alive until it is done.
    Copying a DecodedAudio copies the reference, never the samples; an empty one has no channels
    and no samples. Whoever lets go of it last frees it, and its memory goes back to the system
    first (see giveBackPages), a large one's in steps, so that it leaves the process whatever the
    allocator keeps, and freeing it never holds up other threads' memory calls for long.
*/
class DecodedAudio
{
public:
    DecodedAudio() = default;

    /** Takes over `decoded` (its samples are moved, not copied), which must own its samples (sized
        and written, never pointed at another's memory). While the samples live, `held` stays in
        its ledger: the count of every decoded buffer alive, wherever it is read. */
    explicit DecodedAudio (juce::AudioBuffer<float>&& decoded, HeldSamples held = {})
        : audio (std::make_shared<const Samples> (std::move (decoded), std::move (held)))
    {
    }

    /** The samples, read-only; an empty buffer when there are none. */
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return audio != nullptr ? audio->buffer : noAudio(); }

    int getNumChannels() const noexcept { return getBuffer().getNumChannels(); }
    int getNumSamples() const noexcept { return getBuffer().getNumSamples(); }

    float getSample (int channel, int index) const noexcept { return getBuffer().getSample (channel, index); }

    /** Channels times samples. */
    juce::int64 countSamples() const noexcept { return (juce::int64) getNumChannels() * getNumSamples(); }

    /** True when both share the same decoded buffer (two decodes of one file are not the same). */
    bool isSameAudioAs (const DecodedAudio& other) const noexcept { return audio == other.audio; }

    /** Tells every analysis still reading the file that its slot has let go of it (a new file, a
        clear, a restore): whatever they would make of it is wanted by nobody, and they stop at
        their next look at letGoFlag. A file is let go once and stays so. Any thread. */
    void markLetGo() const noexcept
    {
        if (audio != nullptr)
            audio->letGo = true;
    }

    /** True once the file was let go (see markLetGo); an empty one's stays false. The flag lives as
        long as the samples, so while this DecodedAudio does. */
    const std::atomic<bool>& letGoFlag() const noexcept
    {
        static const std::atomic<bool> neverLetGo { false };
        return audio != nullptr ? audio->letGo : neverLetGo;
    }

    /** Lets go of the audio: it is freed once nothing else reads it. */
    void reset() noexcept { audio.reset(); }

private:
    static const juce::AudioBuffer<float>& noAudio() noexcept
    {
        static const juce::AudioBuffer<float> none;
        return none;
    }

    struct Samples
    {
        Samples (juce::AudioBuffer<float>&& decoded, HeldSamples heldSamples) : held (std::move (heldSamples)), buffer (std::move (decoded)) {}

        ~Samples()
        {
            // Nothing reads the samples any more: their pages go back before the buffer is freed,
            // a long channel's a step at a time.
            giveBackPages (buffer);
        }

        Samples (const Samples&) = delete;
        Samples& operator= (const Samples&) = delete;

        HeldSamples held; // leaves the ledger once the samples are freed
        juce::AudioBuffer<float> buffer;
        mutable std::atomic<bool> letGo { false };
    };

    std::shared_ptr<const Samples> audio;
};
} // namespace nuvra
