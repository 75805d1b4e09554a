#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace nuvra
{
/** How much decoded audio the stem and reference slots may hold. A file's header alone decides the
    decoded length, so a tiny crafted file could otherwise ask for gigabytes. */
struct DecodeLimits
{
    /** Longer files are cut to their first this many samples per channel. */
    juce::int64 maxSamplesPerChannel = 345600000;
    /** Channels times samples of one decoded file: a stereo file at the per-channel limit fits. */
    juce::int64 maxSamplesPerFile = 2 * juce::int64 (345600000);
    /** What every slot's file holds at the peak of its load and analysis, together, in samples
        (see samplesHeldAtPeak): 4 GiB of 32-bit floats. */
    juce::int64 maxSamplesInAllSlots = juce::int64 (1) << 30;
};

/** The sample rates an audio file can have. Real files run from 8 kHz (telephony; a few old formats
    use 5.5 or 6 kHz) to 768 kHz, the highest rate any interface or DAW offers. Below 4 kHz the
    loudness weighting's 1.7 kHz shelf lies above half the rate, and a rate of a few Hz would make
    the analyses' once-a-second series as long as the file; far above 768 kHz a header's rate is
    no recording's, and seconds times such a rate outgrow the analyses' sample counts. */
namespace fileSampleRates
{
    constexpr double lowest = 4000.0;
    constexpr double highest = 768000.0;
} // namespace fileSampleRates

/** True when the reader's sample rate is one an audio file can have (see fileSampleRates). */
bool hasFileSampleRate (const juce::AudioFormatReader& reader) noexcept;

/** True when `file` may be opened for decoding: it exists and is a regular file, so neither a
    folder nor a FIFO or device, whose reads can block for ever or never end. */
bool isOpenableAudioFile (const juce::File& file);

/** True when one of the registered formats claims the file's extension. */
bool hasRegisteredAudioExtension (const juce::File& file, const juce::AudioFormatManager& formats);

/** The test for a path text (see FilePathText) that comes from a saved project rather than from the
    user's own choice: an absolute path of an openable audio file with a registered extension. */
bool isAcceptableRestoredPath (const juce::String& path, const juce::AudioFormatManager& formats);

/** True for the uncompressed formats (WAV, AIFF), whose declared length is checked against the file
    size; a compressed file's header only claims a length, and its data may end long before. */
bool hasCheckableLength (const juce::AudioFormatReader& reader);

/** False when an uncompressed format (WAV, AIFF) declares more sample data than the file holds;
    true for the compressed formats, whose size says nothing certain about their length. */
bool declaredLengthFitsFile (const juce::AudioFormatReader& reader, juce::int64 fileSizeBytes);

/** The most samples per channel that decoding `reader` can give: its declared length cut to the
    per-channel limit, 0 without samples or channels. Only an upper bound for a compressed file. */
juce::int64 samplesToDecodeAtMost (const juce::AudioFormatReader& reader, const DecodeLimits& limits);

/** What loading and analysing a file of `frames` frames of `channels` channels at `sampleRate`
    holds at its peak, in samples (4 bytes each): its decoded audio, which decoding writes in place
    and the slot shares with every analysis of it (see DecodedAudio), and the working arrays of its
    analyses that grow with its length (OfflineAnalysis::workingSamples,
    KeyTempoDetection::workingSamples). What an analysis holds whatever the file's length (its
    transforms, key frames, one 3-second block) is a few megabytes per running analysis and is not
    counted here. 0 without audio. */
juce::int64 samplesHeldAtPeak (int channels, juce::int64 frames, double sampleRate) noexcept;

/** The most whole minutes of stereo audio at `sampleRate` whose load and analysis hold at most
    `maxSamplesHeld` at their peak (see samplesHeldAtPeak): what a limit of all slots means to a
    user. Several files hold a little more than one file as long as all of them. */
juce::int64 wholeMinutesOfStereoAudioWithin (juce::int64 maxSamplesHeld, double sampleRate) noexcept;

/** The most whole minutes of stereo audio at `sampleRate` that `samples` decoded samples hold: what
    the limit of one file means to a user. */
juce::int64 wholeMinutesOfStereoAudio (juce::int64 samples, double sampleRate) noexcept;

/** True when `reader`'s audio, cut to the per-channel limit, holds more samples (channels times
    samples) than one file may (DecodeLimits::maxSamplesPerFile): a file of many channels. */
bool holdsMoreThanOneFileMay (const juce::AudioFormatReader& reader, const DecodeLimits& limits);

/** How many samples per channel to decode from `reader`: its length cut to the per-channel limit;
    0 when it has no samples or channels, or when decoding it would break the per-file limit or,
    together with `samplesHeldElsewhere` (channels times samples of the other slots), the limit of
    all slots. */
juce::int64 samplesToDecode (const juce::AudioFormatReader& reader, const DecodeLimits& limits,
                             juce::int64 samplesHeldElsewhere);
} // namespace nuvra
