#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace nuvra
{
/** Decoded frames of one audio file, handed out piece by piece until the data really ends.

    A compressed file's header only declares its length; the frames behind it are whatever the
    file actually holds. Reading piece by piece lets memory follow the audio that is present,
    whatever the header claims.
*/
class FrameSource
{
public:
    virtual ~FrameSource() = default;

    /** Decodes up to `maxFrames` frames into the `numChannels` channel pointers. Returns the frames
        written, 0 at the real end of the data, -1 when the data is damaged. */
    virtual int readFrames (float* const* channels, int numChannels, int maxFrames) = 0;
};

/** A source for `file`, opened with `reader`'s format: the FLAC and Ogg Vorbis codecs are driven
    directly so that the real end of their data is seen (the framework's readers fill silence up to
    the declared length); every other format reads through `reader` up to its declared length. */
std::unique_ptr<FrameSource> makeFrameSource (const juce::File& file, juce::AudioFormatReader& reader);

/** What decodeIncrementally gives: the audio, or why there is none. */
struct IncrementalDecodeResult
{
    enum Status
    {
        decoded,   // `audio` holds every frame up to the real end (or the limit)
        refused,   // no frames at all, `reserve` said no, or memory ran out
        tooLong,   // more samples than may be held (`maxSamples`)
        failedRead // the data is damaged
    };

    Status status = refused;
    juce::AudioBuffer<float> audio;
};

/** Decodes at most `maxFrames` frames of `numChannels` channels from `source`; a file that holds
    more than `maxSamples` samples (channels times frames) within them is refused.

    The pieces are decoded straight into the room the file may take, allocated at once (memory the
    audio never reaches is never touched), so decoding holds no more than the decoded audio; only
    the first 64 MB are decoded into room of their own and moved once the data goes on past them,
    so that a header claiming hours over seconds of data does not take hours of room.
    `reserve` is asked for room before each piece is kept (channels times frames). Non-finite
    samples, which carry no level, are decoded as silence so that no measure of the file turns
    into NaN or infinity. */
IncrementalDecodeResult decodeIncrementally (FrameSource& source, int numChannels, juce::int64 maxFrames, juce::int64 maxSamples,
                                             const std::function<bool (juce::int64 samples)>& reserve);
} // namespace nuvra
