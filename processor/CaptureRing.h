#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace nuvra
{
/** The last 30 s of the master input, two channels, for the offline mastering analysis.

    The audio thread writes every block; the message thread copies the valid part. Samples are
    moved with relaxed atomic accesses (plain moves on the target), so a copy taken while the
    audio thread writes holds only whole samples and is free of data races.

    A reset only forgets: the write position and the fill count go back to 0, and a copy never
    reads beyond the fill count, so the ring looks cleared without touching megabytes of samples
    on the audio thread.
*/
class CaptureRing
{
public:
    CaptureRing() = default;
    /** Leaves freeing the ring's megabytes to the background (see releaseAudioInBackground). */
    ~CaptureRing();

    /** Sizes the ring for 30 s at the sample rate (reallocating only when the size changes) and
        clears it. Not real-time safe. */
    void prepare (double sampleRate);

    /** Forgets the contents: nothing is valid afterwards. Audio thread, constant time. */
    void reset() noexcept;

    /** Appends a block; a mono block fills both ring channels, a block without channels only
        advances the position and the fill count. Audio thread. */
    void write (const juce::AudioBuffer<float>& block) noexcept;

    /** Copies the valid samples in time order (oldest first) into `destination`, resized to
        2 channels × the fill count. Message thread. */
    void copyRecent (juce::AudioBuffer<float>& destination) const;

    int getLength() const noexcept { return length.load(); }
    int getWritePosition() const noexcept { return writePos.load(); }
    int getFilled() const noexcept { return filled.load(); }

    /** The sample at a ring index as stored (test aid). */
    float getSample (int channel, int index) const noexcept;

    /** True when the ring's storage was reallocated by the last prepare (test aid). */
    bool wasReallocated() const noexcept { return reallocated; }

private:
    juce::AudioBuffer<float> ring;
    float* storage[2] {}; // the ring's channels, so the audio thread never touches the buffer object
    std::atomic<int> length { 0 }, writePos { 0 }, filled { 0 };
    bool reallocated = false;

    JUCE_DECLARE_NON_COPYABLE (CaptureRing)
};
} // namespace nuvra
