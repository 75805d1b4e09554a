#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace nuvra
{
/** A decoded file's audio: made once by decoding, never changed afterwards, and shared.

    An hour of stereo audio is well over a gigabyte, so the slot that holds a file and every
    analysis that reads it share one buffer instead of each having a copy. Nobody can write to it,
    so an analysis never sees the audio change under it; an analysis still reading when the slot
    lets the file go (a new file, a cleared reference, a restore) keeps it alive until it is done.
    Copying a DecodedAudio copies the reference, never the samples; an empty one has no channels
    and no samples.
*/
class DecodedAudio
{
public:
    DecodedAudio() = default;

    /** Takes over `decoded` (its samples are moved, not copied). */
    explicit DecodedAudio (juce::AudioBuffer<float>&& decoded)
        : audio (std::make_shared<const juce::AudioBuffer<float>> (std::move (decoded)))
    {
    }

    /** The samples, read-only; an empty buffer when there are none. */
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return audio != nullptr ? *audio : noAudio(); }

    int getNumChannels() const noexcept { return getBuffer().getNumChannels(); }
    int getNumSamples() const noexcept { return getBuffer().getNumSamples(); }

    float getSample (int channel, int index) const noexcept { return getBuffer().getSample (channel, index); }

    /** Channels times samples. */
    juce::int64 countSamples() const noexcept { return (juce::int64) getNumChannels() * getNumSamples(); }

    /** True when both share the same decoded buffer (two decodes of one file are not the same). */
    bool isSameAudioAs (const DecodedAudio& other) const noexcept { return audio == other.audio; }

    /** Lets go of the audio: it is freed once nothing else reads it. */
    void reset() noexcept { audio.reset(); }

private:
    static const juce::AudioBuffer<float>& noAudio() noexcept
    {
        static const juce::AudioBuffer<float> none;
        return none;
    }

    std::shared_ptr<const juce::AudioBuffer<float>> audio;
};
} // namespace nuvra
