#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>

namespace nuvra
{
/** What the master meters read of a block. Samples that are no audio (NaN, infinities: a broken
    plug-in before NUVRA can pass them on) carry no level, so they are measured as silence, as a
    decoded file's are: one of them reaching a sum or a filter's state would spoil every measure
    until the next reset. The block itself passes on unchanged; only the meters read the copy.

    Audio thread: no allocation (the copy's room is part of the object), no lock. An ordinary
    block is read as it is, without a copy.
*/
class MeasurableBlock
{
public:
    /** Samples per channel of one copied piece. */
    static constexpr int pieceLength = 2048;

    /** Whether every sample of the first two channels is a finite number. */
    static bool isFinite (const juce::AudioBuffer<float>& block) noexcept;

    /** Calls `measure` with `block` when its first two channels hold only finite samples; else,
        piece by piece in order, with copies of those channels in which the other samples are 0. */
    template <typename Measure>
    void forEachPiece (const juce::AudioBuffer<float>& block, Measure&& measure) noexcept
    {
        if (isFinite (block))
        {
            measure (block);
            return;
        }

        const int channels = std::min (block.getNumChannels(), 2);

        for (int start = 0; start < block.getNumSamples(); start += pieceLength)
        {
            const int n = std::min (pieceLength, block.getNumSamples() - start);

            for (int c = 0; c < channels; ++c)
                copyFinite (block.getReadPointer (c, start), pieces[(size_t) c].data(), n);

            // Refers to the pieces: a buffer of up to 32 channels takes no memory of its own.
            const juce::AudioBuffer<float> piece (pointers, channels, n);
            measure (piece);
        }
    }

private:
    static void copyFinite (const float* source, float* destination, int n) noexcept;

    std::array<std::array<float, pieceLength>, 2> pieces {};
    float* const pointers[2] { pieces[0].data(), pieces[1].data() };
};
} // namespace nuvra
